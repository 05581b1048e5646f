#pragma once

#include "TarselMacCore/Approvals/ApprovalAlertSink.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>

#include <memory>

namespace Platform {
class DesktopNotifications;
class LauncherEntry;
} // namespace Platform

namespace TarselMacCore {

// Approval alerts on this desktop: a notification per alert through the desktop's notification service,
// and the badge as the count that docks show on the application's icon.
class SystemApprovalAlertSink : public QObject, public ApprovalAlertSink {
    Q_OBJECT
public:
    static constexpr auto desktopEntry = "com.tarsel.TarselMac";

    explicit SystemApprovalAlertSink(QDBusConnection bus = QDBusConnection::sessionBus(),
                                     QObject *parent = nullptr);
    ~SystemApprovalAlertSink() override;

    // Without a notification service, posts and withdrawals do nothing; the badge still follows.
    bool notifies() const;

    void post(const ApprovalAlert &alert) override;
    void withdraw(const QList<QString> &ids) override;
    void setBadge(const std::optional<QString> &badge) override;

    // The number a dock shows for a badge text: "99+" stands for more than 99.
    static std::optional<qint64> badgeCount(const std::optional<QString> &badge);

Q_SIGNALS:
    // The user clicked the notification of an approval in this thread.
    void threadActivated(const QString &threadId);

private:
    Platform::DesktopNotifications *m_notifications;
    std::unique_ptr<Platform::LauncherEntry> m_launcher;
    QHash<QString, QString> m_threads;             // alert id -> thread
    std::optional<std::optional<QString>> m_badge; // outer absent: nothing written yet
};

} // namespace TarselMacCore
