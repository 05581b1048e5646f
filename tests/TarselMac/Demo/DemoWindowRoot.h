// A window root in the offline demo over a session that never connects, for the demo pages' window tests.
#pragma once

#include "TarselMac/ShellFakes.h"
#include "support/MemoryKeychain.h"

#include "Platform/Preferences.h"
#include "TarselMac/Appearance/SystemAppearance.h"
#include "TarselMac/Window/TarselWindowRoot.h"
#include "TarselMacCore/Demo/PrototypeModel.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "support/WindowStill.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace TarselMac::DemoTesting {

// Saves a grab of the window into the test's screenshot folder, when there is one.
inline void shoot(QWidget *window, const QString &name)
{
    // Waiting comes first so that the grab does not catch a half-moved window. It runs even when
    // no folder is set, so a window that never settles fails the test either way, with the running
    // animations named in the message.
    EXPECT_TRUE(TestSupport::waitUntilStill())
        << name.toStdString() << ": still moving: " << TestSupport::runningAnimations().toStdString();
    // Unset and empty are treated alike: nothing is written.
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    if (base.isEmpty())
        return;
    // Creates missing parent folders too, and succeeds when the folder is already there.
    QDir().mkpath(base);
    window->grab().save(QDir(base).filePath(name + QStringLiteral(".png")));
}

// The window environment gets plain pointers to the fakes, the appearance and the session, so they
// are declared before `root`: members are destroyed in reverse order, and the window goes first.
// The three fakes share one `calls` list.
struct DemoRoot {
    std::shared_ptr<QStringList> calls = std::make_shared<QStringList>();
    ShellFakes::FakeLocalServices services{calls};
    ShellFakes::FakeComputerUse computer{calls};
    ShellFakes::FakeComputerBridge bridge{calls};
    std::shared_ptr<Platform::Preferences> defaults = std::make_shared<Platform::Preferences>();
    std::shared_ptr<TestSupport::MemoryKeychain> keychain = std::make_shared<TestSupport::MemoryKeychain>();
    SystemAppearance system;
    std::unique_ptr<TarselMacCore::LiveSessionModel> live;
    std::unique_ptr<TarselWindowRoot> root;

    explicit DemoRoot(QSize size)
    {
        // Set before the window is built, so that tests start light whatever the machine uses.
        system.setColorScheme(ColorScheme::light);
        TarselMacCore::LiveSessionModel::Collaborators collaborators;
        // Whatever the account, the session gets default-constructed contracts.
        collaborators.makeTransport = [](const TarselMacCore::ZerezuvAccount &) {
            return TarselMacCore::SessionContracts();
        };
        live = std::make_unique<TarselMacCore::LiveSessionModel>(std::move(collaborators));
        WindowEnvironment environment;
        environment.live = live.get();
        environment.services = &services;
        environment.computer = &computer;
        environment.bridge = &bridge;
        environment.systemAppearance = &system;
        environment.defaults = defaults;
        environment.keychain = keychain;
        root = std::make_unique<TarselWindowRoot>(std::move(environment), TarselMacLaunchMode::localDemo);
        // Sized before it is shown, so the first layout already has the width the test asked for.
        root->resize(size);
        root->show();
        // EXPECT rather than ASSERT, because an ASSERT returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(root.get()));
        QApplication::processEvents();
    }

    TarselMacCore::PrototypeModel *model() const { return root->demo(); }
    // Searches the window's tree on each call and gives null when it holds no such page. Ask again
    // after `go`, since coming back to a destination can build a new page.
    template <typename Page> Page *page() const { return root->findChild<Page *>(); }

    // Clicks the demo's sidebar row of a destination.
    void go(const QString &destination)
    {
        // "memory" finds the row "demo-nav-memory". A missing row ends only this function; the
        // calling test runs on with the failure recorded.
        auto *row = root->findChild<QAbstractButton *>(QStringLiteral("demo-nav-") + destination);
        ASSERT_TRUE(row);
        QTest::mouseClick(row, Qt::LeftButton);
        QApplication::processEvents();
    }
};

} // namespace TarselMac::DemoTesting
