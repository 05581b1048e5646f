#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

namespace Platform {

// Notifications through the desktop's notification service (the freedesktop interface on the session
// bus). Each notification is known by a key of the caller's; the service's own ids stay in here. Without a
// service on the bus, posting and withdrawing do nothing.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    static constexpr auto serviceName = "org.freedesktop.Notifications";
    static constexpr auto objectPath = "/org/freedesktop/Notifications";

    // `iconName`: the application's icon by its theme name, shown with every notification.
    DesktopNotifications(const QString &applicationName, const QString &desktopEntry, const QString &iconName,
                         QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // Whether a notification service runs on the bus, or the bus can start one, when this was made.
    bool isAvailable() const { return m_available; }
    // Shows a notification; a second post under a key replaces the first. Title and body are plain text.
    void post(const QString &key, const QString &title, const QString &body);
    // Closes the notifications of these keys, shown or still on their way.
    void withdraw(const QList<QString> &keys);

    // The body as the service's markup reads it: "&", "<" and ">" escaped, so the text shows as written.
    static QString bodyMarkup(const QString &plain);

Q_SIGNALS:
    // The user clicked the notification of this key. The service's activation token for the click, when it
    // sent one, is in XDG_ACTIVATION_TOKEN, for the window that the click brings forward.
    void activated(const QString &key);

private Q_SLOTS:
    void onActivationToken(uint id, const QString &token);
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    void close(uint id);
    QString keyOf(uint id) const;

    QString m_applicationName;
    QString m_desktopEntry;
    QString m_iconName;
    QDBusConnection m_bus;
    bool m_available = false;
    QHash<QString, uint> m_ids;
    // The activation tokens the service sent for clicks whose action has not come yet, by service id.
    QHash<uint, QString> m_activationTokens;
    // Bumped by each post and withdrawal of a key: the answer to an older post is closed, not kept.
    QHash<QString, quint64> m_generations;
};

} // namespace Platform
