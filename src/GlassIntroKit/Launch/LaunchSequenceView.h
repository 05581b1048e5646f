#pragma once

#include "GlassIntroKit/API/GlassIntro.h"
#include "GlassIntroKit/Launch/LaunchPresentationPhase.h"
#include "GlassIntroKit/Launch/OpeningStage.h"
#include "GlassIntroKit/Motion/AnimatedValue.h"
#include "GlassIntroKit/Motion/IntroClock.h"
#include "GlassIntroKit/Welcome/WelcomeView.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <coroutine>

namespace GlassIntroKit {

class GlassIntroModifier;

// The overlay of one run: the host's fade and blur, the opaque cover, the frosted glass and the opening
// construction, driven by one asynchronous sequence that advances the phase and reports completion once.
class LaunchSequenceView : public QWidget {
    Q_OBJECT
public:
    enum class WelcomeOutcome { finished, skipped, interrupted };

    LaunchSequenceView(GlassIntroModifier *modifier, const GlassIntro &intro, LaunchSequenceMode mode,
                       bool presentsWelcome, IntroClock *clock, QWidget *parent);
    ~LaunchSequenceView() override;

    // Starts the sequence task (once; later calls do nothing).
    void start();
    // One skip request of the modifier.
    void skipRequested();
    // Ends a presented welcome; the sequence continues (finished) or has been skipped.
    void finishWelcome(WelcomeOutcome outcome);

    bool hasCompleted() const { return m_hasCompleted; }
    bool isPresentingWelcome() const { return m_isPresentingWelcome; }
    bool isMarkShown() const { return m_isMarkShown; }
    const OpeningStageProperties &stage() const { return m_stage.properties(); }
    OpeningStageFrame stageFrame() const { return m_stage.frame(m_clock->now()); }
    quint64 sequenceGeneration() const { return m_generation; }
    double coverOpacity() const { return m_cover.value(m_clock->now()); }
    double glassOpacity() const { return m_glass.value(m_clock->now()); }
    double constructionOpacity() const { return m_constructionOpacity.value(m_clock->now()); }
    // The welcome layer while it is presented (and while it fades out after finishing).
    WelcomeView *welcomeView() const { return m_welcome.data(); }

    // Follows a phase change of the modifier (animated or not) with the cover and the glass.
    void phaseChanged(bool animated);
    // Keeps frames coming until the given clock time.
    void animateUntil(double time);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    struct WelcomeWait;
    struct Resumption;

    static QCoro::Task<> runSequence(QPointer<LaunchSequenceView> view, quint64 generation);
    static QCoro::Task<bool> runFullSequence(QPointer<LaunchSequenceView> view, quint64 generation);
    static QCoro::Task<bool> runReducedMotionSequence(QPointer<LaunchSequenceView> view, quint64 generation);
    static QCoro::Task<bool> presentWelcomeIfNeeded(QPointer<LaunchSequenceView> view, quint64 generation);
    static QCoro::Task<> animateStageUntilSettled(QPointer<LaunchSequenceView> view, IntroAnimation animation,
                                                  double duration);
    static bool isStale(const QPointer<LaunchSequenceView> &view, quint64 generation);

    LaunchPresentationPhase phase() const;
    void setPhase(LaunchPresentationPhase phase, bool animated = true);
    void applyStage(const std::function<void(OpeningStageProperties &)> &change,
                    const IntroAnimation &animation);
    void setMarkShown(bool shown, const IntroAnimation &animation);
    void setPresentingWelcome(bool presenting);
    void showWelcomeLayer();
    void removeWelcomeLayer(bool fades);
    void settleAtCompletePhase();
    void skipSequence();
    void reportCompletion();
    void resumeWelcomeWaiter();
    void onFrame();
    bool needsHostGrab(double now) const;
    void refreshHostGrab();
    void paintFrostedGlass(QPainter &painter, double opacity, const QColor &background);
    IntroEnvironment environment() const;

    QPointer<GlassIntroModifier> m_modifier;
    GlassIntro m_intro;
    LaunchSequenceMode m_mode;
    bool m_presentsWelcome;
    QPointer<IntroClock> m_clock;

    OpeningStageAnimator m_stage;
    quint64 m_generation = 0;
    bool m_started = false;
    bool m_hasCompleted = false;
    bool m_isPresentingWelcome = false;
    std::coroutine_handle<> m_welcomeContinuation;
    QPointer<WelcomeView> m_welcome;
    bool m_isMarkShown;

    AnimatedValue m_cover;
    AnimatedValue m_glass;
    AnimatedValue m_constructionOpacity;
    AnimatedValue m_constructionScale;
    double m_framesUntil = 0.0;

    bool m_grabbing = false;
    QImage m_hostGrab;
    QImage m_frostedGrab;
};

} // namespace GlassIntroKit
