// glassintro-demo: a host window (menu bar, tool bar and a list) with the intro kit installed, for trying
// the intro by hand and for window tests. With --virtual-clock the intro's time moves only in fixed steps,
// and --shot-at saves grabs of the real window at given intro times; --continue-at presses Return and
// --skip-at clicks the skip button. While the welcome traces its symbols (real work on another thread) the
// virtual clock waits, so a scripted run is the same every time.
#include "../common/ContactSheet.h"
#include "../common/PageKinds.h"

#include "GlassIntroKit/API/GlassIntroPresentedFlag.h"
#include "GlassIntroKit/Launch/GlassIntroModifier.h"
#include "GlassIntroKit/Launch/IntroSkipButton.h"
#include "GlassIntroKit/Launch/LaunchProcessState.h"
#include "GlassIntroKit/Launch/LaunchSequenceView.h"
#include "GlassIntroKit/Motion/VirtualIntroClock.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStyleFactory>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

using namespace GlassIntroKit;

namespace {

// One scripted action at an intro time in seconds. The events are sorted once and then taken one
// after another by the driver's tick, so quit has to be among them for the index into the list to
// stay in range.
struct Event {
    enum class Kind { shot, escape, present, press, skip, quit };
    double at;
    Kind kind;
};

// Empty parts are dropped, so "0.5,,2" gives 0.5 and 2, and an unset option gives no times. A part
// that is not a number becomes 0.
QList<double> timesOf(const QString &list)
{
    QList<double> times;
    for (const QString &t : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        times.append(t.toDouble());
    return times;
}

// The welcome pages of a preset ("cards": two card pages and a mark page; "chain": the default chain of
// every picture) or a list of page kinds.
std::optional<QList<GlassIntroPage>> pagesOf(const QString &preset)
{
    // Any other text is read as a comma-separated list, so "graph,icon" asks for two pages. An
    // unknown kind comes back as an empty optional, which main turns into a message and exit code
    // 2.
    return PageKinds::pages(preset == QLatin1String("cards")  ? QStringList{"card", "card", "mark"}
                            : preset == QLatin1String("mark") ? QStringList{"mark"}
                            : preset == QLatin1String("chain")
                                ? PageKinds::defaultChain()
                                : preset.split(QLatin1Char(','), Qt::SkipEmptyParts));
}

// When the player's last page settles, on the welcome's clock.
double settledAt(const WelcomePlayer &player)
{
    // Needs at least one segment, as last() must not be called on an empty list. A segment's
    // settle time counts from its own start: one that starts at 2.0 and settles after 1.5 gives
    // 3.5.
    const WelcomePlayer::Segment &last = player.segments().last();
    return last.start + last.motion->settleTime();
}

QPalette demoPalette(bool dark)
{
    QPalette p = QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
    if (dark) {
        p.setColor(QPalette::Window, QColor(40, 40, 44));
        p.setColor(QPalette::WindowText, QColor(235, 235, 240));
        p.setColor(QPalette::Base, QColor(28, 28, 31));
        p.setColor(QPalette::Text, QColor(235, 235, 240));
        p.setColor(QPalette::Button, QColor(52, 52, 58));
        p.setColor(QPalette::ButtonText, QColor(235, 235, 240));
    }
    p.setColor(QPalette::Highlight, QColor(48, 116, 232));
    return p;
}

// A null presenter leaves out the Show Intro button. The presenter is also the context object of
// that action's lambda, so the connection ends if the presenter is destroyed.
void buildHost(QMainWindow &window, GlassIntroPresentedFlag *presenter)
{
    window.setWindowTitle(QStringLiteral("Tarsel intro demo"));
    window.menuBar()
        ->addMenu(QStringLiteral("&File"))
        ->addAction(QStringLiteral("&Quit"), qApp, &QApplication::quit);
    window.menuBar()->addMenu(QStringLiteral("&Edit"));
    window.menuBar()->addMenu(QStringLiteral("&View"));
    QToolBar *tools = window.addToolBar(QStringLiteral("Main"));
    // The shot event finds the tool bar by this name to log whether it is visible, so the two
    // strings must stay the same.
    tools->setObjectName(QStringLiteral("mainToolBar"));
    tools->setMovable(false);
    tools->addAction(QStringLiteral("New"));
    tools->addAction(QStringLiteral("Archive"));
    tools->addAction(QStringLiteral("Share"));
    if (presenter)
        tools->addAction(QStringLiteral("Show Intro"), presenter,
                         [presenter] { presenter->setPresented(true); });
    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("demoList"));
    list->setFocusPolicy(Qt::NoFocus);
    const QStringList rows{"Inbox",   "Drafts",   "Sent",     "Teammates", "Planning", "Research",
                           "Design",  "Releases", "Archive",  "Notes",     "Tasks",    "Calendar",
                           "Reviews", "Support",  "Invoices", "Travel",    "Reading",  "Ideas"};
    for (const QString &row : rows)
        list->addItem(row);
    window.setCentralWidget(list);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("com.tarsel"));
    QApplication::setApplicationName(QStringLiteral("GlassIntroDemo"));
    QApplication::setStyle(QStringLiteral("Fusion"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A host window with the intro kit."));
    parser.addHelpOption();
    const QList<QCommandLineOption> options{
        {QStringLiteral("opening"), QStringLiteral("stage or mark."), QStringLiteral("kind"),
         QStringLiteral("stage")},
        {QStringLiteral("reduce-motion"), QStringLiteral("The user reduces motion.")},
        {QStringLiteral("reduce-transparency"), QStringLiteral("The user reduces transparency.")},
        {QStringLiteral("dark"), QStringLiteral("Dark colour scheme.")},
        {QStringLiteral("increased-contrast"), QStringLiteral("Increased contrast.")},
        {QStringLiteral("on-demand"),
         QStringLiteral("Run only when asked (tool bar button or --present-at).")},
        {QStringLiteral("pages"), QStringLiteral("Number of welcome pages."), QStringLiteral("n"),
         QStringLiteral("0")},
        {QStringLiteral("page-preset"),
         QStringLiteral("Welcome pages: cards, mark, chain, or a list of kinds (greeting, mark, symbols, "
                        "scene, graph, physics, icon, card)."),
         QStringLiteral("preset")},
        {QStringLiteral("every-launch"), QStringLiteral("Present the welcome on every launch.")},
        {QStringLiteral("no-launch-animation"), QStringLiteral("No opening when the welcome does not play.")},
        {QStringLiteral("no-kit"), QStringLiteral("The same host without the intro kit.")},
        {QStringLiteral("settings"), QStringLiteral("Settings file for the has-seen flag."),
         QStringLiteral("file")},
        {QStringLiteral("size"), QStringLiteral("Window size."), QStringLiteral("WxH"),
         QStringLiteral("1200x800")},
        {QStringLiteral("virtual-clock"), QStringLiteral("Drive the intro's time in fixed steps.")},
        {QStringLiteral("shot-at"), QStringLiteral("Intro times to grab the window at."),
         QStringLiteral("t,...")},
        {QStringLiteral("escape-at"), QStringLiteral("Intro time to press Escape at."), QStringLiteral("t")},
        {QStringLiteral("continue-at"), QStringLiteral("Intro times to press Return at."),
         QStringLiteral("t,...")},
        {QStringLiteral("skip-at"), QStringLiteral("Intro time to click the skip button at."),
         QStringLiteral("t")},
        {QStringLiteral("present-at"), QStringLiteral("Intro time to ask for an on-demand run."),
         QStringLiteral("t")},
        {QStringLiteral("quit-at"), QStringLiteral("Intro time to quit at."), QStringLiteral("t")},
        {QStringLiteral("continue-when-settled"),
         QStringLiteral(
             "Once each page's texts show and its picture rests, grab the window and press Return; "
             "quit when the run completes.")},
        {QStringLiteral("step"),
         QStringLiteral("Seconds the virtual clock moves per turn of the event loop (each turn paints)."),
         QStringLiteral("seconds"), QStringLiteral("0.0166666667")},
        {QStringLiteral("out"), QStringLiteral("Folder for grabs."), QStringLiteral("dir"),
         QStringLiteral(".")},
        {QStringLiteral("log"), QStringLiteral("File for a log of phases and grabs."),
         QStringLiteral("file")},
    };
    parser.addOptions(options);
    parser.process(app);

    const bool dark = parser.isSet(QStringLiteral("dark"));
    QApplication::setPalette(demoPalette(dark));
    const QStringList size = parser.value(QStringLiteral("size")).split(QLatin1Char('x'));

    std::unique_ptr<QFile> logFile;
    if (parser.isSet(QStringLiteral("log"))) {
        logFile = std::make_unique<QFile>(parser.value(QStringLiteral("log")));
        if (!logFile->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return 1;
    }
    // Does nothing without --log. The flush after each line puts the text in the file at once, so
    // a script can follow the run, and the lines so far remain if it stops early.
    const auto log = [&](const QString &line) {
        if (logFile) {
            logFile->write(line.toUtf8() + '\n');
            logFile->flush();
        }
    };

    const bool virtualClock = parser.isSet(QStringLiteral("virtual-clock"));
    // The kit gets pointers to the clock and the presenter, so both are declared before the
    // window: locals are destroyed in reverse order, and the window goes first.
    VirtualIntroClock clock;
    const bool onDemand = parser.isSet(QStringLiteral("on-demand"));
    GlassIntroPresentedFlag presenter;
    QMainWindow window;
    buildHost(window, onDemand ? &presenter : nullptr);
    window.resize(size.value(0).toInt(), size.value(1).toInt());

    GlassIntroModifier *modifier = nullptr;
    bool completed = false;
    if (!parser.isSet(QStringLiteral("no-kit"))) {
        QList<GlassIntroPage> pages;
        const int pageCount = parser.value(QStringLiteral("pages")).toInt();
        for (int i = 0; i < pageCount; ++i)
            pages.append(
                GlassIntroPage::markPage(QStringLiteral("Page %1").arg(i + 1), QStringLiteral("A page.")));
        if (parser.isSet(QStringLiteral("page-preset"))) {
            const auto preset = pagesOf(parser.value(QStringLiteral("page-preset")));
            if (!preset) {
                std::fprintf(stderr, "unknown page preset\n");
                return 2;
            }
            // Replaces the pages made for --pages; the two options do not add up.
            pages = *preset;
        }
        GlassIntro intro(QStringLiteral("Tarsel"), GlassIntroMark::standard(), pages);
        intro.opening = parser.value(QStringLiteral("opening")) == QLatin1String("mark")
                            ? GlassIntro::Opening::mark
                            : GlassIntro::Opening::stage;
        if (parser.isSet(QStringLiteral("every-launch")))
            intro.welcome = GlassIntro::WelcomeSchedule::everyLaunch;
        intro.playsLaunchAnimation = !parser.isSet(QStringLiteral("no-launch-animation"));
        if (parser.isSet(QStringLiteral("settings")))
            intro.storage = GlassIntroStorage(
                std::make_shared<QSettings>(parser.value(QStringLiteral("settings")), QSettings::IniFormat),
                QStringLiteral("GlassIntro.hasSeenWelcome"));
        GlassIntroOptions kitOptions;
        // An ordinary run does not use the virtual clock, which then stands still, so the handlers
        // below ask modifier->clock() for the time rather than the local clock.
        kitOptions.clock = virtualClock ? &clock : nullptr;
        kitOptions.environment = IntroEnvironment{parser.isSet(QStringLiteral("reduce-motion")),
                                                  parser.isSet(QStringLiteral("reduce-transparency")), dark,
                                                  parser.isSet(QStringLiteral("increased-contrast"))};
        modifier = onDemand ? glassIntro(&window, intro, &presenter, kitOptions)
                            : glassIntro(&window, intro, kitOptions);
        QObject::connect(modifier, &GlassIntroModifier::phaseChanged, &window,
                         [&](LaunchPresentationPhase phase) {
                             log(QStringLiteral("phase %1 %2")
                                     .arg(QString::fromLatin1(toString(phase)))
                                     .arg(modifier->clock()->now(), 0, 'f', 3));
                         });
        QObject::connect(modifier, &GlassIntroModifier::completed, &window, [&] {
            log(QStringLiteral("completed %1").arg(modifier->clock()->now(), 0, 'f', 3));
            completed = true;
        });
    }
    window.show();
    window.activateWindow();
    // Without --virtual-clock the program runs until the user quits, and the scripted options
    // (--shot-at, --continue-at, --quit-at and the like) have no effect.
    if (!virtualClock)
        return app.exec();

    // Scripted run on the virtual clock.
    QList<Event> events;
    for (const double t : timesOf(parser.value(QStringLiteral("shot-at"))))
        events.append({t, Event::Kind::shot});
    if (parser.isSet(QStringLiteral("escape-at")))
        events.append({parser.value(QStringLiteral("escape-at")).toDouble(), Event::Kind::escape});
    if (parser.isSet(QStringLiteral("present-at")))
        events.append({parser.value(QStringLiteral("present-at")).toDouble(), Event::Kind::present});
    for (const double t : timesOf(parser.value(QStringLiteral("continue-at"))))
        events.append({t, Event::Kind::press});
    if (parser.isSet(QStringLiteral("skip-at")))
        events.append({parser.value(QStringLiteral("skip-at")).toDouble(), Event::Kind::skip});
    // By default the run ends with its last scripted event. With none the end is 0 and the run
    // quits as soon as its time may move, so --continue-when-settled needs a --quit-at late enough
    // for the intro to complete.
    double quitAt = 0.0;
    for (const Event &e : events)
        quitAt = std::max(quitAt, e.at);
    if (parser.isSet(QStringLiteral("quit-at")))
        quitAt = parser.value(QStringLiteral("quit-at")).toDouble();
    events.append({quitAt, Event::Kind::quit});
    // Stable, so events at the same time keep the order they were appended in: with --shot-at 2
    // --continue-at 2 the grab comes before Return, and quit comes last. A --quit-at earlier than
    // other events leaves those out.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event &a, const Event &b) { return a.at < b.at; });
    const QString out = parser.value(QStringLiteral("out"));
    QDir().mkpath(out);

    // Let the window map and paint before the intro's time starts to move.
    QTest::qWaitForWindowExposed(&window, 5000);
    QTest::qWait(100);
    const double step = std::max(parser.value(QStringLiteral("step")).toDouble(), 0.001);
    int next = 0;
    QTimer driver;
    // A QPointer turns null when the view is deleted. A later view at the same address is
    // therefore still noticed as new, but a deletion looks the same as never having had a view,
    // which is why welcomeLogged is kept beside it.
    QPointer<WelcomeView> loggedWelcome;
    bool welcomeLogged = false;
    std::optional<int> loggedPage;
    // Looked up again on each tick, since the views can come and go during the run; null when
    // there is no kit, no sequence or no welcome.
    const auto welcome = [&]() -> WelcomeView * {
        LaunchSequenceView *sequence = modifier ? modifier->sequenceView() : nullptr;
        return sequence ? sequence->welcomeView() : nullptr;
    };
    // The window as the display shows it, saved under the name in the grab folder.
    const auto grab = [&](const QString &name) {
        // repaint() paints at once, and the short wait runs the event loop so the window system
        // can show the result before the screen is read.
        window.repaint();
        QTest::qWait(60);
        QImage image = window.screen()->grabWindow(window.winId()).toImage();
        // Some platforms do not let a program read the screen and give a null image; the window
        // then renders itself into one.
        if (image.isNull())
            image = window.grab().toImage();
        const QString path = QDir(out).filePath(name);
        ContactSheet::save(image, path);
        return path;
    };
    // Logs the has-seen flag as the run left it. The driver is stopped so that no further tick
    // runs while the event loop ends.
    const auto quit = [&] {
        if (modifier)
            log(QStringLiteral("flag %1").arg(modifier->intro().storage.hasSeenWelcome() ? "true" : "false"));
        driver.stop();
        QCoreApplication::quit();
    };
    const bool continueWhenSettled = parser.isSet(QStringLiteral("continue-when-settled"));
    std::optional<int> grabbedPage;
    // Intro time at which the current page was revealed. The wait for its texts counts from here,
    // while the wait for its picture is measured on the welcome's own elapsed time.
    double revealedAt = 0;
    // The texts' reveal (staggered fades and unblurs) is over by then.
    constexpr double textsInPlace = 1.0;
    // One tick: note changes in the welcome, grab a settled page if asked, move the clock by at
    // most one step, then carry out the current event if its time has come. At most one scripted
    // event runs per tick, so the window can paint between them.
    QObject::connect(&driver, &QTimer::timeout, &window, [&] {
        if (continueWhenSettled && completed) {
            quit();
            return;
        }
        const Event &event = events[next];
        WelcomeView *shown = welcome();
        // The second test catches a view that was deleted since the last tick: loggedWelcome is
        // then null as well, so the comparison alone would miss the removal.
        if (shown != loggedWelcome || (!shown && welcomeLogged)) {
            loggedWelcome = shown;
            welcomeLogged = shown != nullptr;
            loggedPage.reset();
            log(QStringLiteral("welcome %1 %2")
                    .arg(shown ? "presented" : "removed")
                    .arg(clock.now(), 0, 'f', 3));
        }
        // Returns before the clock is advanced, so tracing takes no intro time and events due then
        // wait; the next tick asks again.
        if (shown && !shown->hasStarted())
            return; // the symbols are being traced
        if (shown && shown->revealedPage() != loggedPage) {
            loggedPage = shown->revealedPage();
            revealedAt = clock.now();
            log(QStringLiteral("revealed %1 %2")
                    .arg(loggedPage ? QString::number(*loggedPage) : QStringLiteral("none"))
                    .arg(clock.now(), 0, 'f', 3));
        }
        // A revealed page past its settle time, its texts in place: one grab, then on to the next page (or
        // the finale). A live scene moves on after its settle, so the settle time counts, not whether the
        // picture still moves.
        if (continueWhenSettled && shown && shown->revealedPage() && shown->revealedPage() != grabbedPage &&
            shown->player() && shown->elapsed() >= settledAt(*shown->player()) &&
            clock.now() >= revealedAt + textsInPlace) {
            // Keeps the page from being grabbed again while it stays revealed. A page revealed at
            // 3.0 whose picture rests at 3.6 is taken at the first tick from 4.0 on.
            grabbedPage = shown->revealedPage();
            const QString path = grab(QStringLiteral("settled-%1.png").arg(*grabbedPage));
            log(QStringLiteral("settled %1 %2 %3").arg(*grabbedPage).arg(clock.now(), 0, 'f', 3).arg(path));
            // The window is made active first because Qt gives keys to the active window's focus
            // widget, and the key is sent to the window, not to a chosen widget.
            QApplication::setActiveWindow(&window);
            QTest::keyClick(window.windowHandle(), Qt::Key_Return);
            log(QStringLiteral("return %1").arg(clock.now(), 0, 'f', 3));
        }
        // Cut at the event's time, so the clock lands on it instead of stepping past: at 0.04 with
        // a step of 0.02 and an event at 0.05, the clock goes to 0.05.
        clock.advanceTo(std::min(event.at, clock.now() + step));
        // Runs pending deleteLater() deletions now, so a view dropped by this step is gone before
        // an event looks at the window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (clock.now() < event.at - 1e-12)
            return;
        switch (event.kind) {
        case Event::Kind::shot: {
            const QString path = grab(QStringLiteral("shot-%1.png").arg(event.at, 0, 'f', 2));
            QToolBar *tools = window.findChild<QToolBar *>(QStringLiteral("mainToolBar"));
            log(QStringLiteral("shot %1 %2 menubar=%3 toolbar=%4")
                    .arg(event.at, 0, 'f', 3)
                    .arg(path)
                    .arg(window.menuBar()->isVisible() ? 1 : 0)
                    .arg(tools && tools->isVisible() ? 1 : 0));
            break;
        }
        case Event::Kind::escape:
            QApplication::setActiveWindow(&window);
            QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
            log(QStringLiteral("escape %1").arg(event.at, 0, 'f', 3));
            break;
        case Event::Kind::present:
            // Takes effect only with --on-demand, since the kit is not given the presenter
            // otherwise.
            presenter.setPresented(true);
            break;
        case Event::Kind::press:
            QApplication::setActiveWindow(&window);
            QTest::keyClick(window.windowHandle(), Qt::Key_Return);
            log(QStringLiteral("return %1").arg(event.at, 0, 'f', 3));
            break;
        case Event::Kind::skip:
            // With no skip button at this time the event passes silently, leaving no line in the
            // log.
            if (IntroSkipButton *button = modifier ? modifier->skipButton() : nullptr) {
                const QPoint centre = button->rect().center();
                QTest::mouseClick(button, Qt::LeftButton, {}, centre);
                log(QStringLiteral("skip button %1").arg(event.at, 0, 'f', 3));
            }
            break;
        case Event::Kind::quit:
            // Returns without moving next on, so the index never runs past the end of the list.
            quit();
            return;
        }
        ++next;
    });
    // A zero interval fires on each turn of the event loop, so painting and the kit's own events
    // get their turn between clock steps.
    driver.start(0);
    return app.exec();
}
