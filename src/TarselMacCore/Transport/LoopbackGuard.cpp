/*
 * Decides whether a host stands for this machine alone: a literal address is judged directly, a
 * name is resolved on a pool thread, and the yes-or-no form only asks whether the resulting
 * address list is non-empty.
 */
#include "TarselMacCore/Transport/LoopbackGuard.h"

#include <QCoro/QCoroFuture>
#include <QHostAddress>
#include <QHostInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace TarselMacCore::LoopbackGuard {

namespace {

bool allLoopback(const QHostInfo &info)
{
    // An empty answer has to be refused here, because the loop below would find nothing wrong with
    // it.
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return false;
    for (const QHostAddress &address : info.addresses()) {
        if (!address.isLoopback())
            return false;
    }
    return true;
}

QHostInfo lookUp(const QString &host)
{
    return QHostInfo::fromName(host);
}

} // namespace

QCoro::Task<bool> resolvesToLoopbackOnly(QString host)
{
    auto resolving = loopbackAddresses(std::move(host));
    const QList<QHostAddress> addresses = co_await std::move(resolving);
    co_return !addresses.isEmpty();
}

QCoro::Task<QList<QHostAddress>> loopbackAddresses(QString host)
{
    QHostAddress literal;
    // Literals are settled without a lookup, so only names pay for the thread hop.
    if (literal.setAddress(host))
        co_return literal.isLoopback() ? QList<QHostAddress>{literal} : QList<QHostAddress>{};
    // The system resolver blocks; it runs off the calling thread.
    const QHostInfo info = co_await QtConcurrent::run(lookUp, host);
    co_return allLoopback(info) ? info.addresses() : QList<QHostAddress>{};
}

} // namespace TarselMacCore::LoopbackGuard
