/*
 * Turns approval alerts into desktop notifications and a launcher count. Posting remembers the
 * alert's thread under the alert's id, because a click reports only that id; the constructor's
 * handler looks the thread up and emits threadActivated. Withdrawing drops both the remembered
 * thread and the notification. The badge goes through the launcher entry instead, so it does not
 * depend on the notification service.
 */
#include "TarselMacCore/Presence/SystemApprovalAlertSink.h"

#include "Platform/DesktopNotifications.h"
#include "Platform/LauncherEntry.h"

namespace TarselMacCore {

SystemApprovalAlertSink::SystemApprovalAlertSink(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    // The application's icon has the desktop entry's name in the icon theme.
    , m_notifications(new Platform::DesktopNotifications(QStringLiteral("Tarsel"),
                                                         QString::fromLatin1(desktopEntry),
                                                         QString::fromLatin1(desktopEntry), bus, this))
    , m_launcher(
          std::make_unique<Platform::LauncherEntry>(QString::fromLatin1(desktopEntry) + u".desktop", bus))
{
    QObject::connect(m_notifications, &Platform::DesktopNotifications::activated, this,
                     [this](const QString &id) {
                         // An id that was withdrawn or never posted here has no entry, and its
                         // click emits nothing.
                         const auto thread = m_threads.constFind(id);
                         if (thread != m_threads.constEnd())
                             Q_EMIT threadActivated(*thread);
                     });
}

SystemApprovalAlertSink::~SystemApprovalAlertSink() = default;

bool SystemApprovalAlertSink::notifies() const
{
    return m_notifications->isAvailable();
}

void SystemApprovalAlertSink::post(const ApprovalAlert &alert)
{
    if (!m_notifications->isAvailable())
        return;
    // Stored before posting, so an activation can already find its thread.
    m_threads.insert(alert.id, alert.threadId);
    m_notifications->post(alert.id, alert.title, alert.body);
}

void SystemApprovalAlertSink::withdraw(const QList<QString> &ids)
{
    if (!m_notifications->isAvailable())
        return;
    for (const QString &id : ids)
        m_threads.remove(id);
    m_notifications->withdraw(ids);
}

void SystemApprovalAlertSink::setBadge(const std::optional<QString> &badge)
{
    // Written only when it changes.
    if (m_badge && *m_badge == badge)
        return;
    // The outer optional is empty until the first call, so even a first "no badge" reaches the
    // launcher.
    m_badge = badge;
    m_launcher->setCount(badgeCount(badge));
}

std::optional<qint64> SystemApprovalAlertSink::badgeCount(const std::optional<QString> &badge)
{
    if (!badge)
        return std::nullopt;
    // "99+" loses its plus and becomes 99 + 1 = 100, while "7" stays 7. Text that is not a number
    // converts to 0.
    if (badge->endsWith(u'+'))
        return badge->chopped(1).toLongLong() + 1;
    return badge->toLongLong();
}

} // namespace TarselMacCore

#include "moc_SystemApprovalAlertSink.cpp"
