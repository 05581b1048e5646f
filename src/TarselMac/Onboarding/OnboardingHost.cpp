/*
 * Keeps one welcome view in step with the presenter's model, laid over the whole parent widget.
 * The session's links report state and account changes to the presenter, whose modelChanged signal
 * leads back to refresh; that compares the wanted model with the shown view and fades views out
 * and in. Fleet changes skip this path and go straight to the current model. Demo mode stops the
 * reports and takes the view away, so a change of that flag must run both steps again.
 */
#include "TarselMac/Onboarding/OnboardingHost.h"

#include "TarselMac/Onboarding/OnboardingPresenter.h"
#include "TarselMac/Onboarding/OnboardingView.h"
#include "TarselMacCore/Onboarding/OnboardingLinks.h"
#include "TarselMacCore/Onboarding/OnboardingModel.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QStackedLayout>

namespace TarselMac {

using TarselMacCore::OnboardingLinks;

namespace {

// The effect and the animation both belong to `widget`: if it is destroyed in mid-fade they go
// with it and `done` does not run.
void fade(QWidget *widget, double from, double to, std::function<void()> done)
{
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(from);
    widget->setGraphicsEffect(effect);
    auto *animation = new QPropertyAnimation(effect, "opacity", widget);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(OnboardingHost::fadeMilliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(animation, &QPropertyAnimation::finished, widget, [widget, done = std::move(done)] {
        // Also deletes the effect, so the widget paints directly again.
        widget->setGraphicsEffect(nullptr);
        if (done)
            done();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

OnboardingHost::OnboardingHost(OnboardingPresenter *presenter, std::unique_ptr<OnboardingLinks> session,
                               Options options, QWidget *parent)
    : QWidget(parent)
    , m_presenter(presenter)
    , m_session(std::move(session))
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("onboardingHost"));
    auto *layout = new QStackedLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    hide();
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    m_hadTeammates = m_session && m_session->hasTeammates();
    if (m_session) {
        QObject::connect(m_session.get(), &OnboardingLinks::changed, this,
                         [this](OnboardingLinks::Changes changes) {
                             if (changes & (OnboardingLinks::StateChanged | OnboardingLinks::AccountChanged))
                                 report();
                             if (changes & OnboardingLinks::FleetChanged)
                                 watchTeammates();
                         });
    }
    if (presenter)
        QObject::connect(presenter, &OnboardingPresenter::modelChanged, this, &OnboardingHost::refresh);
    // Runs after both connections, so a model made during the report is noticed; the refresh that
    // follows picks up one the presenter already had.
    report();
    refresh();
}

// Defined here because the unique_ptr needs the complete OnboardingLinks, which the header only
// declares.
OnboardingHost::~OnboardingHost() = default;

// Null as soon as a view starts to fade away, though that widget still exists.
OnboardingView *OnboardingHost::view() const
{
    return m_view;
}

void OnboardingHost::demoModeChanged()
{
    report();
    refresh();
}

void OnboardingHost::report()
{
    if (!m_presenter || !m_session || (m_options.demoMode && m_options.demoMode()))
        return;
    m_presenter->sessionChanged(m_session.get());
}

void OnboardingHost::watchTeammates()
{
    // Needs no null check: the only caller is the session's own signal.
    const bool now = m_session->hasTeammates();
    if (now == m_hadTeammates)
        return;
    m_hadTeammates = now;
    if (m_presenter && m_presenter->model())
        m_presenter->model()->setHasAgents(now);
}

void OnboardingHost::refresh()
{
    TarselMacCore::OnboardingModel *model = m_presenter ? m_presenter->model() : nullptr;
    // The account must match too, so a welcome for another account stays out of this window.
    const bool shows = model && !(m_options.demoMode && m_options.demoMode()) && m_session &&
                       m_session->account() == std::optional(model->account());
    if (m_view && (!shows || m_view->model() != model)) {
        // The old welcome fades away; a new model is a new view, never the old one updated.
        OnboardingView *old = m_view;
        // Cleared before the fade so that the block below can build the next view in this same
        // pass; `done` then finds m_view set and leaves the host shown.
        m_view = nullptr;
        fade(old, 1, 0, [this, old] {
            old->deleteLater();
            if (!m_view)
                hide();
        });
    }
    if (shows && !m_view) {
        OnboardingView::Options options;
        // Read once here: a later change of the setting reaches only the next view.
        options.reduceMotion = m_options.reduceMotion && m_options.reduceMotion();
        options.showSettings = m_options.showSettings;
        options.openAccessibilitySettings = m_options.openAccessibilitySettings;
        m_view = new OnboardingView(model, std::move(options), this);
        static_cast<QStackedLayout *>(layout())->addWidget(m_view);
        static_cast<QStackedLayout *>(layout())->setCurrentWidget(m_view);
        show();
        raise();
        // Everything beneath the Drive step, which stays above the welcome.
        if (parentWidget()) {
            for (QObject *sibling : parentWidget()->children()) {
                if (sibling->inherits("TarselMac::DriveConnectStepOverlay"))
                    static_cast<QWidget *>(sibling)->raise();
            }
        }
        fade(m_view, 0, 1, {});
        m_view->setFocus(Qt::OtherFocusReason);
    }
}

bool OnboardingHost::eventFilter(QObject *watched, QEvent *event)
{
    // The parent's resize is only observed; the base result lets it go on to the parent.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace TarselMac

#include "moc_OnboardingHost.cpp"
