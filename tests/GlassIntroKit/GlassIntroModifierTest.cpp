/*
 * Drives a GlassIntroModifier on a real main window while a virtual clock supplies the time, then
 * compares phases, completions, window chrome, the stored flag and the process state with expected
 * values. Host builds the window, installs the modifier and records what it reports; the fixture
 * supplies the intro, a settings file and a process state. Time moves only when a test steps the
 * clock, and each step is followed by a turn of the event loop so queued work and deletions take
 * effect. The process state decides whether an automatic run may begin, so tests share one to link
 * windows and make a fresh one to separate them.
 */
#include "GlassIntroKit/Launch/GlassIntroModifier.h"
#include "GlassIntroKit/API/GlassIntroPresentedFlag.h"
#include "GlassIntroKit/Launch/AccessibilityHiding.h"
#include "GlassIntroKit/Launch/IntroSkipButton.h"
#include "GlassIntroKit/Launch/LaunchSequenceView.h"
#include "GlassIntroKit/Motion/VirtualIntroClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMap>
#include <QMenuBar>
#include <QSettings>
#include <QShortcut>
#include <QTemporaryDir>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>

using namespace GlassIntroKit;
using Phase = LaunchPresentationPhase;
using Status = LaunchProcessState::Status;

namespace {

// One host window with the kit on a virtual clock, recording when each phase began.
struct Host {
    VirtualIntroClock clock;
    // Holds the first start of each phase in virtual seconds; a phase that was never reported has
    // no entry.
    QMap<Phase, double> phaseStarts;
    // A list rather than a flag, so a run that reports completion twice shows up as a second
    // entry.
    QList<double> completions;
    // Destroyed first: closing the window still reports into the fields above.
    std::unique_ptr<QMainWindow> root = std::make_unique<QMainWindow>();
    GlassIntroModifier *modifier = nullptr;

    // Without a presenter the modifier decides by itself whether to run; with one, the run follows
    // the presenter's property. The state is passed by address, so it must outlive the host, which
    // is why tests declare it first.
    Host(const GlassIntro &intro, LaunchProcessState &state, IntroEnvironment environment = {},
         QObject *presenter = nullptr)
    {
        root->resize(400, 300);
        root->menuBar()->addMenu(QStringLiteral("File"));
        root->addToolBar(QStringLiteral("Tools"))->addAction(QStringLiteral("Go"));
        // This bar is hidden before the modifier is installed, so a test can tell restoring the
        // earlier visibility from simply showing every bar.
        QToolBar *hidden = root->addToolBar(QStringLiteral("Hidden"));
        hidden->setObjectName(QStringLiteral("hiddenBar"));
        hidden->hide();
        const GlassIntroOptions options{&clock, environment, &state};
        modifier = presenter ? glassIntro(root.get(), intro, presenter, options)
                             : glassIntro(root.get(), intro, options);
        // Connected before the window is shown, because the first phases begin at 0.0 and would
        // otherwise be missed.
        QObject::connect(modifier, &GlassIntroModifier::phaseChanged, [this](Phase phase) {
            if (!phaseStarts.contains(phase))
                phaseStarts.insert(phase, clock.now());
        });
        QObject::connect(modifier, &GlassIntroModifier::completed,
                         [this] { completions.append(clock.now()); });
    }

    void show()
    {
        root->show();
        settle();
    }

    // Outside a running event loop processEvents leaves deleteLater requests pending, so they are
    // sent explicitly. The checks that a view is gone, through findChildren or a QPointer, depend
    // on this.
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Moves the clock to the time in frame-sized steps, letting the event loop turn after each.
    void runUntil(double time)
    {
        // The tolerance stops rounding in the summed steps from causing one more tiny step, and
        // the minimum makes the last step land on the target: 0 to 0.149 goes 0.05, 0.05, 0.049. A
        // time already reached moves nothing.
        while (clock.now() < time - 1e-12) {
            clock.advance(std::min(0.05, time - clock.now()));
            settle();
        }
    }

