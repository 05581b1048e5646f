// A window's place and size come back from the preferences, always inside the screen's available area.
#include "TarselMac/Window/WindowFrameKeeper.h"

#include "Platform/Preferences.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using namespace TarselMac;

namespace {

TEST(WindowFrameKeeper, placedInsideTheAvailableArea)
{
    const int m = WindowFrameKeeper::screenMargin;
    const QRect screen(0, 0, 1066, 800); // 1600 by 1200 at a scale of 1.5
    const QSize minimum(760, 640);
    struct Case {
        const char *what;
        std::optional<QRect> saved;
        QSize fallback;
        int cascade;
        QRect expected;
    };
    const Case cases[] = {
        {"no saved frame: the default size, centred", std::nullopt, QSize(800, 700), 0,
         QRect(133, 50, 800, 700)},
        {"no saved frame, a default larger than the screen: shrunk to fit", std::nullopt, QSize(1040, 900), 0,
         QRect(m, m, 1066 - 2 * m, 800 - 2 * m)},
        {"a saved frame that fits stays", QRect(100, 60, 900, 700), QSize(), 0, QRect(100, 60, 900, 700)},
        {"a saved frame off the right and bottom edges is moved back", QRect(900, 500, 800, 700), QSize(), 0,
         QRect(1066 - m - 800, 800 - m - 700, 800, 700)},
        {"a saved frame off the top left is moved back", QRect(-500, -300, 800, 700), QSize(), 0,
         QRect(m, m, 800, 700)},
        {"a saved frame from a larger screen shrinks, never below the minimum", QRect(0, 0, 2400, 1500),
         QSize(), 0, QRect(m, m, 1066 - 2 * m, 800 - 2 * m)},
        {"a second window steps down from the saved frame", QRect(100, 60, 800, 660), QSize(), 1,
         QRect(128, 88, 800, 660)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WindowFrameKeeper::placed(c.saved, c.fallback, minimum, screen, c.cascade), c.expected)
            << c.what;

    // A frame that fits the free area only without the margins lies wholly on the screen, the margins
    // given up in the direction that lacks room.
    EXPECT_EQ(
        WindowFrameKeeper::placed(std::nullopt, QSize(1040, 700), QSize(760, 600), QRect(0, 0, 800, 600)),
        QRect(20, 0, 760, 600));
    // A minimum larger than the screen wins over the screen: the title bar stays on it.
    const QRect tiny(0, 0, 700, 500);
    const QRect placed = WindowFrameKeeper::placed(QRect(50, 50, 900, 700), QSize(), minimum, tiny);
    EXPECT_EQ(placed.size(), minimum);
    EXPECT_EQ(placed.topLeft(), QPoint(0, 0));
}

TEST(WindowFrameKeeper, savedTextReadsBackAndNothingElseDoes)
{
    EXPECT_EQ(WindowFrameKeeper::parse(WindowFrameKeeper::format(QRect(-10, 20, 300, 400))),
              QRect(-10, 20, 300, 400));
    for (const char *bad : {"", "1,2,3", "1,2,3,4,5", "a,2,3,4", "1,2,0,4", "1,2,3,-4", "1;2;3;4"})
        EXPECT_EQ(WindowFrameKeeper::parse(QString::fromLatin1(bad)), std::nullopt) << bad;
}

TEST(WindowFrameKeeper, aSavedFrameOnNoScreenOrPastTheIntLimitOpensAsIfNothingWasSaved)
{
    const int m = WindowFrameKeeper::screenMargin;
    const QRect primary(0, 0, 1066, 800);
    const QRect second(1066, 0, 1920, 1080);
    const QList<QRect> screens{primary, second};
    const QSize fallback(800, 700);
    const QSize minimum(400, 300);
    const QRect centred(133, 50, 800, 700);
    const std::pair<const char *, QRect> cases[] = {
        {"2147483600,0,900,700", centred},  // its right edge is past the int limit
        {"0,2147483600,900,700", centred},  // its bottom edge too
        {"5,5,2147483647,700", centred},    // its width reaches past the limit
        {"1,0,2147483647,700", centred},    // its right edge is the limit itself: 1 + width wraps
        {"0,1,900,2147483647", centred},    // its bottom edge too
        {"-2147483649,0,900,700", centred}, // a corner below the limit
        {"2147482000,0,900,700", centred},  // held by an int, but on no screen
        {"-2147483648,-2147483648,900,700", centred},
        {"900000,900000,900,700", centred},
        {"3000,0,900,700", centred}, // just right of the second screen
        {"100,60,900,700", QRect(100, 60, 900, 700)},
        {"1200,100,900,700", QRect(1200, 100, 900, 700)}, // on the second screen, and stays there
        {"2800,500,900,700", QRect(1066 + 1920 - m - 900, 1080 - m - 700, 900, 700)}, // partly off the second
        // As wide as an int allows: it lies mostly on the second screen, and shrinks to fit it.
        {"0,0,2147483647,700", QRect(1066 + m, m, 1920 - 2 * m, 700)},
        {"", centred},
    };
    for (const auto &[saved, expected] : cases)
        EXPECT_EQ(WindowFrameKeeper::restored(QString::fromLatin1(saved), fallback, minimum, screens),
                  expected)
            << saved;
    // A cascade from a frame near the limit does not wrap either.
    EXPECT_EQ(WindowFrameKeeper::placed(QRect(2147483000, 0, 600, 500), fallback, minimum, primary, 3),
              QRect(1066 - m - 600, 84, 600, 500));
}

TEST(WindowFrameKeeper, aWindowComesBackWhereItWasClosed)
{
    auto preferences = std::make_shared<Platform::Preferences>();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame(available.topLeft() + QPoint(60, 50), QSize(420, 300));
    {
        QWidget window;
        window.resize(200, 150);
        new WindowFrameKeeper(&window, preferences, QStringLiteral("main"));
        window.show();
        window.setGeometry(frame);
        window.close();
    }
    EXPECT_EQ(preferences->stringValue(QStringLiteral("com.tarsel.TarselMac.windowFrame.main")),
              WindowFrameKeeper::format(frame));
    QWidget again;
    again.resize(200, 150);
    new WindowFrameKeeper(&again, preferences, QStringLiteral("main"));
    EXPECT_EQ(again.geometry(), frame);
    // Another window's key is its own.
    QWidget settings;
    settings.resize(200, 150);
    new WindowFrameKeeper(&settings, preferences, QStringLiteral("settings"));
    EXPECT_EQ(settings.size(), QSize(200, 150));
}

} // namespace
