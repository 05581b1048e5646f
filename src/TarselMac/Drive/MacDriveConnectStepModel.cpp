#include "TarselMac/Drive/MacDriveConnectStepModel.h"

#include <QWidget>

namespace TarselMac {

using TarselMacCore::DriveConnectStepTransport;
using TarselMacCore::NativeDriveConsentFlow;
using TarselMacCore::ZerezuvAccount;

const QString MacDriveConnectStepModel::noWindow =
    QStringLiteral("Bring a Tarsel window to the front, then try again.");

MacDriveConnectStepModel::MacDriveConnectStepModel(TarselMacCore::DriveStepSkipStore skipStore,
                                                   Clients clients, QObject *parent)
    : QObject(parent)
    , m_step(new TarselMacCore::DriveConnectStepModel(std::move(skipStore), this))
    , m_clients(std::move(clients))
{
    QObject::connect(m_step, &TarselMacCore::DriveConnectStepModel::changed, this,
                     &MacDriveConnectStepModel::changed);
}

QString MacDriveConnectStepModel::accountKey(const ZerezuvAccount &account)
{
    return account.userID && !account.userID->isEmpty() ? *account.userID : account.origin;
}

QCoro::Task<> MacDriveConnectStepModel::refresh(std::optional<ZerezuvAccount> account)
{
    if (account != m_account && m_flow) {
        m_flow->cancelSession();
        m_flow = nullptr;
    }
    m_account = account;
    std::optional<QString> key;
    std::shared_ptr<const DriveConnectStepTransport> transport;
    if (account) {
        key = accountKey(*account);
        try {
            transport = m_clients.step ? m_clients.step(*account) : nullptr;
        } catch (...) {
            transport = nullptr; // no client for this account: the step stays hidden
        }
    }
    Q_EMIT changed();
    auto stepRefresh = m_step->refresh(std::move(key), std::move(transport));
    co_await std::move(stepRefresh);
}

void MacDriveConnectStepModel::connect()
{
    if (!m_account)
        return;
    QWidget *window = m_clients.anchor ? m_clients.anchor() : nullptr;
    if (!window) {
        m_step->finishConnect(noWindow);
        return;
    }
    if (!m_step->beginConnect())
        return;
    const ZerezuvAccount attemptAccount = *m_account;
    auto *flow = new NativeDriveConsentFlow(m_clients.consent, m_clients.router, m_clients.open);
    m_flow = flow;
    QPointer<MacDriveConnectStepModel> self(this);
    // "Cancel" shows while the flow waits on the browser.
    QObject::connect(flow, &NativeDriveConsentFlow::sessionChanged, this, &MacDriveConnectStepModel::changed);
    flow->start(
        attemptAccount, [self, attemptAccount] { return self && self->m_account == attemptAccount; },
        [self, flow, attemptAccount](const QString &message) {
            if (self)
                self->finish(flow, attemptAccount, message);
        });
    Q_EMIT changed();
}

void MacDriveConnectStepModel::finish(const NativeDriveConsentFlow *flow,
                                      const ZerezuvAccount &attemptAccount, const QString &message)
{
    // An attempt dropped by an account change (and any attempt but the running one) leaves no sentence and
    // no refresh behind: the card never shows one account's outcome for another, and the step model already
    // ended its wait when it was refreshed for the new account.
    if (m_flow != flow)
        return;
    m_flow = nullptr;
    m_step->finishConnect(message);
    auto closingRefresh = refresh(attemptAccount);
    Q_UNUSED(closingRefresh); // runs on; its answer redraws the card
}

void MacDriveConnectStepModel::skip()
{
    cancelAttempt();
    m_step->skip();
}

void MacDriveConnectStepModel::cancelAttempt()
{
    if (m_flow && m_flow->hasSession())
        m_flow->cancelSession();
}

} // namespace TarselMac

#include "moc_MacDriveConnectStepModel.cpp"