    // A phase that never began gives -1, which cannot be mistaken for one that began at 0.0.
    double startOf(Phase phase) const { return phaseStarts.value(phase, -1.0); }
    // Asks for the explicit hidden state, not visibility on screen, so the answer also holds after
    // the window itself has been closed.
    bool menuBarShown() const { return !root->menuBar()->isHidden(); }
    // Moves the clock in half-second steps: timed calls still run at their times, but the welcome paints
    // only a few frames on the way.
    void jumpTo(double time)
    {
        // Covering 12 seconds takes 24 steps here, against 240 in runUntil. Use runUntil where a
        // test looks at the state between two close times.
        while (clock.now() < time - 1e-12) {
            clock.advance(std::min(0.5, time - clock.now()));
            settle();
        }
    }
    // Runs until the welcome layer is up and has traced its symbols (which takes real time).
    WelcomeView *presentedWelcome()
    {
        // Two different clocks limit the search: at most 200 steps of 0.05, or 10 virtual seconds,
        // for the layer to appear, then at most 5 real seconds for it to start. Virtual time
        // stands still during the second wait. The result can be null, so callers that are not
        // sure of a welcome check it.
        for (int i = 0; i < 200 && !welcome(); ++i)
            runUntil(clock.now() + 0.05);
        QElapsedTimer waited;
        waited.start();
        // The layer is looked up again on each pass, since the events handled inside the loop may
        // remove it.
        while (welcome() && !welcome()->hasStarted() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return welcome();
    }
    // Null both before and after a run, when there is no sequence view, and during a run that has
    // no welcome layer up.
    WelcomeView *welcome() const
    {
        return modifier->sequenceView() ? modifier->sequenceView()->welcomeView() : nullptr;
    }
    // Presses continue on each page as soon as its texts show, then start on the ready screen.
    void playThrough()
    {
        // Needs a run that presents a welcome, because the view is used directly.
        WelcomeView *view = presentedWelcome();
        const int pages = int(view->content().pages.size());
        // Runs once more than there are pages, the extra index being the ready screen. With one
        // page, index 0 calls advance(0) and index 1 calls beginFinale.
        for (int page = 0; page <= pages; ++page) {
            while (view->revealedPage() != page)
                jumpTo(clock.now() + 0.5);
            if (page < pages)
                view->advance(page);
            else
                view->beginFinale();
        }
    }
    // Matches the title given to addToolBar, and gives null if no bar has it.
    QToolBar *toolBar(const QString &name) const
    {
        for (QToolBar *bar : root->findChildren<QToolBar *>())
            if (bar->windowTitle() == name)
                return bar;
        return nullptr;
    }
};

class ModifierTest : public ::testing::Test {
protected:
    // Declared before the store, so the fixture lets go of the settings before the directory
    // holding their file is removed. Each test gets its own directory and therefore starts with no
    // flag stored.
    QTemporaryDir dir;
    std::shared_ptr<QSettings> store =
        std::make_shared<QSettings>(dir.filePath(QStringLiteral("flag.ini")), QSettings::IniFormat);
    // Hosts built on this one state behave like windows of the same process: once a run has
    // completed on it, later windows do not start automatically.
    LaunchProcessState state;

