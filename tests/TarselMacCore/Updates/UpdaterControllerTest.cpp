/*
 * Checks when an updater controller creates its update framework and how the framework's reports
 * switch the update command on and off. The configuration map is judged first, and the factory
 * passed beside it runs only if the map passes. A fake framework counts its constructions and
 * checks and keeps the callback it receives, so a test can report a new state through it. Reported
 * values reach the controller through the event loop, so a test has to process events or wait
 * before it reads the new state.
 */
#include "TarselMacCore/Updates/UpdaterController.h"

#include "TarselMacCore/Updates/UpdateFramework.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <thread>

namespace {

using TarselMacCore::UpdateFramework;
using TarselMacCore::UpdaterController;

struct FakeFramework : UpdateFramework {
    // Points to a counter in the test, since the instance is made inside the factory and would
    // take a counter of its own away with it.
    int *made;
    int checks = 0;
    std::function<void(bool)> changed;
    explicit FakeFramework(int *made)
        : made(made)
    {
        ++*made;
    }
    void observeCanCheck(std::function<void(bool)> callback) override
    {
        changed = std::move(callback);
        changed(false); // the first value, at once
    }
    void checkForUpdates() override { ++checks; }
};

// An invalid QVariant leaves its entry out, while an empty text is stored, so a missing value and
// an empty one are separate cases. The default key lets a case vary the feed alone.
QVariantMap info(QVariant feed, QVariant key = u"MCowBQYDK2VwAyEA"_qs)
{
    QVariantMap map;
    if (feed.isValid())
        map.insert(u"UpdateFeedURL"_qs, feed);
    if (key.isValid())
        map.insert(u"UpdatePublicKey"_qs, key);
    return map;
}

TEST(UpdaterController, configurationIsAnHttpsFeedWithAHostAndAPublicKey)
{
    struct Case {
        const char *what;
        // Empty stands for having no map at all, as opposed to a map that lacks entries.
        std::optional<QVariantMap> information;
        bool configured;
    };
    const std::vector<Case> cases = {
        {"valid", info(u"https://updates.example.com/appcast.xml"_qs), true},
        {"spaces and a line break around the feed", info(u" \n https://updates.example.com/feed\t\n"_qs),
         true},
        {"HTTPS in capitals", info(u"HTTPS://updates.example.com/feed"_qs), true},
        {"http", info(u"http://updates.example.com/feed"_qs), false},
        {"no scheme", info(u"updates.example.com/feed"_qs), false},
        {"https without a host", info(u"https:///feed"_qs), false},
        {"not a URL", info(u"https://exa mple.com/"_qs), false},
        {"an empty feed", info(u""_qs), false},
        {"a feed stored as a number", info(42), false},
        {"no feed", info(QVariant()), false},
        {"a public key of spaces", info(u"https://updates.example.com/f"_qs, u"  \n "_qs), false},
        {"no public key", info(u"https://updates.example.com/f"_qs, QVariant()), false},
        {"a public key stored as a number", info(u"https://updates.example.com/f"_qs, 7), false},
        {"no information", std::nullopt, false},
        {"the build's own, empty by default", UpdaterController::buildInformation(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UpdaterController::isConfigured(c.information), c.configured) << c.what;
}

TEST(UpdaterController, withoutAConfigurationTheFrameworkIsNeverStarted)
{
    int made = 0;
    UpdaterController updater(info(u"http://updates.example.com/feed"_qs),
                              [&] { return std::make_unique<FakeFramework>(&made); });
    // A start put off to the event loop would happen here, so the zero below covers late starts
    // too.
    QCoreApplication::processEvents();
    EXPECT_EQ(made, 0);
    EXPECT_FALSE(updater.isEnabled());
    EXPECT_FALSE(updater.commandEnabled());
    updater.checkForUpdates(); // nothing to ask
}

TEST(UpdaterController, theCommandFollowsTheFrameworksCanCheckState)
{
    int made = 0;
    FakeFramework *framework = nullptr;
    UpdaterController updater(info(u"https://updates.example.com/feed"_qs), [&] {
        auto fake = std::make_unique<FakeFramework>(&made);
        // Ownership moves to the controller, so the raw pointer is taken first. It is valid as
        // long as `updater` lives.
        framework = fake.get();
        return fake;
    });
    // No events have run yet, so the factory must have been called during construction. The
    // assertion also guards the later uses of `framework`.
    ASSERT_EQ(made, 1);
    EXPECT_TRUE(updater.isEnabled());
    QSignalSpy changes(&updater, &UpdaterController::canCheckForUpdatesChanged);
    QCoreApplication::processEvents();
    EXPECT_FALSE(updater.commandEnabled()); // until the framework says a check may start

    // From another thread, as a framework may call; the value lands on the controller's thread.
    std::thread([&] { framework->changed(true); }).join();
    // The callback has returned by now, but its value still waits for this thread's event loop, so
    // the old state is visible.
    EXPECT_FALSE(updater.canCheckForUpdates());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return updater.canCheckForUpdates(); }));
    EXPECT_TRUE(updater.commandEnabled());
    updater.checkForUpdates();
    EXPECT_EQ(framework->checks, 1);

    framework->changed(false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !updater.canCheckForUpdates(); }));
    updater.checkForUpdates();
    // The command is off again, so the request is not passed on and the count stays at 1.
    EXPECT_EQ(framework->checks, 1);
    // Two changes: to true and back to false. The framework's first report of false matches the
    // initial state and gives no signal.
    EXPECT_EQ(changes.size(), 2);
}

} // namespace
