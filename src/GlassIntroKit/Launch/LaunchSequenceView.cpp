/*
 * Plays one run as a coroutine and paints it over the host. The sequence sleeps on the clock, sets
 * each phase through the modifier, suspends while a welcome is up and finally reports completion;
 * the modifier answers a phase with phaseChanged, which gives new targets to the values that
 * paintEvent samples at the clock's time. Skipping or destroying the view raises m_generation, and
 * a coroutine that wakes with an older number stops without touching the view. Frames are
 * requested until the latest known animation has ended.
 */
#include "GlassIntroKit/Launch/LaunchSequenceView.h"

#include "GlassIntroKit/Welcome/WelcomeView.h"

#include "GlassIntroKit/Glass/BoxBlur.h"
#include "GlassIntroKit/Glass/PaintLayer.h"
#include "GlassIntroKit/Launch/AccessibilityHiding.h"
#include "GlassIntroKit/Launch/GlassIntroModifier.h"
#include "GlassIntroKit/Launch/IntroSkipButton.h"
#include "GlassIntroKit/Launch/OpeningTimeline.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace GlassIntroKit {

namespace {

// How much the frosted glass blurs and how strongly it takes on the background colour.
constexpr double frostedBlur = 16.0;
constexpr double frostedTint = 0.45;
// The glass is blurred at a quarter of the pixels: a wide blur looks the same and costs a sixteenth.
constexpr int frostedReduction = 4;

// Lets a step of the sequence move the phase forward but not back: at handoff (5) the test against
// settling (3) fails and the step is left out.
bool atOrBefore(LaunchPresentationPhase phase, LaunchPresentationPhase limit)
{
    return int(phase) <= int(limit);
}

} // namespace

// Suspends the sequence until the welcome ends.
struct LaunchSequenceView::WelcomeWait {
    LaunchSequenceView *view;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        // The handle is stored before the welcome is shown, so whatever ends the welcome from here
        // on finds a waiter to resume.
        view->m_welcomeContinuation = handle;
        view->setPresentingWelcome(true);
    }
    void await_resume() const noexcept {}
};

// Resumes its waiter exactly once, by whichever of two callers comes first.
struct LaunchSequenceView::Resumption {
    std::coroutine_handle<> continuation;
    void resume()
    {
        // The handle is taken out before it is resumed, so the later caller finds it empty and
        // does nothing. Resuming a coroutine twice would be undefined behaviour.
        if (auto handle = std::exchange(continuation, {}))
            handle.resume();
    }
    struct Wait {
        // Shared with both callbacks, so the object lasts until the later one has run, even when
        // the coroutine has long finished.
        std::shared_ptr<Resumption> resumption;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const { resumption->continuation = handle; }
        void await_resume() const noexcept {}
    };
};

