#pragma once

#include "GlassIntroKit/API/GlassIntro.h"
#include "GlassIntroKit/Launch/IntroSkipButton.h"
#include "GlassIntroKit/Launch/LaunchPresentationPhase.h"
#include "GlassIntroKit/Launch/LaunchProcessState.h"
#include "GlassIntroKit/Launch/LaunchSequenceView.h"
#include "GlassIntroKit/Motion/AnimatedValue.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

class QShortcut;
class QWidget;

namespace GlassIntroKit {

class IntroClock;

// What a host may inject: the clock (a real one by default), the user's settings, and the process state
// that limits automatic runs (the process's shared one by default).
struct GlassIntroOptions {
    IntroClock *clock = nullptr;
    IntroEnvironment environment;
    LaunchProcessState *processState = nullptr;
};

// The intro installed on a host's root widget. It follows the root's appearance, decides whether to run
// (automatically once per process, or whenever the host's "presented" property turns true), lays one
// sequence overlay per run over the root, fades and blurs the host by the phase, hides the window's menu
// and tool bars while the opening covers it, offers Escape and the skip button, and resets after a run.
class GlassIntroModifier : public QObject {
    Q_OBJECT
public:
    struct Run {
        qint64 id;
        LaunchSequenceMode mode;
        bool presentsWelcome;
    };

    GlassIntroModifier(QWidget *root, GlassIntro intro, QObject *isPresented,
                       const GlassIntroOptions &options);
    ~GlassIntroModifier() override;

    const GlassIntro &intro() const { return m_intro; }
    IntroClock *clock() const { return m_clock; }
    IntroEnvironment environment() const { return m_environment; }
    void setEnvironment(const IntroEnvironment &environment);
    LaunchProcessState &processState() const { return *m_processState; }

    LaunchPresentationPhase phase() const { return m_phase; }
    const std::optional<Run> &run() const { return m_run; }
    bool isWelcomePlaying() const { return m_isWelcomePlaying; }
    qint64 runCount() const { return m_runCount; }
    qint64 skipRequest() const { return m_skipRequest; }
    LaunchSequenceView *sequenceView() const { return m_view; }
    IntroSkipButton *skipButton() const { return m_skipButton; }
    LaunchWorkspacePresentation presentation() const;

    // The host's look at a clock time: its opacity and blur radius (points), which the overlay paints.
    double hostOpacity(double now) const { return m_hostOpacity.value(now); }
    double hostBlur(double now) const { return m_hostBlur.value(now); }
    double skipButtonFade(double now) const { return m_skipFade.value(now); }

    // Raises the skip counter: the running sequence ends at once.
    void requestSkip();

    // Called by the sequence overlay.
    void setPhase(LaunchPresentationPhase phase, bool animated);
    void setWelcomePlaying(bool playing);
    void complete();

Q_SIGNALS:
    void phaseChanged(GlassIntroKit::LaunchPresentationPhase phase);
    void runStarted();
    void completed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void presentedValueChanged();

private:
    void appear();
    void startAutomaticRun();
    void start(LaunchSequenceMode mode, bool presentsWelcome);
    void abandon();
    void endRun();
    void updateChrome();
    void updateAccessibility();
    void updateSkipButton(bool animated);
    void layoutOverlay();
    bool presentedValue() const;
    void setPresentedValue(bool value);

    QPointer<QWidget> m_root;
    GlassIntro m_intro;
    QPointer<QObject> m_isPresented;
    IntroClock *m_clock;
    IntroEnvironment m_environment;
    LaunchProcessState *m_processState;

    std::optional<Run> m_run;
    LaunchPresentationPhase m_phase = LaunchPresentationPhase::complete;
    qint64 m_runCount = 0;
    qint64 m_skipRequest = 0;
    bool m_isWelcomePlaying = false;
    bool m_appeared = false;

    AnimatedValue m_hostOpacity{1.0};
    AnimatedValue m_hostBlur{0.0};
    AnimatedValue m_skipFade{0.0};

    QPointer<LaunchSequenceView> m_view;
    QPointer<IntroSkipButton> m_skipButton;
    QPointer<QShortcut> m_escape;
    QList<QPointer<QWidget>> m_hiddenBars;
    QList<QPointer<QWidget>> m_hiddenFromAccessibility;
};

// Automatic mode: the intro runs on the root's first appearance when the schedule, the stored flag and
// the configuration call for it, at most once per process.
GlassIntroModifier *glassIntro(QWidget *root, const GlassIntro &intro, const GlassIntroOptions &options = {});
// On-demand mode: a run starts whenever the object's "presented" property becomes true; the kit sets it
// back to false when the run ends.
GlassIntroModifier *glassIntro(QWidget *root, const GlassIntro &intro, QObject *isPresented,
                               const GlassIntroOptions &options = {});
// Automatic mode with a configuration of these values and the defaults for everything else.
GlassIntroModifier *glassIntro(QWidget *root, const QString &appName, const GlassIntroMark &mark,
                               const QList<GlassIntroPage> &pages,
                               const std::optional<QStringList> &finale = std::nullopt);

} // namespace GlassIntroKit
