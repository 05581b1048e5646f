/*
 * Checks how command-line arguments select a launch mode, what each mode switches on, and how the
 * launch check turns one drawing of a window into an exit status. The argument cases share one
 * parameterised test. The launch check is tested in widening steps: first the status for
 * ready-made images, then the bitmap taken from a widget, then a whole window laid out, drawn and
 * reported. A failure in an early step therefore usually explains the later ones.
 */
#include "TarselMac/App/LaunchCheck.h"
#include "TarselMac/Window/TarselMacLaunchMode.h"
#include "TarselMac/Window/TarselWindowRoot.h"

#include <QMainWindow>
#include <QPaintEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace TarselMac;

struct LaunchModeCase {
    QStringList arguments;
    TarselMacLaunchMode expected;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of LaunchModeCase;
// failures then show the command line instead of raw bytes.
void PrintTo(const LaunchModeCase &c, std::ostream *os)
{
    *os << c.arguments.join(QLatin1Char(' ')).toStdString();
}

class LaunchModeChoice : public ::testing::TestWithParam<LaunchModeCase> {};

TEST_P(LaunchModeChoice, ReadsTheModeFromExactArguments)
{
    EXPECT_EQ(launchModeFromArguments(GetParam().arguments), GetParam().expected);
}

// Arguments count only as whole words in exact case, so "--tarsel-demo=1" still means live. The
// launch check wins over the demo in either order. The first entry is not skipped as a program
// name: a lone "--tarsel-demo" selects the demo, and an empty list means live.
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
        // Compared with the hotkey answer instead of a column of its own, so the two must agree
        // for each mode in the table.
        EXPECT_EQ(discoversLocalServiceLayout(row.mode), registersSummonHotkey(row.mode));
    }
    EXPECT_STREQ(LaunchModeArguments::launchCheckSentinel, "TARSEL_LAUNCH_OK");
}

TEST(LaunchCheck, StatusFollowsTheBitmap)
{
    // No image at all and an image without pixels are separate failures. The pixels of the
    // non-empty images are never filled, so success here has to come from the size alone.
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
    // Qt clamps a resize to the minimum size, so the size check below also fails if the root's
    // minimum outgrows the launch window.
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

namespace {
// Notes the size its layout gave it when it is painted.
class PaintProbe : public QWidget {
public:
    std::optional<QSize> paintedAt;

protected:
    void paintEvent(QPaintEvent *) override { paintedAt = size(); }
};
} // namespace

TEST(LaunchCheck, DrawsTheLaidOutContentWithoutWaitingAndOnlyThenReports)
{
    QMainWindow window;
    auto *content = new QWidget;
    auto *probe = new PaintProbe;
    (new QVBoxLayout(content))->addWidget(probe);
    // A timer due at every turn of the event loop: a check that ran the loop for a while, instead of
    // the events showing the window made due, would see it fire over and over.
    int turns = 0;
    QTimer everyTurn;
    QObject::connect(&everyTurn, &QTimer::timeout, [&] { ++turns; });
    everyTurn.start(0);

    // Stays empty if the callback never runs. A report before the first paint stores QSize(),
    // which is -1 by -1, and fails the size checks below instead.
    std::optional<QSize> sizeWhenReported;
    const LaunchCheck::ExitStatus status = LaunchCheck::drawOnceLaidOut(
        window, content, [&] { sizeWhenReported = probe->paintedAt.value_or(QSize()); });

    EXPECT_EQ(status, LaunchCheck::succeeded);
    // Reported once the frame was drawn, with the child at the size the layout gave it.
    ASSERT_TRUE(sizeWhenReported.has_value());
    // The layout's margins make the probe smaller than the window's 1040 by 640, so these are
    // lower bounds and not exact sizes.
    EXPECT_GT(sizeWhenReported->width(), 1000);
    EXPECT_GT(sizeWhenReported->height(), 600);
    EXPECT_LE(turns, LaunchCheck::settleRounds);
}