// The modifier must already have set the first phase, because the cover, the glass and the click
// handling take their starting values from it without animation.
LaunchSequenceView::LaunchSequenceView(GlassIntroModifier *modifier, const GlassIntro &intro,
                                       LaunchSequenceMode mode, bool presentsWelcome, IntroClock *clock,
                                       QWidget *parent)
    : QWidget(parent)
    , m_modifier(modifier)
    , m_intro(intro)
    , m_mode(mode)
    , m_presentsWelcome(presentsWelcome)
    , m_clock(clock)
    , m_stage(OpeningStageProperties::settled(intro.opening == GlassIntro::Opening::stage
                                                  ? LaunchPresentationPhase::background
                                                  : LaunchPresentationPhase::logo))
    , m_isMarkShown(intro.opening == GlassIntro::Opening::stage)
{
    setObjectName(QStringLiteral("glassIntroSequence"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    AccessibilityHiding::setHidden(this, true);
    const LaunchWorkspacePresentation p = m_modifier->presentation();
    m_cover.set(p.coverOpacity());
    m_glass.set(p.frostedGlassOpacity());
    // A stage opening builds the mark in view, so the layer is opaque from the start. A mark
    // opening begins invisible at 0.86 of full size, and setMarkShown later brings both values to
    // 1.
    m_constructionOpacity.set(m_isMarkShown ? 1.0 : 0.0);
    m_constructionScale.set(m_isMarkShown ? 1.0 : 0.86);
    setAttribute(Qt::WA_TransparentForMouseEvents, p.isRevealed());
    connect(m_clock, &IntroClock::frame, this, &LaunchSequenceView::onFrame);
}

LaunchSequenceView::~LaunchSequenceView()
{
    // Disappearance cancels the sequence and ends a presented welcome as interrupted: the flag keeps its
    // value, and the waiting sequence resumes only to find itself cancelled.
    ++m_generation;
    if (m_isPresentingWelcome) {
        m_isPresentingWelcome = false;
        if (m_modifier)
            m_modifier->setWelcomePlaying(false);
    }
    if (m_clock)
        m_clock->requestFrames(this, false);
    // The QPointer to this view is not cleared yet at this point, but the generation has moved on,
    // so the waiter sees itself stale and runs to its end. Without this call its frame would stay
    // suspended for good.
    resumeWelcomeWaiter();
}

IntroEnvironment LaunchSequenceView::environment() const
{
    return m_modifier ? m_modifier->environment() : IntroEnvironment{};
}

// With the modifier gone the phase reads as complete, so the steps guarded by atOrBefore do
// nothing.
LaunchPresentationPhase LaunchSequenceView::phase() const
{
    return m_modifier ? m_modifier->phase() : LaunchPresentationPhase::complete;
}

void LaunchSequenceView::setPhase(LaunchPresentationPhase phase, bool animated)
{
    if (m_modifier)
        m_modifier->setPhase(phase, animated);
}

// Called by the modifier after it has stored the new phase, so presentation() already describes
// it. The cover and the glass move on different curves, and frames are asked for until the slower
// one is done.
void LaunchSequenceView::phaseChanged(bool animated)
{
    const LaunchWorkspacePresentation p = m_modifier->presentation();
    const double now = m_clock->now();
    if (animated) {
        m_cover.animate(p.coverOpacity(), now, IntroAnimation::easeInOut(0.35));
        m_glass.animate(p.frostedGlassOpacity(), now, IntroAnimation::spring(0.5, 1.0));
    } else {
        m_cover.set(p.coverOpacity());
        m_glass.set(p.frostedGlassOpacity());
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, p.isRevealed());
    animateUntil(std::max(m_cover.completionTime(), m_glass.completionTime()));
}

// The limit only grows, so a short animation cannot cut off a longer one: with frames wanted until
// 10.5, a call for 10.3 leaves 10.5 in place. The repaint is scheduled even without frames,
// because values set without animation also need one.
void LaunchSequenceView::animateUntil(double time)
{
    m_framesUntil = std::max(m_framesUntil, time);
    if (m_clock->now() < m_framesUntil)
        m_clock->requestFrames(this, true);
    update();
}

void LaunchSequenceView::onFrame()
{
    const double now = m_clock->now();
    if (m_modifier && m_modifier->skipButton())
        m_modifier->skipButton()->setFade(m_modifier->skipButtonFade(now));
    // The glass and the blur show the host as it is now; grab it here, outside any paint.
    if (needsHostGrab(now))
        refreshHostGrab();
    // This last frame still repaints, so the final values reach the screen. A button that has
    // faded out is hidden here, because updateSkipButton left it visible for its fade.
    if (now >= m_framesUntil) {
        m_clock->requestFrames(this, false);
        if (m_modifier && m_modifier->skipButton() && !m_modifier->isWelcomePlaying())
            m_modifier->skipButton()->hide();
    }
    update();
}

void LaunchSequenceView::start()
{
    if (m_started)
        return;
    m_started = true;
    // A QCoro task begins at once and runs to its first suspension inside this call. Dropping the
    // returned task does not stop it; that is left to the generation.
    runSequence(this, m_generation);
}

// Static, because a coroutine can outlive the view. The null test comes first, since the
// generation can be read only from a living view.
bool LaunchSequenceView::isStale(const QPointer<LaunchSequenceView> &view, quint64 generation)
{
    return !view || view->m_generation != generation;
}

QCoro::Task<> LaunchSequenceView::runSequence(QPointer<LaunchSequenceView> view, quint64 generation)
{
    if (view->m_hasCompleted)
        co_return;
    if (view->m_mode == LaunchSequenceMode::immediate) {
        view->setPhase(LaunchPresentationPhase::complete, true);
        // The view may go away or be skipped during this yield, so completion is reported only
        // after a stale test.
        co_await IntroYield{};
        if (isStale(view, generation))
            co_return;
        view->reportCompletion();
        co_return;
    }
    if (view->environment().reduceMotion) {
        auto reduced = runReducedMotionSequence(view, generation);
        co_await std::move(reduced);
    } else {
        auto full = runFullSequence(view, generation);
        co_await std::move(full);
    }
}

// Gives true only after reporting completion; false means the run was cancelled and the view must
// be left alone. With a mark opening the waits before the welcome add up to 0.15 + 0.45 + 0.9 =
// 1.5.
QCoro::Task<bool> LaunchSequenceView::runFullSequence(QPointer<LaunchSequenceView> view, quint64 generation)
{
    // Held apart from the view, which may be gone when a wait ends. For the same reason each wait
    // is followed by isStale before the view is used again.
    QPointer<IntroClock> clock = view->m_clock;
    // 1. The opening.
    if (view->m_intro.opening == GlassIntro::Opening::stage) {
        if (view->phase() == LaunchPresentationPhase::background)
            view->setPhase(LaunchPresentationPhase::construction);
        for (const OpeningTimeline::Step &step : OpeningTimeline::construction()) {
            // A delay comes before its own change and counts from the previous step: delays of 0.1
            // and 0.2 would put the second change at 0.3.
            auto wait = clock->sleep(step.delay);
            co_await std::move(wait);
            if (isStale(view, generation))
                co_return false;
            view->applyStage(step.change, step.animation);
        }
        if (int(view->phase()) < int(LaunchPresentationPhase::logo))
            view->setPhase(LaunchPresentationPhase::logo);
    } else {
        // The modifier starts a mark opening at logo already, so this usually changes nothing and
        // just guards against an earlier phase.
        if (int(view->phase()) < int(LaunchPresentationPhase::logo))
            view->setPhase(LaunchPresentationPhase::logo, false);
        auto first = clock->sleep(0.15);
        co_await std::move(first);
        if (isStale(view, generation))
            co_return false;
        view->setMarkShown(true, IntroAnimation::spring(0.55, 1.0));
        auto second = clock->sleep(0.45);
        co_await std::move(second);
        if (isStale(view, generation))
            co_return false;
    }
    // 2. A moment on the finished mark.
    auto pause = clock->sleep(0.9);
    co_await std::move(pause);
    if (isStale(view, generation))
        co_return false;
    // 3. The welcome, if this run presents it.
    auto welcome = presentWelcomeIfNeeded(view, generation);
    // False means the run was skipped or the view destroyed while the welcome was up.
    if (!co_await std::move(welcome))
        co_return false;
    // 4. Settling: the chrome returns.
    if (atOrBefore(view->phase(), LaunchPresentationPhase::logo))
        view->setPhase(LaunchPresentationPhase::settling);
    auto settle = clock->sleep(0.22);
    co_await std::move(settle);
    if (isStale(view, generation))
        co_return false;
    // 5. The glass clears and the mark dissolves.
    if (atOrBefore(view->phase(), LaunchPresentationPhase::settling))
        view->setPhase(LaunchPresentationPhase::handoffApproach);
    // The length of the curve and the duration are the same 0.62; the second one sets the time
    // limit of the wait.
    auto dissolve = animateStageUntilSettled(view, IntroAnimation::timingCurve(0.3, 0, 0.15, 1, 0.62), 0.62);
    co_await std::move(dissolve);
    if (isStale(view, generation))
        co_return false;
    // 6. Hand-off.
    if (atOrBefore(view->phase(), LaunchPresentationPhase::handoffApproach))
        view->setPhase(LaunchPresentationPhase::handoff);
    auto handoff = clock->sleep(0.12);
    co_await std::move(handoff);
    if (isStale(view, generation))
        co_return false;
    // 7. Done.
    view->settleAtCompletePhase();
    // Comes after the phase is settled, because the modifier removes the overlay in this call and
    // the host must already be fully visible. The view is still alive afterwards, as it is deleted
    // later from the event loop.
    view->reportCompletion();
    co_return true;
}

// There is no opening here: the run stays at background, with the host faded out and blurred,
// until the welcome is over, and then goes straight to handoff.
QCoro::Task<bool> LaunchSequenceView::runReducedMotionSequence(QPointer<LaunchSequenceView> view,
                                                               quint64 generation)
{
    QPointer<IntroClock> clock = view->m_clock;
    auto welcome = presentWelcomeIfNeeded(view, generation);
    if (!co_await std::move(welcome))
        co_return false;
    if (atOrBefore(view->phase(), LaunchPresentationPhase::handoffApproach))
        view->setPhase(LaunchPresentationPhase::handoff);
    // As long as the 0.14 ease the modifier uses for an animated phase change under reduced
    // motion, so the host has arrived when the run completes.
    auto wait = clock->sleep(0.14);
    co_await std::move(wait);
    if (isStale(view, generation))
        co_return false;
    view->settleAtCompletePhase();
    view->reportCompletion();
    co_return true;
}

// Answers whether the run may go on: at once with true if there is no welcome, otherwise after the
// welcome has ended and the run has proved not to be cancelled.
QCoro::Task<bool> LaunchSequenceView::presentWelcomeIfNeeded(QPointer<LaunchSequenceView> view,
                                                             quint64 generation)
{
    if (isStale(view, generation))
        co_return false;
    if (!view->m_presentsWelcome)
        co_return true;
    const WelcomeWait wait{view.data()};
    co_await wait;
    co_return !isStale(view, generation);
}

QCoro::Task<> LaunchSequenceView::animateStageUntilSettled(QPointer<LaunchSequenceView> view,
                                                           IntroAnimation animation, double duration)
{
    IntroClock *clock = view->m_clock;
    auto resumption = std::make_shared<Resumption>();
    // Applied before the completion time is read, so that the time belongs to this dissolve.
    view->applyStage([](OpeningStageProperties &p) { p.dissolvesMark = true; }, animation);
    // The display reports when the dissolve is logically complete; a time limit covers a display that
    // never does.
    const double completion = std::max(clock->now(), view->m_stage.dissolveCompletionTime());
    // Both callbacks are tied to the clock and not to the view, so the coroutine is resumed and
    // can end even if the view has gone.
    clock->callAt(
        completion, clock, [resumption] { resumption->resume(); }, true);
    // With a duration of 0.62 the limit falls 1.12 after the start. If the first callback has
    // already resumed the waiter, this one has no effect.
    clock->callAt(clock->now() + duration + 0.5, clock, [resumption] { resumption->resume(); });
    const Resumption::Wait wait{resumption};
    co_await wait;
}

void LaunchSequenceView::applyStage(const std::function<void(OpeningStageProperties &)> &change,
                                    const IntroAnimation &animation)
{
    // The change works on a copy of the current properties, so it needs to set only what it
    // alters.
    OpeningStageProperties next = m_stage.properties();
    change(next);
    m_stage.apply(next, animation, m_clock->now());
    animateUntil(m_stage.completionTime());
}

void LaunchSequenceView::setMarkShown(bool shown, const IntroAnimation &animation)
{
    m_isMarkShown = shown;
    const double now = m_clock->now();
    // While the welcome is up the mark stays invisible, but m_isMarkShown remembers the wish and
    // setPresentingWelcome acts on it when the welcome ends.
    m_constructionOpacity.animate(m_isPresentingWelcome ? 0.0 : (shown ? 1.0 : 0.0), now, animation);
    m_constructionScale.animate(shown ? 1.0 : 0.86, now, animation);
    animateUntil(std::max(m_constructionOpacity.completionTime(), m_constructionScale.completionTime()));
}

void LaunchSequenceView::setPresentingWelcome(bool presenting)
{
    m_isPresentingWelcome = presenting;
    const double now = m_clock->now();
    // The mark fades against the welcome layer over the same 0.3, so the two cross-fade in both
    // directions.
    m_constructionOpacity.animate(presenting ? 0.0 : (m_isMarkShown ? 1.0 : 0.0), now,
                                  IntroAnimation::easeInOut(0.3));
    animateUntil(m_constructionOpacity.completionTime());
    if (presenting)
        showWelcomeLayer();
    if (m_modifier)
        m_modifier->setWelcomePlaying(presenting);
}

void LaunchSequenceView::showWelcomeLayer()
{
    if (m_welcome)
        return;
    const IntroEnvironment env = environment();
    // The welcome may call back after the view has gone, so the callback holds a guarded pointer
    // instead of a bare one.
    QPointer<LaunchSequenceView> self(this);
    m_welcome = new WelcomeView(
        WelcomeContent(m_intro), env.reduceMotion, env.reduceTransparency, m_clock,
        [self] {
            if (self)
                self->finishWelcome(WelcomeOutcome::finished);
        },
        this);
    m_welcome->setGeometry(rect());
    // Puts the layer at zero without animation first, so the fade to 1 has a definite start and no
    // opaque frame shows before it.
    m_welcome->fadeLayer(0, IntroAnimation::none());
    m_welcome->fadeLayer(1, IntroAnimation::easeInOut(0.3));
    m_welcome->show();
    m_welcome->raise();
    // The welcome speaks to assistive technology; the rest of the overlay stays silent.
    AccessibilityHiding::setHidden(this, false);
}

void LaunchSequenceView::removeWelcomeLayer(bool fades)
{
    AccessibilityHiding::setHidden(this, true);
    // The member is cleared at once, although a fading layer lives on as a child: from here on it
    // is no longer resized, and showWelcomeLayer could create a new one.
    QPointer<WelcomeView> welcome = std::exchange(m_welcome, {});
    if (!welcome)
        return;
    if (!fades) {
        delete welcome.data();
        return;
    }
    // During the fade clicks pass through the layer to the overlay, so its controls cannot end the
    // welcome a second time.
    welcome->setAttribute(Qt::WA_TransparentForMouseEvents);
    welcome->fadeLayer(0, IntroAnimation::easeInOut(0.3));
    m_clock->callAt(m_clock->now() + 0.3, welcome, [welcome] { welcome->deleteLater(); });
}

void LaunchSequenceView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_welcome)
        m_welcome->setGeometry(rect());
}

