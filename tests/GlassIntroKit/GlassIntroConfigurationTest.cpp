/*
 * Pins down the values a GlassIntro starts with and how the flag for a seen welcome is stored. The
 * first two tests only construct intros and read their fields. The storage test works on a real
 * INI file in a temporary folder, so it can also check which keys get written.
 */
#include "GlassIntroKit/API/GlassIntro.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace GlassIntroKit;

namespace {

std::shared_ptr<QSettings> scratchStore(const QTemporaryDir &dir)
{
    // An INI file in a temporary folder keeps the test away from the user's real settings. The
    // folder is deleted together with the QTemporaryDir, so the caller must keep dir alive while
    // the store is in use.
    return std::make_shared<QSettings>(dir.filePath(QStringLiteral("intro.ini")), QSettings::IniFormat);
}

} // namespace

TEST(GlassIntro, DefaultsFillEveryField)
{
    const GlassIntro intro(QStringLiteral("Tarsel"));
    EXPECT_EQ(intro.appName, QStringLiteral("Tarsel"));
    EXPECT_EQ(intro.finale, (QStringList{"Welcome", "to", "Tarsel"}));
    EXPECT_EQ(intro.startTitle, QStringLiteral("Let's Begin"));
    EXPECT_EQ(intro.startButton, QStringLiteral("Get Started"));
    EXPECT_EQ(intro.continueButton, QStringLiteral("Continue"));
    EXPECT_EQ(intro.skipButton, QStringLiteral("Skip"));
    EXPECT_TRUE(intro.showsSkipButton);
    EXPECT_EQ(intro.welcome, GlassIntro::WelcomeSchedule::firstLaunchOnly);
    EXPECT_EQ(intro.opening, GlassIntro::Opening::mark);
    EXPECT_TRUE(intro.playsLaunchAnimation);
    EXPECT_TRUE(intro.pages.isEmpty());
    EXPECT_EQ(intro.storage.key, QStringLiteral("GlassIntro.hasSeenWelcome"));
    EXPECT_EQ(intro.storage.defaults, GlassIntroStorage::standard().defaults);
    // Colours are the host palette's roles, resolved when drawn.
    QPalette palette;
    // The palette is built after the intro, so a colour fixed during construction could not match
    // these two values.
    palette.setColor(QPalette::Window, QColor(10, 20, 30));
    palette.setColor(QPalette::Highlight, QColor(200, 100, 0));
    EXPECT_EQ(intro.background.resolved(palette), QColor(10, 20, 30));
    EXPECT_EQ(intro.tint.resolved(palette), QColor(200, 100, 0));
    EXPECT_EQ(intro.mark.bodyDiameterRatio, 0.76);
}

TEST(GlassIntro, FinaleIsTakenAsGivenOrMadeOnceFromTheName)
{
    struct Case {
        std::optional<QStringList> given;
        QStringList expected;
    };
    // A missing finale and an empty one differ: std::nullopt builds the words from the name, while
    // an empty list stays empty.
    for (const Case &c : {Case{std::nullopt, {"Welcome", "to", "Orbit"}}, Case{QStringList{}, {}},
                          Case{QStringList{"Hi"}, {"Hi"}}}) {
        GlassIntro intro(QStringLiteral("Orbit"), GlassIntroMark::standard(), {}, c.given);
        EXPECT_EQ(intro.finale, c.expected);
        // A later change of the name leaves the finale as it was built.
        intro.appName = QStringLiteral("Other");
        EXPECT_EQ(intro.finale, c.expected);
    }
}

TEST(GlassIntroStorage, ResetWritesFalseAndKeysAreIndependent)
{
    QTemporaryDir dir;
    const auto store = scratchStore(dir);
    const GlassIntroStorage first(store, QStringLiteral("first"));
    const GlassIntroStorage second(store, QStringLiteral("second"));
    EXPECT_FALSE(first.hasSeenWelcome());
    // Asking for a flag that was never set gives false and does not create the key.
    EXPECT_FALSE(store->contains(QStringLiteral("first")));

    first.setHasSeenWelcome(true);
    EXPECT_TRUE(first.hasSeenWelcome());
    EXPECT_FALSE(second.hasSeenWelcome());
    // Another storage value on the same store and key sees the same flag.
    EXPECT_TRUE(GlassIntroStorage(store, QStringLiteral("first")).hasSeenWelcome());

    GlassIntro::resetWelcome(first);
    // Reset keeps the key and stores false under it, so the presence of the key does not mean that
    // the welcome was seen.
    EXPECT_TRUE(store->contains(QStringLiteral("first")));
    EXPECT_EQ(store->value(QStringLiteral("first")).toBool(), false);
    EXPECT_FALSE(first.hasSeenWelcome());
    // The written value survives a new store object on the same file.
    store->sync();
    QSettings reread(dir.filePath(QStringLiteral("intro.ini")), QSettings::IniFormat);
    EXPECT_TRUE(reread.contains(QStringLiteral("first")));
    EXPECT_FALSE(reread.contains(QStringLiteral("second")));
}
