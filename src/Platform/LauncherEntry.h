#pragma once

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace Platform {

// The count that docks and launchers show on the application's icon: the "Update" signal of the
// com.canonical.Unity.LauncherEntry interface, which they listen for on the session bus.
class LauncherEntry {
public:
    static constexpr auto interfaceName = "com.canonical.Unity.LauncherEntry";

    // `desktopFile`: the application's .desktop file name, which names the icon to the docks.
    explicit LauncherEntry(const QString &desktopFile, QDBusConnection bus = QDBusConnection::sessionBus());

    // Shows the count, or none when absent.
    void setCount(std::optional<qint64> count);

private:
    QString m_applicationUri;
    QDBusConnection m_bus;
};

} // namespace Platform
