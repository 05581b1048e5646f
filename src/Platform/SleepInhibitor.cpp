/*
 * Keeps the machine awake by holding a logind inhibitor lock, which lasts as long as its file
 * descriptor is open. setWanted() records the wish and calls ask() or release(). The answer to
 * ask() arrives asynchronously and is checked against the current wish before the descriptor is
 * kept. heldChanged follows the lock itself, not the wish.
 */
#include "Platform/SleepInhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace Platform {

// An empty log is replaced by a function that does nothing, so m_log can be called unchecked.
SleepInhibitor::SleepInhibitor(QDBusConnection bus, Log log, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_log(log ? std::move(log) : Log([](const QString &) {}))
{
}

SleepInhibitor::SleepInhibitor(Log log, QObject *parent)
    : SleepInhibitor(QDBusConnection::systemBus(), std::move(log), parent)
{
}

// Destroying m_lock closes its descriptor, so a held lock ends here without heldChanged.
SleepInhibitor::~SleepInhibitor() = default;

void SleepInhibitor::setWanted(bool wanted)
{
    if (wanted == m_wanted)
        return;
    m_wanted = wanted;
    if (wanted)
        ask();
    else
        release();
}

void SleepInhibitor::ask()
{
    // At most one request is under way. If the wish goes off and on again meanwhile, the answer to
    // the first request still serves.
    if (m_asking || m_lock.isValid())
        return;
    if (!m_bus.isConnected()) {
        // This flag is shared with the error reply below, so only the first failure of either kind
        // is logged.
        if (!m_saidUnavailable)
            m_log(QStringLiteral("keep-awake is not available: there is no system bus"));
        m_saidUnavailable = true;
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QString::fromLatin1(what) << QString::fromLatin1(who) << QString::fromLatin1(why)
         << QString::fromLatin1(mode);
    m_asking = true;
    // Parented to this object, the watcher dies with it, and a late answer then reaches nobody.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_asking = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        if (reply.isError()) {
            if (!m_saidUnavailable)
                m_log(QStringLiteral("keep-awake is not available: ") + reply.error().message());
            m_saidUnavailable = true;
            return;
        }
        const QDBusUnixFileDescriptor lock = reply.value();
        // Given up while the answer was on its way: the copy closes with this scope.
        if (!m_wanted || !lock.isValid())
            return;
        m_lock = lock;
        Q_EMIT heldChanged(true);
    });
}

void SleepInhibitor::release()
{
    // While a request is still pending there is nothing to close; its handler sees m_wanted false
    // and drops the descriptor.
    if (!m_lock.isValid())
        return;
    // The last copy of the descriptor closes it, which is what gives the lock back.
    m_lock = QDBusUnixFileDescriptor();
    Q_EMIT heldChanged(false);
}

} // namespace Platform

#include "moc_SleepInhibitor.cpp"