    // Uses the same store and key that flag() reads, so a test sees exactly what the modifier
    // wrote. Without pages the run has no welcome to present.
    GlassIntro introWith(GlassIntro::Opening opening, bool pages = false)
    {
        GlassIntro intro(QStringLiteral("Tarsel"));
        intro.opening = opening;
        intro.storage = GlassIntroStorage(store, QStringLiteral("seen"));
        if (pages)
            intro.pages = {GlassIntroPage::markPage("Hello", "World")};
        return intro;
    }
    bool flag() const { return store->value(QStringLiteral("seen"), false).toBool(); }
};

} // namespace

TEST_F(ModifierTest, PhasesFollowTheTimelineOfEachOpening)
{
    struct Case {
        const char *name;
        GlassIntro::Opening opening;
        IntroEnvironment environment;
        bool stalledDisplay;
        // Lists just the phases worth checking for the case; a phase left out is not compared.
        QMap<Phase, double> starts;
        double completion;
    };
    // Both openings share the same tail after settling: 0.22 to the approach, 0.62 to the handoff,
    // 0.12 to completion. For the mark that is 1.5, 1.72, 2.34, 2.46; for the stage 4.74, 4.96,
    // 5.58, 5.70. A stalled display delays the handoff by 0.5, from 2.34 to 2.84, and completion
    // moves with it.
    const QList<Case> cases{
        {"mark",
         GlassIntro::Opening::mark,
         {},
         false,
         {{Phase::logo, 0.0},
          {Phase::settling, 1.5},
          {Phase::handoffApproach, 1.72},
          {Phase::handoff, 2.34},
          {Phase::complete, 2.46}},
         2.46},
        {"mark, dissolve never completes",
         GlassIntro::Opening::mark,
         {},
         true,
         {{Phase::handoffApproach, 1.72}, {Phase::handoff, 2.84}, {Phase::complete, 2.96}},
         2.96},
        {"stage",
         GlassIntro::Opening::stage,
         {},
         false,
         {{Phase::background, 0.0},
          {Phase::construction, 0.0},
          {Phase::logo, 3.84},
          {Phase::settling, 4.74},
          {Phase::handoffApproach, 4.96},
          {Phase::handoff, 5.58},
          {Phase::complete, 5.70}},
         5.70},
        {"reduce motion",
         GlassIntro::Opening::mark,
         {true, false, false, false},
         false,
         {{Phase::background, 0.0}, {Phase::handoff, 0.0}, {Phase::complete, 0.14}},
         0.14},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A shared state would be completed after the first case and keep the following ones from
        // running.
        LaunchProcessState fresh;
        Host host(introWith(c.opening), fresh, c.environment);
        host.clock.setDisplayStalled(c.stalledDisplay);
        host.show();
        // Runs well past the latest completion, 5.70, so a second report would also be caught by
        // the count below.
        host.runUntil(7.0);
        for (auto it = c.starts.cbegin(); it != c.starts.cend(); ++it)
            EXPECT_NEAR(host.startOf(it.key()), it.value(), 1e-9) << toString(it.key());
        ASSERT_EQ(host.completions.size(), 1);
        EXPECT_NEAR(host.completions.first(), c.completion, 1e-9);
        EXPECT_EQ(fresh.status, Status::completed);
        // Reduced motion goes from the background straight to the handoff, so the logo phase must
        // not even be passed through.
        if (c.environment.reduceMotion)
            EXPECT_FALSE(host.phaseStarts.contains(Phase::logo));
    }
}

TEST_F(ModifierTest, TheMarkSpringsInAfterAPauseAndTheHostFades)
{
    Host host(introWith(GlassIntro::Opening::mark), state);
    host.show();
    LaunchSequenceView *view = host.modifier->sequenceView();
    ASSERT_NE(view, nullptr);
    // The construction starts finished but hidden at 0.86 scale.
    EXPECT_EQ(view->stage(), OpeningStageProperties::settled(Phase::logo));
    EXPECT_FALSE(view->isMarkShown());
    // The two times lie one millisecond either side of the 0.15 second pause, and the second is so
    // early in the spring that the opacity is still close to zero.
    host.runUntil(0.149);
    EXPECT_FALSE(view->isMarkShown());
    host.runUntil(0.151);
    EXPECT_TRUE(view->isMarkShown());
    EXPECT_LT(view->constructionOpacity(), 0.1);
    host.runUntil(1.2);
    EXPECT_NEAR(view->constructionOpacity(), 1.0, 1e-3);
    // Compared exactly, because at 1.2 the run has not reached settling at 1.5 and the host's
    // opacity has not begun to change.
    EXPECT_EQ(host.modifier->hostOpacity(host.clock.now()), 1.0);
    EXPECT_NEAR(view->glassOpacity(), 1.0, 1e-3);
}

TEST_F(ModifierTest, ChromeIsHiddenDuringTheOpeningAndOnlyShownBarsReturn)
{
    Host host(introWith(GlassIntro::Opening::stage), state);
    host.show();
    EXPECT_FALSE(host.menuBarShown());
    EXPECT_TRUE(host.toolBar("Tools")->isHidden());
    // Host creates no shortcuts, so the one found belongs to the run; it must be gone again once
    // the run is over.
    ASSERT_EQ(host.root->findChildren<QShortcut *>().size(), 1);
    // 4.7 and 4.75 enclose the start of settling at 4.74, which ties the return of the chrome to
    // that phase and not to the end of the run.
    host.runUntil(4.7);
    EXPECT_FALSE(host.menuBarShown());
    host.runUntil(4.75);
    // Settling: the chrome returns while the mark still stands.
    EXPECT_TRUE(host.menuBarShown());
    EXPECT_FALSE(host.toolBar("Tools")->isHidden());
    EXPECT_TRUE(host.toolBar("Hidden")->isHidden());
    host.runUntil(6.0);
    EXPECT_EQ(host.modifier->sequenceView(), nullptr);
    EXPECT_TRUE(host.root->findChildren<QShortcut *>().isEmpty());
    EXPECT_TRUE(host.root->findChildren<LaunchSequenceView *>().isEmpty());
    EXPECT_TRUE(host.toolBar("Hidden")->isHidden());
}

TEST_F(ModifierTest, SkipsEndTheRunAtOnce)
{
    // During the construction: no welcome, flag unchanged.
    {
        Host host(introWith(GlassIntro::Opening::stage, true), state);
        host.show();
        host.runUntil(2.0);
        EXPECT_EQ(host.modifier->phase(), Phase::construction);
        // No clock step or event turn follows before the checks, so the skip has to complete the
        // run within the call itself.
        host.modifier->requestSkip();
        EXPECT_EQ(host.modifier->phase(), Phase::complete);
        ASSERT_EQ(host.completions.size(), 1);
        EXPECT_NEAR(host.completions.first(), 2.0, 1e-9);
        EXPECT_FALSE(flag());
        EXPECT_TRUE(host.menuBarShown());
        // A repeated request must change nothing, and running to 8.0 passes 5.70, where the
        // unskipped run would have completed.
        host.modifier->requestSkip();
        host.runUntil(8.0);
        EXPECT_EQ(host.completions.size(), 1);
        EXPECT_FALSE(flag());
        EXPECT_FALSE(host.modifier->run().has_value());
    }
    // At the welcome point: the flag is set, the skip button goes.
    {
        LaunchProcessState fresh;
        Host host(introWith(GlassIntro::Opening::mark, true), fresh);
        host.show();
        // Just before the welcome point at 1.5. The button already exists then but stays hidden.
        host.runUntil(1.49);
        EXPECT_FALSE(host.modifier->isWelcomePlaying());
        EXPECT_TRUE(host.modifier->skipButton()->isHidden());
        host.runUntil(5.0);
        // The run waits at its welcome point with the skip button.
        EXPECT_TRUE(host.modifier->isWelcomePlaying());
        EXPECT_EQ(host.modifier->phase(), Phase::logo);
        IntroSkipButton *button = host.modifier->skipButton();
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->isHidden());
        EXPECT_EQ(button->fade(), 1.0);
        EXPECT_EQ(button->accessibleDescription(), QStringLiteral("Skips the welcome and opens the app."));
        EXPECT_EQ(button->text(), QStringLiteral("Skip"));
        EXPECT_TRUE(host.completions.isEmpty());
        // Takes the same way out as requestSkip, but now the welcome has been reached, so it
        // counts as seen. The skip during the construction above left the flag alone.
        button->click();
        EXPECT_TRUE(flag());
        ASSERT_EQ(host.completions.size(), 1);
        EXPECT_NEAR(host.completions.first(), 5.0, 1e-9);
        EXPECT_EQ(host.modifier->phase(), Phase::complete);
        EXPECT_FALSE(host.modifier->isWelcomePlaying());
        host.runUntil(9.0);
        EXPECT_EQ(host.completions.size(), 1);
        EXPECT_EQ(fresh.status, Status::completed);
    }
}

