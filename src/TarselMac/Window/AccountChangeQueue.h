#pragma once

#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace TarselMacCore {
class ComputerBridge;
class LocalServices;
} // namespace TarselMacCore

namespace TarselMac {

// Brings the local services and this computer's registration in line with the signed-in account. Changes
// run one after another under a revision: each waits until the previous one's calls have ended, and one
// that is no longer the newest skips what it has not done yet. So a late call of an older account never
// lands after a newer change: after a sign-out the last calls are always "follow none" and "unpair".
class AccountChangeQueue : public QObject {
    Q_OBJECT
public:
    // This computer's install id; throws when it cannot be read.
    using InstallID = std::function<QCoro::Task<QString>()>;

    AccountChangeQueue(TarselMacCore::LocalServices *services, TarselMacCore::ComputerBridge *bridge,
                       InstallID installID, QObject *parent = nullptr);

    // Follows the account's server, then registers this computer for it (or unpairs without an account).
    QCoro::Task<> apply(std::optional<TarselMacCore::ZerezuvAccount> account);

    quint64 revision() const { return m_revision; }
    // The computer's name for the registration: its host name, or "My Mac" when there is none.
    static QString computerLabel();

Q_SIGNALS:
    void idle();

private:
    QCoro::Task<> joinAsComputer(std::optional<TarselMacCore::ZerezuvAccount> account, quint64 revision);

    QPointer<TarselMacCore::LocalServices> m_services;
    QPointer<TarselMacCore::ComputerBridge> m_bridge;
    InstallID m_installID;
    quint64 m_revision = 0;
    bool m_busy = false;
};

} // namespace TarselMac
