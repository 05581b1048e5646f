#include "TarselMac/Onboarding/OnboardingHost.h"

#include "TarselMac/Onboarding/OnboardingPresenter.h"
#include "TarselMac/Onboarding/OnboardingView.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Onboarding/OnboardingModel.h"
#include "TarselMacCore/Rooms/RoomDraft.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QStackedLayout>

namespace TarselMac {

using TarselMacCore::ConnectionState;
using TarselMacCore::LiveSessionModel;

namespace {

bool hasTeammates(const LiveSessionModel *live)
{
    return live && !TarselMacCore::RoomDraft::candidates(live->fleet()).isEmpty();
}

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
        widget->setGraphicsEffect(nullptr);
        if (done)
            done();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

OnboardingHost::OnboardingHost(OnboardingPresenter *presenter, LiveSessionModel *live, Options options,
                               QWidget *parent)
    : QWidget(parent)
    , m_presenter(presenter)
    , m_live(live)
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
    m_hadTeammates = hasTeammates(live);
    if (live) {
        QObject::connect(live, &LiveSessionModel::changed, this, [this](LiveSessionModel::Changes changes) {
            if (changes & (LiveSessionModel::StateChanged | LiveSessionModel::AccountChanged))
                report();
            if (changes & LiveSessionModel::FleetChanged)
                watchTeammates();
        });
    }
    if (presenter)
        QObject::connect(presenter, &OnboardingPresenter::modelChanged, this, &OnboardingHost::refresh);
    report();
    refresh();
}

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
    if (!m_presenter || !m_live || (m_options.demoMode && m_options.demoMode()))
        return;
    const ConnectionState &state = m_live->state();
    const bool isLive = state.is(ConnectionState::Kind::live) || state.is(ConnectionState::Kind::degraded);
    m_presenter->sessionChanged(m_live->account(), isLive, m_live);
}

void OnboardingHost::watchTeammates()
{
    const bool now = hasTeammates(m_live);
    if (now == m_hadTeammates)
        return;
    m_hadTeammates = now;
    if (m_presenter && m_presenter->model())
        m_presenter->model()->setHasAgents(now);
}

void OnboardingHost::refresh()
{
    TarselMacCore::OnboardingModel *model = m_presenter ? m_presenter->model() : nullptr;
    const bool shows = model && !(m_options.demoMode && m_options.demoMode()) && m_live &&
                       m_live->account() == std::optional(model->account());
    if (m_view && (!shows || m_view->model() != model)) {
        // The old welcome fades away; a new model is a new view, never the old one updated.
        OnboardingView *old = m_view;
        m_view = nullptr;
        fade(old, 1, 0, [this, old] {
            old->deleteLater();
            if (!m_view)
                hide();
        });
    }
    if (shows && !m_view) {
        OnboardingView::Options options;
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
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace TarselMac