TEST_F(ModifierTest, ClosingTheWindowAbandonsTheRunSilently)
{
    Host host(introWith(GlassIntro::Opening::mark, true), state);
    host.show();
    host.runUntil(2.0);
    ASSERT_TRUE(host.modifier->isWelcomePlaying());
    EXPECT_EQ(state.status, Status::presenting);
    // Closing is neither a completion nor a skip: nothing is reported, the flag stays unset
    // although the welcome was playing, and the state goes back to ready so that another window
    // may run.
    host.root->close();
    Host::settle();
    EXPECT_TRUE(host.completions.isEmpty());
    EXPECT_FALSE(flag());
    EXPECT_EQ(state.status, Status::ready);
    EXPECT_FALSE(host.modifier->run().has_value());
    EXPECT_TRUE(host.menuBarShown());
    // Moves past the times of the abandoned run to show that none of its timed steps still report.
    host.runUntil(6.0);
    EXPECT_TRUE(host.completions.isEmpty());

    // A window opened afterwards runs the intro again.
    Host next(introWith(GlassIntro::Opening::mark), state);
    next.show();
    EXPECT_TRUE(next.modifier->run().has_value());
}

TEST_F(ModifierTest, TheAutomaticDecisionFollowsPagesScheduleFlagAndLaunchAnimation)
{
    using S = GlassIntro::WelcomeSchedule;
    struct Row {
        bool pages;
        S schedule;
        bool seen;
        bool welcome;
        bool runsWithoutLaunchAnimation;
    };
    // The welcome column is true only with pages and either everyLaunch, or firstLaunchOnly while
    // the flag is unset. The last column equals it in each row, because without the launch
    // animation only a welcome gives a reason to run.
    const QList<Row> rows{
        {false, S::firstLaunchOnly, false, false, false}, {false, S::everyLaunch, true, false, false},
        {true, S::firstLaunchOnly, false, true, true},    {true, S::firstLaunchOnly, true, false, false},
        {true, S::everyLaunch, true, true, true},         {true, S::never, false, false, false},
    };
    for (const Row &r : rows) {
        for (const bool plays : {false, true}) {
            SCOPED_TRACE(QStringLiteral("pages %1 schedule %2 seen %3 plays %4")
                             .arg(r.pages)
                             .arg(int(r.schedule))
                             .arg(r.seen)
                             .arg(plays)
                             .toStdString());
            // Must be written before the host is shown, since the decision is taken at that
            // moment. Setting it on each pass also removes what an earlier pass stored.
            store->setValue(QStringLiteral("seen"), r.seen);
            GlassIntro intro = introWith(GlassIntro::Opening::mark, r.pages);
            intro.welcome = r.schedule;
            intro.playsLaunchAnimation = plays;
            LaunchProcessState fresh;
            Host host(intro, fresh);
            host.show();
            // For example, a seen first-launch welcome runs with the animation on but without a
            // welcome, and does not run at all with it off.
            const bool runs = plays || r.runsWithoutLaunchAnimation;
            ASSERT_EQ(host.modifier->run().has_value(), runs);
            // The count reaches 1 even where nothing runs, so it cannot be used to tell whether a
            // run started; run() tells that.
            EXPECT_EQ(host.modifier->runCount(), 1);
            if (runs) {
                EXPECT_EQ(host.modifier->run()->presentsWelcome, r.welcome);
                EXPECT_EQ(fresh.status, Status::presenting);
            } else {
                // Nothing runs: the host shows at once, no chrome change, and the process is done.
                EXPECT_EQ(fresh.status, Status::completed);
                EXPECT_TRUE(host.menuBarShown());
                EXPECT_EQ(host.modifier->sequenceView(), nullptr);
            }
        }
    }
}

