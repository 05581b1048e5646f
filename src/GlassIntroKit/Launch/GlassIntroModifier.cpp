/*
 * Drives one intro at a time over a root widget. Show events on the root, or a change of the
 * on-demand property, lead to start, which creates the overlay, the skip button and the Escape
 * shortcut; the overlay then calls back through setPhase, setWelcomePlaying and complete. A run
 * ends in endRun, reached from complete when it finishes and from abandon when the root is hidden
 * or the modifier destroyed. Whether m_run holds a value decides how the host, the bars and the
 * accessibility marks are set, so it changes before they are updated.
 */
#include "GlassIntroKit/Launch/GlassIntroModifier.h"

#include "GlassIntroKit/Launch/AccessibilityHiding.h"
#include "GlassIntroKit/Launch/IntroSkipButton.h"
#include "GlassIntroKit/Launch/LaunchSequenceView.h"
#include "GlassIntroKit/Logging.h"
#include "GlassIntroKit/Motion/RealIntroClock.h"

#include <QEvent>
#include <QMenuBar>
#include <QMetaProperty>
#include <QShortcut>
#include <QToolBar>
#include <QWidget>

namespace GlassIntroKit {

namespace {

// A missing object or property gives an invalid QMetaProperty. Reading that yields an invalid
// variant, which counts as false, and writing it does nothing, so the two accessors below need no
// check for the property.
QMetaProperty presentedProperty(const QObject *object)
{
    if (!object)
        return {};
    const int index = object->metaObject()->indexOfProperty("presented");
    return index >= 0 ? object->metaObject()->property(index) : QMetaProperty();
}

} // namespace

// The root becomes the parent and must not be null. A clock made here belongs to the modifier,
// while an injected clock or process state stays the caller's and has to outlive it.
GlassIntroModifier::GlassIntroModifier(QWidget *root, GlassIntro intro, QObject *isPresented,
                                       const GlassIntroOptions &options)
    : QObject(root)
    , m_root(root)
    , m_intro(std::move(intro))
    , m_isPresented(isPresented)
    , m_clock(options.clock ? options.clock : new RealIntroClock(this))
    , m_environment(options.environment)
    , m_processState(options.processState ? options.processState : &LaunchProcessState::shared())
{
    setObjectName(QStringLiteral("glassIntroModifier"));
    root->installEventFilter(this);
    if (isPresented) {
        const QMetaProperty property = presentedProperty(isPresented);
        // The notify signal is known only at run time, so the connection is made by method index
        // instead of by member pointer.
        const int slot = metaObject()->indexOfSlot("presentedValueChanged()");
        if (property.hasNotifySignal())
            QMetaObject::connect(isPresented, property.notifySignalIndex(), this, slot);
        else
            qCWarning(lcIntro) << "the on-demand object has no notifying \"presented\" property";
    }
    // A root that is already on screen has had its Show event, so the filter would not see one.
    if (root->isVisible())
        appear();
}

GlassIntroModifier::~GlassIntroModifier()
{
    abandon();
}

// The overlay reads the settings from here at each paint, so a repaint is enough for it; the
// button keeps its own copy and has to be told. The host's opacity and blur targets follow at the
// next setPhase.
void GlassIntroModifier::setEnvironment(const IntroEnvironment &environment)
{
    m_environment = environment;
    if (m_skipButton)
        m_skipButton->setReducesTransparency(environment.reduceTransparency);
    if (m_view)
        m_view->update();
}

LaunchWorkspacePresentation GlassIntroModifier::presentation() const
{
    return LaunchWorkspacePresentation{m_phase, m_environment.reduceMotion, m_environment.reduceTransparency};
}

bool GlassIntroModifier::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_root) {
        switch (event->type()) {
        case QEvent::Show:
            appear();
            break;
        case QEvent::Hide:
            // A minimised window hides spontaneously and comes back; a closed one is gone.
            if (!event->spontaneous()) {
                // Clearing the flag lets the next Show count as a new appearance, which matters to
                // an on-demand host whose property is raised again.
                m_appeared = false;
                abandon();
            }
            break;
        case QEvent::Resize:
            layoutOverlay();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void GlassIntroModifier::appear()
{
    if (m_appeared)
        return;
    m_appeared = true;
    if (!m_isPresented) {
        // One modifier makes one automatic attempt. After an abandoned run m_runCount is 1, so
        // showing the root again starts nothing here, although the process state is back at ready
        // for another modifier that shares it.
        if (m_runCount == 0)
            startAutomaticRun();
    } else {
        // The property may have turned true before the root appeared, when the slot ignored it, so
        // its value is read again now.
        presentedValueChanged();
    }
}

bool GlassIntroModifier::presentedValue() const
{
    return m_isPresented && presentedProperty(m_isPresented).read(m_isPresented).toBool();
}

void GlassIntroModifier::setPresentedValue(bool value)
{
    if (m_isPresented)
        presentedProperty(m_isPresented).write(m_isPresented, value);
}

// Changes to false, including the one written at the end of a run, and changes during a run are
// ignored. The stored flag is not consulted here: with firstLaunchOnly an on-demand run presents
// the welcome even if it was seen before.
void GlassIntroModifier::presentedValueChanged()
{
    if (!m_appeared || !presentedValue() || m_run)
        return;
    start(LaunchSequenceMode::full,
          m_intro.welcome != GlassIntro::WelcomeSchedule::never && !m_intro.pages.isEmpty());
}

void GlassIntroModifier::startAutomaticRun()
{
    bool presentsWelcome = false;
    if (!m_intro.pages.isEmpty()) {
        switch (m_intro.welcome) {
        case GlassIntro::WelcomeSchedule::firstLaunchOnly:
            presentsWelcome = !m_intro.storage.hasSeenWelcome();
            break;
        case GlassIntro::WelcomeSchedule::everyLaunch:
            presentsWelcome = true;
            break;
        case GlassIntro::WelcomeSchedule::never:
            break;
        }
    }
    // With firstLaunchOnly, a welcome already seen and playsLaunchAnimation off, both operands are
    // false: the status goes from ready straight to completed and no later root sharing it gets an
    // automatic run either.
    const bool runs = presentsWelcome || m_intro.playsLaunchAnimation;
    if (m_processState->status == LaunchProcessState::Status::ready) {
        if (runs) {
            // The claim is made before start, because abandon gives the status back only if it
            // finds presenting.
            m_processState->status = LaunchProcessState::Status::presenting;
            start(LaunchSequenceMode::full, presentsWelcome);
            return;
        }
        m_processState->status = LaunchProcessState::Status::completed;
    }
    ++m_runCount;
}

// The order matters. m_run is set first, since setPhase uses it to choose the host's look; the
// phase comes next, since the overlay's constructor takes its first cover and glass values from
// presentation().
void GlassIntroModifier::start(LaunchSequenceMode mode, bool presentsWelcome)
{
    ++m_runCount;
    // Opening on the mark skips background and construction, so the host is opaque under the glass
    // from the first frame. Reduced motion starts at background whichever opening is configured.
    const bool onMark = mode == LaunchSequenceMode::full && m_intro.opening == GlassIntro::Opening::mark &&
                        !m_environment.reduceMotion;
    m_run = Run{m_runCount, mode, presentsWelcome};
    m_isWelcomePlaying = false;
    setPhase(onMark ? LaunchPresentationPhase::logo : LaunchPresentationPhase::background, false);

    m_view = new LaunchSequenceView(this, m_intro, mode, presentsWelcome, m_clock, m_root);
    m_skipButton = new IntroSkipButton(m_intro.skipButton, m_root);
    m_skipButton->setReducesTransparency(m_environment.reduceTransparency);
    connect(m_skipButton, &QPushButton::clicked, this, &GlassIntroModifier::requestSkip);
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_root, nullptr, nullptr, Qt::WindowShortcut);
    connect(m_escape, &QShortcut::activated, this, &GlassIntroModifier::requestSkip);
    layoutOverlay();
    m_view->show();
    m_view->raise();
    updateSkipButton(false);
    updateChrome();
    updateAccessibility();
    // Listeners hear of the run before the sequence starts, because the overlay's start runs the
    // sequence up to its first wait before it returns.
    Q_EMIT runStarted();
    m_view->start();
}

// Escape reaches this during the opening too, while the button is offered only during the welcome.
// Without a live run the counter stays as it is.
void GlassIntroModifier::requestSkip()
{
    if (!m_run || !m_view)
        return;
    ++m_skipRequest;
    m_view->skipRequested();
}

// During a run the host's targets come from the phase: background under reduced motion gives
// opacity 0.0 and blur 4.0, logo gives 1.0 and 0.0. Without a run they are 1.0 and 0.0, which is
// how endRun restores the host. Repeating the current phase applies the targets again but emits no
// signal.
void GlassIntroModifier::setPhase(LaunchPresentationPhase phase, bool animated)
{
    const bool changed = phase != m_phase;
    m_phase = phase;
    const LaunchWorkspacePresentation p = presentation();
    const bool running = m_run.has_value();
    const double opacity = running ? p.hostOpacity() : 1.0;
    const double blur = running ? p.hostBlur() : 0.0;
    const double now = m_clock->now();
    if (animated) {
        const IntroAnimation animation =
            m_environment.reduceMotion ? IntroAnimation::easeOut(0.14) : IntroAnimation::spring(0.55, 1.0);
        m_hostOpacity.animate(opacity, now, animation);
        m_hostBlur.animate(blur, now, animation);
    } else {
        m_hostOpacity.set(opacity);
        m_hostBlur.set(blur);
    }
    if (m_view) {
        m_view->phaseChanged(animated);
        // The overlay paints both values, so it needs frames until the later of the two animations
        // ends.
        m_view->animateUntil(std::max(m_hostOpacity.completionTime(), m_hostBlur.completionTime()));
    }
    updateChrome();
    updateAccessibility();
    if (changed)
        Q_EMIT phaseChanged(phase);
}

void GlassIntroModifier::setWelcomePlaying(bool playing)
{
    m_isWelcomePlaying = playing;
    updateSkipButton(true);
    updateAccessibility();
}

void GlassIntroModifier::updateSkipButton(bool animated)
{
    if (!m_skipButton)
        return;
    // When the offer ends, the fade still reads 1.0 at this moment, so the button stays visible
    // but disabled; the overlay hides it on its last frame. When the offer begins, the button is
    // visible at once with a fade of 0.0.
    const bool shown = m_run && m_isWelcomePlaying && m_intro.showsSkipButton;
    const double now = m_clock->now();
    if (animated)
        m_skipFade.animate(shown ? 1.0 : 0.0, now, IntroAnimation::easeInOut(0.3));
    else
        m_skipFade.set(shown ? 1.0 : 0.0);
    // The button takes clicks only while it is offered; its fade-out is painted by the overlay's frames.
    m_skipButton->setVisible(shown || m_skipFade.value(now) > 0.0);
    m_skipButton->setEnabled(shown);
    m_skipButton->setFade(m_skipFade.value(now));
    m_skipButton->raise();
    if (m_view)
        m_view->animateUntil(m_skipFade.completionTime());
}

void GlassIntroModifier::complete()
{
    if (!m_isPresented)
        m_processState->status = LaunchProcessState::Status::completed;
    // The run is closed before the property is written, so a host that answers the change by
    // raising the property again finds no run in its way.
    endRun();
    if (m_isPresented)
        setPresentedValue(false);
    Q_EMIT completed();
}

// An automatic run cut short returns its claim, presenting to ready, so it does not use up the
// process's single intro. No completed signal is emitted.
void GlassIntroModifier::abandon()
{
    if (!m_run)
        return;
    if (!m_isPresented && m_run->mode == LaunchSequenceMode::full &&
        m_processState->status == LaunchProcessState::Status::presenting)
        m_processState->status = LaunchProcessState::Status::ready;
    endRun();
    if (m_isPresented)
        setPresentedValue(false);
}

void GlassIntroModifier::endRun()
{
    // Emptied first, so that setPhase and the two updates below see no run and give back the host,
    // the bars and the accessibility marks.
    m_run.reset();
    m_isWelcomePlaying = false;
    setPhase(LaunchPresentationPhase::complete, false);
    if (m_view) {
        // The overlay may be reporting from inside its own sequence: let it unwind first.
        m_view->hide();
        m_view->deleteLater();
        m_view = nullptr;
    }
    if (m_skipButton) {
        m_skipButton->hide();
        m_skipButton->deleteLater();
        m_skipButton = nullptr;
    }
    delete m_escape;
    // The next run must start with an invisible button, not with the remainder of this fade.
    m_skipFade.set(0.0);
    updateChrome();
    updateAccessibility();
}

// Safe to repeat: a filled m_hiddenBars means the bars are already hidden, an empty one that there
// is nothing to bring back. A bar destroyed meanwhile reads as null and is skipped.
void GlassIntroModifier::updateChrome()
{
    if (!m_root)
        return;
    const bool hidden = m_run && presentation().windowChromeHidden();
    if (hidden && m_hiddenBars.isEmpty()) {
        QWidget *window = m_root->window();
        QList<QWidget *> bars;
        for (QMenuBar *bar : window->findChildren<QMenuBar *>())
            bars.append(bar);
        for (QToolBar *bar : window->findChildren<QToolBar *>())
            bars.append(bar);
        for (QWidget *bar : bars) {
            // Only bars the host shows are hidden, and only those come back.
            if (bar->isHidden() || bar->window() != window)
                continue;
            bar->hide();
            m_hiddenBars.append(bar);
        }
    } else if (!hidden && !m_hiddenBars.isEmpty()) {
        // The list is emptied before the first bar is shown, so a nested call caused by showing
        // one finds nothing left to restore.
        const QList<QPointer<QWidget>> bars = std::exchange(m_hiddenBars, {});
        for (const QPointer<QWidget> &bar : bars) {
            if (bar)
                bar->show();
        }
    }
}

void GlassIntroModifier::updateAccessibility()
{
    if (!m_root)
        return;
    // While the welcome is up the host stays behind it, whatever the phase says: a screen reader must not
    // walk the invisible host.
    const bool hidden = m_run && (presentation().hostHiddenFromAccessibility() || m_isWelcomePlaying);
    if (hidden && m_hiddenFromAccessibility.isEmpty()) {
        // Marking the direct children is enough, because isHidden looks upwards from any widget
        // inside them. Under reduced motion the marking happens when the welcome begins, with the
        // overlay and button already among the children, so both must be left out or the welcome
        // would fall silent.
        for (QObject *child : m_root->children()) {
            auto *widget = qobject_cast<QWidget *>(child);
            if (!widget || widget == m_view || widget == m_skipButton)
                continue;
            AccessibilityHiding::setHidden(widget, true);
            m_hiddenFromAccessibility.append(widget);
        }
    } else if (!hidden) {
        const QList<QPointer<QWidget>> widgets = std::exchange(m_hiddenFromAccessibility, {});
        for (const QPointer<QWidget> &widget : widgets) {
            if (widget)
                AccessibilityHiding::setHidden(widget, false);
        }
    }
}

// Both widgets are children of the root, so its own coordinates apply. The button keeps 16 from
// the right and top edges: a root 800 wide and a button 72 wide give x = 712.
void GlassIntroModifier::layoutOverlay()
{
    if (!m_root)
        return;
    if (m_view)
        m_view->setGeometry(m_root->rect());
    if (m_skipButton) {
        const QSize size = m_skipButton->size();
        m_skipButton->move(m_root->width() - 16 - size.width(), 16);
    }
}

// The result is a child of the root and is deleted with it, so the caller neither deletes it nor
// keeps it longer than the root.
GlassIntroModifier *glassIntro(QWidget *root, const GlassIntro &intro, const GlassIntroOptions &options)
{
    return new GlassIntroModifier(root, intro, nullptr, options);
}

GlassIntroModifier *glassIntro(QWidget *root, const GlassIntro &intro, QObject *isPresented,
                               const GlassIntroOptions &options)
{
    return new GlassIntroModifier(root, intro, isPresented, options);
}

GlassIntroModifier *glassIntro(QWidget *root, const QString &appName, const GlassIntroMark &mark,
                               const QList<GlassIntroPage> &pages, const std::optional<QStringList> &finale)
{
    return new GlassIntroModifier(root, GlassIntro(appName, mark, pages, finale), nullptr, {});
}

} // namespace GlassIntroKit

#include "moc_GlassIntroModifier.cpp"
