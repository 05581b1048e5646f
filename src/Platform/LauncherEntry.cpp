/*
 * Broadcasts the count for an application's icon as a D-Bus signal. No count is remembered between
 * calls, and a call without a bus connection sends nothing.
 */
#include "Platform/LauncherEntry.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace Platform {

LauncherEntry::LauncherEntry(const QString &desktopFile, QDBusConnection bus)
    : m_applicationUri(QStringLiteral("application://") + desktopFile)
    , m_bus(std::move(bus))
{
}

void LauncherEntry::setCount(std::optional<qint64> count)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/com/tarsel/TarselMac/LauncherEntry"),
                                   QString::fromLatin1(interfaceName), QStringLiteral("Update"));
    QVariantMap properties;
    // An absent count goes out as 0 with "count-visible" false, while a real 0 is sent as visible.
    properties.insert(QStringLiteral("count"), QVariant::fromValue<qint64>(count.value_or(0)));
    properties.insert(QStringLiteral("count-visible"), count.has_value());
    signal << m_applicationUri << properties;
    m_bus.send(signal);
}

} // namespace Platform