TEST_F(ModifierTest, OnlyTheFirstRootOfTheProcessRuns)
{
    Host first(introWith(GlassIntro::Opening::mark), state);
    Host second(introWith(GlassIntro::Opening::mark), state);
    first.show();
    second.show();
    EXPECT_TRUE(first.modifier->run().has_value());
    EXPECT_FALSE(second.modifier->run().has_value());
    EXPECT_EQ(second.modifier->runCount(), 1);
    // Past the mark's completion at 2.46, so the third window below meets a completed state where
    // the second met a presenting one. Both are refused.
    first.runUntil(3.0);
    EXPECT_EQ(state.status, Status::completed);
    // Showing it again decides nothing new.
    second.root->hide();
    second.show();
    EXPECT_FALSE(second.modifier->run().has_value());
    EXPECT_EQ(second.modifier->runCount(), 1);
    Host third(introWith(GlassIntro::Opening::stage), state);
    third.show();
    EXPECT_FALSE(third.modifier->run().has_value());
}

TEST_F(ModifierTest, OnDemandRunsWheneverThePropertyTurnsTrue)
{
    // With the flag set and the launch animation off, the automatic decision would run nothing, so
    // the run seen here can come only from the presenter.
    store->setValue(QStringLiteral("seen"), true);
    GlassIntro intro = introWith(GlassIntro::Opening::mark, true);
    intro.playsLaunchAnimation = false;
    GlassIntroPresentedFlag presenter;
    presenter.setPresented(true);
    Host host(intro, state, {}, &presenter);
    host.show();
    // True at first appearance: runs at once, with the welcome although it has been seen.
    ASSERT_TRUE(host.modifier->run().has_value());
    EXPECT_TRUE(host.modifier->run()->presentsWelcome);
    // Turning the property off does not end a run that is under way; only finishing or skipping
    // does.
    presenter.setPresented(false);
    EXPECT_TRUE(host.modifier->run().has_value());
    host.runUntil(2.0);
    host.modifier->requestSkip();
    EXPECT_FALSE(presenter.presented());
    EXPECT_EQ(host.completions.size(), 1);
    // On-demand runs leave the process state as it was, so they do not use up the automatic run.
    EXPECT_EQ(state.status, Status::ready);

    // Turned on again: a second run, which again waits at its welcome point until skipped.
    presenter.setPresented(true);
    ASSERT_TRUE(host.modifier->run().has_value());
    EXPECT_EQ(host.modifier->run()->id, 2);
    host.runUntil(10.0);
    EXPECT_TRUE(host.modifier->isWelcomePlaying());
    EXPECT_EQ(host.completions.size(), 1);
    host.modifier->requestSkip();
    EXPECT_EQ(host.completions.size(), 2);
    // The test has not turned the property off since starting this second run, so here the
    // modifier itself reset it.
    EXPECT_FALSE(presenter.presented());
    EXPECT_EQ(state.status, Status::ready);
}