// The first caller wins, since the flag is cleared below and later calls return at once. The
// waiter is resumed by a timer bound to this view; if the view is destroyed first the timer lapses
// and the destructor resumes the waiter.
void LaunchSequenceView::finishWelcome(WelcomeOutcome outcome)
{
    if (!m_isPresentingWelcome)
        return;
    // Both finishing and skipping count as having seen the welcome, so firstLaunchOnly will not
    // present it automatically again.
    if (outcome != WelcomeOutcome::interrupted)
        m_intro.storage.setHasSeenWelcome(true);
    setPresentingWelcome(false);
    removeWelcomeLayer(outcome == WelcomeOutcome::finished);
    // The waiter resumes on the next turn, after whoever ended the welcome has settled the state.
    QTimer::singleShot(0, this, [this] { resumeWelcomeWaiter(); });
}

// Reached from the timer and from the destructor; taking the handle out first means the coroutine
// is resumed by just one of them.
void LaunchSequenceView::resumeWelcomeWaiter()
{
    if (auto handle = std::exchange(m_welcomeContinuation, {}))
        handle.resume();
}

// Jumps to the end without animation, for the regular finish and for a skip in mid-opening alike,
// so no half-played value is left behind.
void LaunchSequenceView::settleAtCompletePhase()
{
    setPhase(LaunchPresentationPhase::complete, false);
    m_stage.apply(OpeningStageProperties::settled(LaunchPresentationPhase::complete), IntroAnimation::none(),
                  m_clock->now());
    update();
}

