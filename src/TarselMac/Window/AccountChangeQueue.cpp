/*
 * Runs account changes one at a time. Each call to apply takes a number from a shared counter,
 * waits while the busy flag is set, then has the local services follow the account's server and
 * afterwards registers or unpairs this computer through the bridge. The number is compared with
 * the counter again between these steps, which is how an overtaken change notices that it should
 * stop.
 */
#include "TarselMac/Window/AccountChangeQueue.h"

#include "Platform/PlatformWords.h"
#include "TarselMacCore/Computer/ComputerBridge.h"
#include "TarselMacCore/LocalServices/LocalServices.h"

#include <QCoro/QCoroSignal>
#include <QSysInfo>

namespace TarselMac {

AccountChangeQueue::AccountChangeQueue(TarselMacCore::LocalServices *services,
                                       TarselMacCore::ComputerBridge *bridge, InstallID installID,
                                       QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_bridge(bridge)
    , m_installID(std::move(installID))
{
}

QString AccountChangeQueue::computerLabel()
{
    const QString host = QSysInfo::machineHostName().trimmed();
    return host.isEmpty() ? Platform::PlatformWords::local(QStringLiteral("My Mac")) : host;
}

QCoro::Task<> AccountChangeQueue::apply(std::optional<TarselMacCore::ZerezuvAccount> account)
{
    QPointer<AccountChangeQueue> self(this);
    const quint64 revision = ++m_revision;
    // A loop, because idle wakes every waiter and the first to go on sets the flag again. With
    // change 1 running and 2 and 3 waiting, 2 finds the counter at 3 and leaves without touching
    // the flag.
    while (self && self->m_busy)
        co_await qCoro(self.data(), &AccountChangeQueue::idle);
    if (!self || revision != self->m_revision)
        co_return;
    self->m_busy = true;
    if (auto services = self->m_services) {
        auto follow = services->followAccountServer(account);
        co_await std::move(follow);
    }
    if (self && revision == self->m_revision) {
        auto join = self->joinAsComputer(account, revision);
        co_await std::move(join);
    }
    if (self) {
        // An overtaken change comes through here too, since the waiters depend on the signal. The
        // flag falls first because they test it when they wake.
        self->m_busy = false;
        Q_EMIT self->idle();
    }
}

QCoro::Task<> AccountChangeQueue::joinAsComputer(std::optional<TarselMacCore::ZerezuvAccount> account,
                                                 quint64 revision)
{
    QPointer<AccountChangeQueue> self(this);
    if (!account) {
        if (auto bridge = m_bridge) {
            auto unpair = bridge->unpairSignedIn();
            co_await std::move(unpair);
        }
        co_return;
    }
    QString installID;
    try {
        auto read = m_installID();
        installID = co_await std::move(read);
    } catch (const std::exception &) {
        co_return; // without an install id there is nothing to register under
    }
    // Reading the id suspends, so the object may be gone or a newer change may be waiting by now.
    if (!self || revision != self->m_revision)
        co_return;
    if (auto bridge = self->m_bridge) {
        auto join = bridge->registerSignedIn(*account, installID, computerLabel());
        co_await std::move(join);
    }
}

} // namespace TarselMac

#include "moc_AccountChangeQueue.cpp"
