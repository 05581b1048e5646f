#include "TarselMacCore/Presence/ApprovalAlertController.h"

#include "TarselMacCore/Approvals/ApprovalAlertSink.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"

#include <QGuiApplication>
#include <QTimer>

namespace TarselMacCore {

ApprovalAlertController::ApprovalAlertController(LiveSessionModel *live, ApprovalAlertSink *sink,
                                                 IsAppActive isAppActive, QObject *parent)
    : QObject(parent)
    , m_live(live)
    , m_sink(sink)
    , m_isAppActive(std::move(isAppActive))
{
    if (!m_isAppActive) {
        m_isAppActive = [] {
            return qGuiApp && QGuiApplication::applicationState() == Qt::ApplicationActive;
        };
    }
}

void ApprovalAlertController::start()
{
    if (m_started || !m_live)
        return;
    m_started = true;
    // The session announces its changes once per turn, after storing them; planning on a later turn still
    // reads every value of that turn. The account is read at each pass rather than followed on its own.
    static constexpr LiveSessionModel::Changes watched =
        LiveSessionModel::Changes(LiveSessionModel::TranscriptsChanged | LiveSessionModel::FleetChanged);
    QObject::connect(m_live, &LiveSessionModel::changed, this, [this](LiveSessionModel::Changes changes) {
        if (changes & watched)
            scheduleRefresh();
    });
    if (qGuiApp) {
        QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                         [this](Qt::ApplicationState) { noteActivationChange(); });
    }
    // The first plan, from the values the session holds now.
    scheduleRefresh();
}

void ApprovalAlertController::noteActivationChange()
{
    scheduleRefresh();
}

void ApprovalAlertController::scheduleRefresh()
{
    QTimer::singleShot(0, this, &ApprovalAlertController::refresh);
}

void ApprovalAlertController::refresh()
{
    if (!m_live)
        return;
    const std::optional<ZerezuvAccount> &account = m_live->account();
    if (account != m_lastAccount) {
        // Another account's (or no account's) notifications must not stay behind.
        if (m_lastAccount)
            apply(m_planner.reset());
        m_lastAccount = account;
    }
    if (!account) {
        m_sink->setBadge(std::nullopt);
        return;
    }
    const QList<ApprovalAlertCard> open = ApprovalAlertCard::from(m_live->pendingCards());
    const bool active = m_isAppActive();
    apply(m_planner.update(open, active, frontSelection ? frontSelection() : std::nullopt));
}

void ApprovalAlertController::apply(const ApprovalAlertPlan &plan)
{
    if (!plan.withdraw.isEmpty())
        m_sink->withdraw(plan.withdraw);
    for (const ApprovalAlert &alert : plan.post)
        m_sink->post(alert);
    m_sink->setBadge(plan.badge);
}

void ApprovalAlertController::openThread(const QString &threadId)
{
    if (revealThread)
        revealThread(threadId);
    if (activateApplication)
        activateApplication();
}

} // namespace TarselMacCore

#include "moc_ApprovalAlertController.cpp"
