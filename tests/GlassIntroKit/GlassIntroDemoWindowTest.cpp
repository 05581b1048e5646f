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

namespace {

// The mean brightness of a region of a grab.
double meanGray(const QImage &image, const QRect &area)
{
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            sum += qGray(image.pixel(x, y));
    return sum / (area.width() * area.height());
}

// Pixels of the region brighter than the level: the white texts and glass edges over the dark backdrop.
int brightPixels(const QImage &image, const QRect &area, int level = 200)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += qGray(image.pixel(x, y)) > level;
    return count;
}

// Two card pages and a mark page on the virtual clock in steps of a quarter second (each step paints the
// real window). The welcome appears at 1.5 s and starts at once; its first texts show at 3.75 s.
const QStringList welcomeRun{"--opening", "mark", "--page-preset", "cards", "--step", "0.25"};

} // namespace

TEST(GlassIntroDemoWindow, TheWelcomePlaysItsPagesOnReturnAndTheFinaleHandsOver)
{
    const DemoRun run = runDemo(QStringLiteral("welcome"),
                                welcomeRun + QStringList{"--continue-at", "5,9,13,17", "--shot-at",
                                                         "4.9,5.75,16.5,19.0,26.75,30", "--quit-at", "30"});
    const DemoRun plain = runDemo(QStringLiteral("welcome-without-kit"), {"--no-kit", "--shot-at", "30"});
    const QString log = run.log.join('\n');
    // Each Return turns one page; the texts of the next one show when its picture has arrived.
    for (const char *line :
         {"welcome presented 1.500", "revealed 0 3.750", "return 5.000", "revealed none 5.000",
          "revealed 1 6.500", "revealed 2 10.500", "revealed 3 13.750", "return 17.000",
          "phase settling 28.000", "phase handoffApproach 28.220", "flag true"})
        EXPECT_TRUE(run.logged(QString::fromLatin1(line))) << line << "\n" << log.toStdString();

    // Page 0 revealed: its title, message and button in white over the night backdrop, the card above.
    const QImage page = run.shot(4.9);
    ASSERT_EQ(page.size(), QSize(1200, 800));
    EXPECT_GT(brightPixels(page, QRect(400, 580, 400, 180)), 1500);
    EXPECT_LT(meanGray(page, QRect(0, 300, 120, 200)), 90); // the dark backdrop's edge
    // Mid-turn: the texts have gone.
    EXPECT_LT(brightPixels(run.shot(5.75), QRect(400, 580, 400, 180)), 200);
    // The ready screen: its title and start button in the middle.
    EXPECT_GT(brightPixels(run.shot(16.5), QRect(350, 300, 500, 200)), 1500);
    // A finale word in glass, then the coloured mark.
    EXPECT_GT(brightPixels(run.shot(19.0), QRect(250, 300, 700, 200), 120), 500);
    const QImage mark = run.shot(26.75);
    int amber = 0;
    for (int y = 250; y < 550; ++y)
        for (int x = 450; x < 750; ++x)
            amber += isAmber(mark.pixel(x, y));
    EXPECT_GT(amber, 500);
    // Handed over: the host as it is without the kit.
    EXPECT_EQ(differingPixels(run.shot(30), plain.shot(30)), 0);
}

TEST(GlassIntroDemoWindow, EscapeAndTheSkipButtonEndTheWelcome)
{
    const DemoRun plain = runDemo(QStringLiteral("skip-without-kit"), {"--no-kit", "--shot-at", "8.5"});
    for (const char *way : {"--escape-at", "--skip-at"}) {
        const DemoRun run = runDemo(QStringLiteral("welcome%1").arg(QString::fromLatin1(way)),
                                    welcomeRun + QStringList{QString::fromLatin1(way), "8", "--shot-at",
                                                             "7.9,8.5", "--quit-at", "8.5"});
        const QString log = run.log.join('\n');
        EXPECT_TRUE(run.logged(QStringLiteral("revealed 0 3.750"))) << log.toStdString();
        EXPECT_TRUE(run.logged(QStringLiteral("welcome removed 8.000"))) << log.toStdString();
        EXPECT_TRUE(run.logged(QStringLiteral("completed 8.000"))) << log.toStdString();
        EXPECT_TRUE(run.logged(QStringLiteral("flag true"))) << log.toStdString();
        EXPECT_GT(differingPixels(run.shot(7.9), plain.shot(8.5)), 100000);
        EXPECT_EQ(differingPixels(run.shot(8.5), plain.shot(8.5)), 0) << way;
    }
}

namespace {

// Neighbouring pixels of the region (to the right and below) whose brightness differs by more than the
// step: glass rims, symbols and platform edges; the soft backdrop alone has next to none.
int edgePixels(const QImage &image, const QRect &area, int step = 48)
{
    int count = 0;
    for (int y = area.top(); y < area.bottom(); ++y)
        for (int x = area.left(); x < area.right(); ++x) {
            const int here = qGray(image.pixel(x, y));
            count += std::abs(here - qGray(image.pixel(x + 1, y))) > step ||
                     std::abs(here - qGray(image.pixel(x, y + 1))) > step;
        }
    return count;
}

bool loggedWithPrefix(const DemoRun &run, const QString &prefix)
{
    for (const QString &line : run.log)
        if (line.startsWith(prefix))
            return true;
    return false;
}

} // namespace

// The default chain of every picture on the demo host: each page is continued once its texts show and its
// picture rests, with one grab per settled page, then the ready screen, the finale and the hand-over.
TEST(GlassIntroDemoWindow, TheDefaultChainSettlesEveryPageAndHandsOver)
{
    const DemoRun run =
        runDemo(QStringLiteral("chain"), {"--opening", "mark", "--page-preset", "chain", "--step", "0.25",
                                          "--continue-when-settled", "--quit-at", "150"});
    const QString log = run.log.join('\n');
    const QStringList kinds{"greeting", "mark", "symbols", "scene", "graph", "physics", "icon", "ready"};
    QList<QImage> settled;
    for (int page = 0; page < kinds.size(); ++page) {
        EXPECT_TRUE(loggedWithPrefix(run, QStringLiteral("settled %1 ").arg(page)))
            << kinds[page].toStdString() << "\n"
            << log.toStdString();
        settled.append(QImage(QDir(run.folder).filePath(QStringLiteral("settled-%1.png").arg(page)))
                           .convertToFormat(QImage::Format_RGB32));
        ASSERT_EQ(settled.last().size(), QSize(1200, 800)) << kinds[page].toStdString();
    }
    // The finale plays from the ready screen and hands the host back; the flag is written.
    for (const char *line : {"phase settling", "phase handoffApproach", "completed"})
        EXPECT_TRUE(loggedWithPrefix(run, QString::fromLatin1(line))) << line << "\n" << log.toStdString();
    EXPECT_TRUE(run.logged(QStringLiteral("flag true"))) << log.toStdString();
    QFile settings(QDir(run.folder).filePath(QStringLiteral("settings.ini")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("GlassIntro.hasSeenWelcome=true"));

    // Every settled page looks different from the one before it.
    for (int page = 1; page < kinds.size(); ++page)
        EXPECT_GT(differingPixels(settled[page], settled[page - 1]), 20000) << kinds[page].toStdString();
    // Every page's picture shows glass between the skip button and the texts (a page with only its
    // backdrop has no edge there); the ready screen shows its title and start button.
    const QRect picture(0, 60, 1200, 480);
    for (int page = 0; page < kinds.size(); ++page)
        EXPECT_GT(edgePixels(settled[page], picture), 200) << kinds[page].toStdString();
}