TEST_F(ModifierTest, AnImmediateRunCompletesAfterOneTurn)
{
    // Left off, so showing the window starts no run and the view made below is the only one
    // reporting to the modifier.
    GlassIntroPresentedFlag presenter;
    Host host(introWith(GlassIntro::Opening::stage), state, {}, &presenter);
    host.show();
    ASSERT_FALSE(host.modifier->run().has_value());
    int reported = 0;
    QObject::connect(host.modifier, &GlassIntroModifier::completed, [&] { ++reported; });
    auto *view = new LaunchSequenceView(host.modifier, host.modifier->intro(), LaunchSequenceMode::immediate,
                                        false, &host.clock, host.root.get());
    view->start();
    // start() reaches the complete phase within the call but puts off the report, which arrives
    // with the next turn of the event loop.
    EXPECT_EQ(reported, 0);
    EXPECT_EQ(host.modifier->phase(), Phase::complete);
    QCoreApplication::processEvents();
    EXPECT_EQ(reported, 1);
    EXPECT_TRUE(view->hasCompleted());
    // A skip after completion must not report a second time, not even from a queued call, hence
    // another turn before the count.
    view->skipRequested();
    QCoreApplication::processEvents();
    EXPECT_EQ(reported, 1);
    delete view;
}

TEST_F(ModifierTest, TheWelcomeLayerIsPresentedOnlyForRunsWithPages)
{
    Host plain(introWith(GlassIntro::Opening::mark), state);
    plain.show();
    // Samples at 0.5 to 2.5 cover the whole mark timeline, including the moment just after
    // completion at 2.46.
    for (double t = 0.5; t < 3; t += 0.5) {
        plain.runUntil(t);
        EXPECT_EQ(plain.welcome(), nullptr);
    }
    LaunchProcessState fresh;
    Host host(introWith(GlassIntro::Opening::mark, true), fresh);
    host.show();
    WelcomeView *welcome = host.presentedWelcome();
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->parentWidget(), host.modifier->sequenceView());
    EXPECT_EQ(welcome->geometry(), host.modifier->sequenceView()->rect());
    EXPECT_TRUE(host.modifier->isWelcomePlaying());
}