void LaunchSequenceView::skipRequested()
{
    skipSequence();
}

void LaunchSequenceView::skipSequence()
{
    if (m_hasCompleted)
        return;
    // Ends the welcome while the old generation is still current. Its waiter wakes a turn later,
    // after the increment below, and therefore stops; resumed right here it would pass the stale
    // test and go on to settling.
    finishWelcome(WelcomeOutcome::skipped);
    ++m_generation;
    settleAtCompletePhase();
    reportCompletion();
}

void LaunchSequenceView::reportCompletion()
{
    if (m_hasCompleted)
        return;
    // Set before the modifier is told, so a call that comes back here during the teardown cannot
    // complete the run twice.
    m_hasCompleted = true;
    if (m_modifier)
        m_modifier->complete();
}

void LaunchSequenceView::mousePressEvent(QMouseEvent *event)
{
    // Catches clicks over the host until it is revealed.
    event->accept();
}

// Rendering the host is costly, so it happens only while the picture is used: for frosted glass,
// which reduced transparency replaces by a flat fill, or for a blur above the same 0.01 that
// paintEvent tests.
bool LaunchSequenceView::needsHostGrab(double now) const
{
    if (!m_modifier)
        return false;
    const IntroEnvironment env = environment();
    const bool glass = !env.reduceMotion && !env.reduceTransparency &&
                       phase() != LaunchPresentationPhase::complete && m_glass.value(now) > 0.0;
    return glass || m_modifier->hostBlur(now) > 0.01;
}

