// The intro over a real host window: glassintro-demo on the test display, its intro time driven by the
// virtual clock, with grabs of what the window really shows.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct DemoRun {
    QStringList log;
    QString folder;

    QImage shot(double t) const
    {
        return QImage(QDir(folder).filePath(QStringLiteral("shot-%1.png").arg(t, 0, 'f', 2)))
            .convertToFormat(QImage::Format_RGB32);
    }
    bool logged(const QString &line) const { return log.contains(line); }
    QString shotLine(double t) const
    {
        const QString prefix = QStringLiteral("shot %1 ").arg(t, 0, 'f', 3);
        for (const QString &line : log)
            if (line.startsWith(prefix))
                return line;
        return {};
    }
};

QString screenshotFolder(const QString &name)
{
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    static QTemporaryDir fallback;
    const QString folder = QDir(base.isEmpty() ? fallback.path() : base).filePath(name);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

DemoRun runDemo(const QString &name, const QStringList &arguments)
{
    DemoRun run;
    run.folder = screenshotFolder(name);
    const QString log = QDir(run.folder).filePath(QStringLiteral("log.txt"));
    QProcess demo;
    demo.setProcessChannelMode(QProcess::ForwardedChannels);
    demo.start(QStringLiteral(GLASSINTRO_DEMO_PATH),
               arguments + QStringList{"--virtual-clock", "--size", "1200x800", "--out", run.folder, "--log",
                                       log, "--settings",
                                       QDir(run.folder).filePath(QStringLiteral("settings.ini"))});
    EXPECT_TRUE(demo.waitForFinished(120000)) << name.toStdString();
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(demo.exitCode(), 0);
    QFile file(log);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        run.log = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

// How many pixels differ between two grabs of the same size.
int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

bool isAmber(QRgb p)
{
    return qRed(p) > 220 && qGreen(p) > 150 && qGreen(p) < 235 && qBlue(p) < 140;
}

} // namespace

TEST(GlassIntroDemoWindow, StageOpeningCoversRevealsUnderGlassAndHandsTheHostBack)
{
    const DemoRun intro = runDemo(QStringLiteral("stage-opening"),
                                  {"--opening", "stage", "--shot-at", "0.5,2.5,4.7,7.0", "--quit-at", "7.0"});
    const DemoRun plain = runDemo(QStringLiteral("without-kit"), {"--no-kit", "--shot-at", "4.7,7.0"});
    const QColor background =
        QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette().color(QPalette::Window);

    // 0.5 s: the cover hides everything, bars included.
    const QImage covered = intro.shot(0.5);
    ASSERT_EQ(covered.size(), QSize(1200, 800));
    int other = 0;
    for (int y = 0; y < covered.height(); ++y)
        for (int x = 0; x < covered.width(); ++x)
            other += covered.pixel(x, y) != background.rgb();
    EXPECT_EQ(other, 0) << "pixels that are not the background colour";

    // 4.7 s: the host shows under glass, bars hidden, the mark in the middle.
    EXPECT_TRUE(intro.shotLine(4.7).endsWith(QStringLiteral("menubar=0 toolbar=0")))
        << intro.shotLine(4.7).toStdString();
    const QImage glass = intro.shot(4.7);
    ASSERT_EQ(glass.size(), QSize(1200, 800));
    double sumX = 0, sumY = 0;
    int amber = 0;
    for (int y = 0; y < glass.height(); ++y)
        for (int x = 0; x < glass.width(); ++x)
            if (isAmber(glass.pixel(x, y))) {
                sumX += x + 0.5;
                sumY += y + 0.5;
                ++amber;
            }
    ASSERT_GT(amber, 1000);
    // The aperture's centre lies 0.142 of the 200-point mark up and left of the window's centre.
    EXPECT_NEAR(sumX / amber, 600 - 28.4, 3.0);
    EXPECT_NEAR(sumY / amber, 400 - 28.4, 3.0);
    // Not the cover and not the bare host: the host's content under frosted glass.
    EXPECT_GT(differingPixels(glass, covered), 100000);
    EXPECT_GT(differingPixels(glass, plain.shot(4.7)), 100000);
    // The list's text comes through the glass as a soft shadow: where the rows are written is darker than
    // the empty part of the list.
    const auto meanGray = [&glass](const QRect &area) {
        double sum = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                sum += qGray(glass.pixel(x, y));
        return sum / (area.width() * area.height());
    };
    EXPECT_GT(meanGray(QRect(900, 60, 200, 200)) - meanGray(QRect(5, 60, 60, 200)), 2.0);

    // After completion: the same pixels as the host without the kit, bars back.
    EXPECT_TRUE(intro.logged(QStringLiteral("completed 5.700"))) << intro.log.join('\n').toStdString();
    EXPECT_TRUE(intro.shotLine(7.0).endsWith(QStringLiteral("menubar=1 toolbar=1")));
    EXPECT_EQ(differingPixels(intro.shot(7.0), plain.shot(7.0)), 0);
}

TEST(GlassIntroDemoWindow, EscapeCompletesTheRunAtOnce)
{
    const DemoRun intro = runDemo(QStringLiteral("escape"),
                                  {"--opening", "stage", "--escape-at", "2.0", "--shot-at", "1.9,2.1"});
    const DemoRun plain = runDemo(QStringLiteral("escape-without-kit"), {"--no-kit", "--shot-at", "2.1"});
    EXPECT_TRUE(intro.logged(QStringLiteral("phase complete 2.000"))) << intro.log.join('\n').toStdString();
    EXPECT_TRUE(intro.logged(QStringLiteral("completed 2.000")));
    EXPECT_FALSE(intro.logged(QStringLiteral("phase logo 3.840")));
    EXPECT_TRUE(intro.shotLine(1.9).endsWith(QStringLiteral("menubar=0 toolbar=0")));
    EXPECT_TRUE(intro.shotLine(2.1).endsWith(QStringLiteral("menubar=1 toolbar=1")));
    EXPECT_EQ(differingPixels(intro.shot(2.1), plain.shot(2.1)), 0);
}