TEST_F(ModifierTest, AFinishedWelcomeSetsTheFlagAndHandsOver)
{
    Host host(introWith(GlassIntro::Opening::mark, true), state);
    host.show();
    host.playThrough();
    // A QPointer turns null when the view is deleted, so the test can ask about it after the run
    // has removed it.
    QPointer<WelcomeView> welcome = host.welcome();
    EXPECT_FALSE(flag());
    host.jumpTo(host.clock.now() + 12);
    EXPECT_TRUE(flag());
    EXPECT_TRUE(welcome.isNull());
    ASSERT_TRUE(host.phaseStarts.contains(Phase::settling));
    // Only the gap is compared, as the start of settling depends on how long the pages took. The
    // gap is the same 0.22 as in a run without a welcome.
    EXPECT_NEAR(host.startOf(Phase::handoffApproach) - host.startOf(Phase::settling), 0.22, 1e-9);
    EXPECT_EQ(host.completions.size(), 1);
}

TEST_F(ModifierTest, ASkipRemovesTheWelcomeAtOnce)
{
    Host host(introWith(GlassIntro::Opening::mark, true), state);
    host.show();
    host.playThrough(); // the finale is under way
    QPointer<WelcomeView> welcome = host.welcome();
    ASSERT_FALSE(welcome.isNull());
    host.modifier->requestSkip();
    Host::settle();
    EXPECT_TRUE(welcome.isNull());
    EXPECT_TRUE(flag());
    EXPECT_EQ(host.completions.size(), 1);
    // The finale's tasks find no view: no second hand-over.
    host.jumpTo(host.clock.now() + 15);
    EXPECT_EQ(host.completions.size(), 1);
    // A skip goes directly to complete, so settling would appear only if the finale still handed
    // over after it.
    EXPECT_FALSE(host.phaseStarts.contains(Phase::settling));
}

TEST_F(ModifierTest, TheHostIsSilentBehindTheWelcomeInBothMotionModes)
{
    for (bool reduceMotion : {false, true}) {
        LaunchProcessState fresh;
        // The skip at the end of the first pass stores the flag, so it is cleared to let both
        // passes begin with an unseen welcome.
        store->setValue(QStringLiteral("seen"), false);
        IntroEnvironment environment;
        environment.reduceMotion = reduceMotion;
        Host host(introWith(GlassIntro::Opening::mark, true), fresh, environment);
        host.show();
        ASSERT_NE(host.presentedWelcome(), nullptr);
        EXPECT_TRUE(AccessibilityHiding::isHidden(host.root->menuBar())) << reduceMotion;
        // The welcome itself speaks.
        EXPECT_FALSE(AccessibilityHiding::isHidden(host.welcome())) << reduceMotion;
        // The host must become accessible again within the skip itself, without waiting for the
        // event loop.
        host.modifier->requestSkip();
        EXPECT_FALSE(AccessibilityHiding::isHidden(host.root->menuBar())) << reduceMotion;
    }
}