void LaunchSequenceView::refreshHostGrab()
{
    QWidget *host = parentWidget();
    if (!host)
        return;
    const qreal ratio = devicePixelRatioF();
    // The image is sized in device pixels: a host of 800 by 600 at ratio 2 gives 1600 by 1200.
    QImage grab(QSize(int(host->width() * ratio), int(host->height() * ratio)),
                QImage::Format_ARGB32_Premultiplied);
    grab.setDevicePixelRatio(ratio);
    // DrawChildren leaves out the host's own background, so the window colour is laid down first;
    // otherwise gaps between the children would stay uninitialised.
    grab.fill(host->palette().color(QPalette::Window));
    // The overlay paints nothing into its own grab of the host.
    m_grabbing = true;
    host->render(&grab, QPoint(), QRegion(), QWidget::DrawChildren);
    m_grabbing = false;
    m_hostGrab = grab;
    // The frosted copy came from the previous grab; emptying it makes the next paint build a new
    // one.
    m_frostedGrab = QImage();
}

void LaunchSequenceView::paintFrostedGlass(QPainter &painter, double opacity, const QColor &background)
{
    if (m_frostedGrab.isNull() && !m_hostGrab.isNull()) {
        // A grab of 1600 by 1200 becomes 400 by 300. The lower bound of 1 keeps a very narrow host
        // from giving an empty image.
        QImage small = m_hostGrab.scaled(std::max(1, m_hostGrab.width() / frostedReduction),
                                         std::max(1, m_hostGrab.height() / frostedReduction),
                                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // With a ratio of 1 the painter below works in image pixels, so filling small.rect()
        // covers exactly the whole image.
        small.setDevicePixelRatio(1.0);
        // The radius is converted to pixels of the small image: 16 at ratio 2 is 32 device pixels,
        // and a quarter of that is 8.
        BoxBlur::blur(small, frostedBlur * m_hostGrab.devicePixelRatio() / frostedReduction,
                      BoxBlur::Edges::extend);
        QPainter tint(&small);
        QColor wash = background;
        wash.setAlphaF(float(frostedTint));
        tint.fillRect(small.rect(), wash);
        tint.end();
        m_frostedGrab = small;
    }
    painter.save();
    // Opacity is applied while drawing and not stored in the image, so one frosted copy serves any
    // step of a fade.
    painter.setOpacity(opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_frostedGrab.isNull())
        painter.fillRect(rect(), background);
    else
        painter.drawImage(QRectF(rect()), m_frostedGrab);
    painter.restore();
}

// Paints from the bottom up: blurred host, background wash, cover, glass, mark. Nothing is painted
// where all of these are transparent, so the live host below shows through.
void LaunchSequenceView::paintEvent(QPaintEvent *)
{
    if (m_grabbing || !m_modifier)
        return;
    const double now = m_clock->now();
    const IntroEnvironment env = environment();
    const QColor background = m_intro.background.resolved(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The host's own fade and blur over the background behind it.
    const double hostBlur = m_modifier->hostBlur(now);
    const double hostOpacity = m_modifier->hostOpacity(now);
    const double glass = env.reduceMotion ? 0.0 : m_glass.value(now);
    // Under reduced motion only the host's own fade and blur are painted; the cover, the glass and
    // the mark belong to the full opening.
    const bool runningStage = !env.reduceMotion && phase() != LaunchPresentationPhase::complete;
    if (hostBlur > 0.01 && !m_hostGrab.isNull()) {
        // The copy shares its pixels until the blur writes to it, so the grab itself stays sharp
        // for the next frame and for the frosted glass.
        QImage blurred = m_hostGrab;
        BoxBlur::blur(blurred, 0.5 * hostBlur * blurred.devicePixelRatio(), BoxBlur::Edges::extend);
        painter.drawImage(QRectF(rect()), blurred);
    }
    if (hostOpacity < 1.0) {
        painter.save();
        // The host below cannot be made transparent from here, so the background is laid over it
        // with the remaining share: a host opacity of 0.25 means a wash of 0.75.
        painter.setOpacity(1.0 - hostOpacity);
        painter.fillRect(rect(), background);
        painter.restore();
    }
    if (!runningStage)
        return;

    // Cover, glass and construction.
    const double cover = m_cover.value(now);
    if (cover > 0.0) {
        painter.save();
        painter.setOpacity(cover);
        painter.fillRect(rect(), background);
        painter.restore();
    }
    if (glass > 0.0) {
        // Reduced transparency keeps the timing of the glass but fills it with the plain
        // background, so the host does not shimmer through at full strength.
        if (env.reduceTransparency) {
            painter.save();
            painter.setOpacity(glass);
            painter.fillRect(rect(), background);
            painter.restore();
        } else {
            paintFrostedGlass(painter, glass, background);
        }
    }
    const double construction = m_constructionOpacity.value(now);
    if (construction > 0.0) {
        const double scale = m_constructionScale.value(now);
        const QPointF centre = QRectF(rect()).center();
        painter.save();
        // Moving the centre to the origin and back makes the scale act around the middle: at 0.86
        // and a width of 800, the left edge lands at 400 - 344 = 56.
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.translate(-centre);
        PaintLayer::group(painter, QRectF(rect()), construction, 0.0, [&](QPainter &p) {
            OpeningStage::paint(p, m_stage.frame(now), QSizeF(size()), m_intro.mark,
                                m_intro.tint.resolved(palette()), Qt::white, env);
        });
        painter.restore();
    }
}

} // namespace GlassIntroKit

#include "moc_LaunchSequenceView.cpp"
