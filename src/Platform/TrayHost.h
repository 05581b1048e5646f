#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusServiceWatcher;

namespace Platform {

// Whether the desktop has a tray to show an icon in, and when one appears: a StatusNotifier host (a panel
// that registered with the StatusNotifierWatcher on the session bus: KDE, swaybar, waybar, GNOME's
// AppIndicator extension) or an XEmbed tray on the X display.
//
// Asked before any tray icon is made, since Qt decides once per process whether its tray icons go over
// the session bus: an icon made while no StatusNotifier host is registered stays an XEmbed one, which a
// StatusNotifier panel never shows.
class TrayHost : public QObject {
    Q_OBJECT
public:
    static constexpr auto watcherService = "org.kde.StatusNotifierWatcher";
    static constexpr auto watcherPath = "/StatusNotifierWatcher";

    explicit TrayHost(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~TrayHost() override;

    // A StatusNotifier host is registered with the watcher on the bus.
    static bool statusNotifierHostPresent(const QDBusConnection &bus);
    // The X display's tray selection has an owner (only where the application draws on X).
    static bool xembedTrayPresent();
    // Either of the two.
    static bool present(const QDBusConnection &bus);

Q_SIGNALS:
    // A watcher with a host came on the bus: a new watcher (a panel that started or restarted), or a host
    // that registered with the watcher. Icons register with a new watcher again.
    void statusNotifierHostAppeared();

private Q_SLOTS:
    void onHostRegistered();

private:
    void watchHostsOfCurrentWatcher();

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher = nullptr;
};

} // namespace Platform
