#include "TarselMac/App/LaunchCheck.h"
#include "TarselMac/Window/TarselMacLaunchMode.h"
#include "TarselMac/Window/TarselWindowRoot.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace TarselMac;

struct LaunchModeCase {
    QStringList arguments;
    TarselMacLaunchMode expected;
};

void PrintTo(const LaunchModeCase &c, std::ostream *os)
{
    *os << c.arguments.join(QLatin1Char(' ')).toStdString();
}

class LaunchModeChoice : public ::testing::TestWithParam<LaunchModeCase> {};

TEST_P(LaunchModeChoice, ReadsTheModeFromExactArguments)
{
    EXPECT_EQ(launchModeFromArguments(GetParam().arguments), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, LaunchModeChoice,
    ::testing::Values(LaunchModeCase{{"/app/TarselMac"}, TarselMacLaunchMode::live},
                      LaunchModeCase{{"/app/TarselMac", "--tarsel-demo"}, TarselMacLaunchMode::localDemo},
                      LaunchModeCase{{"/app/TarselMac", "--tarsel-launch-check"},
                                     TarselMacLaunchMode::launchCheck},
                      LaunchModeCase{{"/app/TarselMac", "--tarsel-demo", "--tarsel-launch-check"},
                                     TarselMacLaunchMode::launchCheck},
                      LaunchModeCase{{"/app/TarselMac", "--tarsel-launch-check", "--tarsel-demo"},
                                     TarselMacLaunchMode::launchCheck},
                      LaunchModeCase{{"/app/TarselMac", "--TARSEL-DEMO"}, TarselMacLaunchMode::live},
                      LaunchModeCase{{"/app/TarselMac", "--tarsel-demo=1"}, TarselMacLaunchMode::live},
                      LaunchModeCase{{"/app/TarselMac", "--tarsel-launch-checks"}, TarselMacLaunchMode::live},
                      LaunchModeCase{{"--tarsel-demo"}, TarselMacLaunchMode::localDemo},
                      LaunchModeCase{{}, TarselMacLaunchMode::live}),
    [](const ::testing::TestParamInfo<LaunchModeCase> &info) { return "case" + std::to_string(info.index); });

TEST(LaunchMode, DerivedAnswers)
{
    struct Row {
        TarselMacLaunchMode mode;
        bool opensDemo, registersHotkey;
    };
    const Row rows[] = {{TarselMacLaunchMode::live, false, true},
                        {TarselMacLaunchMode::localDemo, true, true},
                        {TarselMacLaunchMode::launchCheck, true, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(static_cast<int>(row.mode));
        EXPECT_EQ(opensDemo(row.mode), row.opensDemo);
        EXPECT_EQ(registersSummonHotkey(row.mode), row.registersHotkey);
        EXPECT_EQ(discoversLocalServiceLayout(row.mode), registersSummonHotkey(row.mode));
    }
    EXPECT_STREQ(LaunchModeArguments::launchCheckSentinel, "TARSEL_LAUNCH_OK");
}

TEST(LaunchCheck, StatusFollowsTheBitmap)
{
    EXPECT_EQ(LaunchCheck::statusFor(std::nullopt), LaunchCheck::noBitmap);
    EXPECT_EQ(LaunchCheck::statusFor(QImage()), LaunchCheck::emptyBitmap);
    EXPECT_EQ(LaunchCheck::statusFor(QImage(0, 640, QImage::Format_ARGB32)), LaunchCheck::emptyBitmap);
    EXPECT_EQ(LaunchCheck::statusFor(QImage(1, 1, QImage::Format_ARGB32)), LaunchCheck::succeeded);
    EXPECT_EQ(LaunchCheck::statusFor(QImage(1040, 640, QImage::Format_ARGB32)), LaunchCheck::succeeded);
}

TEST(LaunchCheck, BitmapCoversTheContentBounds)
{
    QWidget root;
    root.setMinimumSize(TarselWindowRoot::minimumWidth, TarselWindowRoot::minimumHeight);
    root.resize(LaunchCheck::windowWidth, LaunchCheck::windowHeight);
    const auto bitmap = LaunchCheck::bitmapForCachingDisplay(&root);
    ASSERT_TRUE(bitmap.has_value());
    EXPECT_EQ(bitmap->size(), QSize(1040, 640));

    QWidget collapsed;
    collapsed.resize(0, 0);
    EXPECT_EQ(LaunchCheck::statusFor(LaunchCheck::bitmapForCachingDisplay(&collapsed)),
              LaunchCheck::emptyBitmap);
    EXPECT_EQ(LaunchCheck::statusFor(LaunchCheck::bitmapForCachingDisplay(nullptr)), LaunchCheck::noBitmap);
}
