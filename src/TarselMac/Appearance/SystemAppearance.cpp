/*
 * Tracks whether the desktop is dark or light and whether it wants less motion. The palette gives
 * the first answer; after that, replies to two asynchronous reads and the portal's change signal
 * meet in applyPortalValue(), which updates the scheme or the accessibility object. fromDesktop()
 * has to run before the application sets its own palette, because the scheme taken then is also
 * the fallback when the portal states no preference. An object made by the constructor alone is
 * not connected to the portal.
 */
#include "TarselMac/Appearance/SystemAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPalette>

namespace TarselMac {

namespace {

Q_LOGGING_CATEGORY(lcAppearance, "com.tarsel.appearance")

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// The portal wraps each value in one or two variants.
QVariant unwrapped(QVariant value)
{
    // The loop removes however many layers there are, and a plain value passes through unchanged.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

SystemAppearance::SystemAppearance(QObject *parent)
    : QObject(parent)
{
}

SystemAppearance *SystemAppearance::fromDesktop(QObject *parent)
{
    auto *appearance = new SystemAppearance(parent);
    // Read before the application puts its own palette in place.
    appearance->m_desktopPaletteScheme = paletteScheme();
    // Gives callers a usable scheme at once, as the portal's answers arrive only later through the
    // event loop.
    appearance->m_colorScheme = appearance->m_desktopPaletteScheme;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // QtDBus derives the signal's signature (ssv) from the slot's parameter types, looked up by name,
        // and Qt knows QDBusVariant by name only once it is registered: unregistered, the bus refuses the
        // connection and the desktop's changes never arrive.
        qRegisterMetaType<QDBusVariant>();
        // Bound to the portal's name: the bus delivers only what its current owner sends.
        if (!bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                         appearance, SLOT(portalSettingChanged(QString, QString, QDBusVariant))))
            qCWarning(lcAppearance, "[Appearance] cannot follow the desktop portal's setting changes");
        // Reading after connecting leaves no gap in which a change could be missed.
        appearance->readPortal();
    }
    return appearance;
}

void SystemAppearance::readPortal()
{
    const QList<std::pair<QString, QString>> settings{{appearanceGroup, colorSchemeKey},
                                                      {interfaceGroup, animationsKey}};
    for (const auto &[group, key] : settings) {
        QDBusMessage message = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                              QStringLiteral("Read"));
        message << group << key;
        // The call does not block and gives up after 2000 ms. The watcher is a child of this
        // object, so destroying the object also drops a reply still on its way.
        auto *watcher =
            new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, 2000), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                         [this, group = group, key = key](QDBusPendingCallWatcher *call) {
                             call->deleteLater();
                             const QDBusPendingReply<QDBusVariant> reply = *call;
                             // Without a portal, or after a timeout, the values already held stay
                             // in force.
                             if (reply.isError())
                                 return;
                             applyPortalValue(group, key, reply.value().variant());
                         });
    }
}

void SystemAppearance::portalSettingChanged(const QString &group, const QString &key,
                                            const QDBusVariant &value)
{
    applyPortalValue(group, key, value.variant());
}

void SystemAppearance::applyPortalValue(const QString &group, const QString &key, const QVariant &value)
{
    const QVariant plain = unwrapped(value);
    // A scheme value that is not a number reads as 0 and so means the fallback. The animation
    // setting must be a real bool, since anything else could convert to false and switch Reduce
    // Motion on.
    if (group == appearanceGroup && key == colorSchemeKey)
        setColorScheme(schemeFromPortal(plain.toUInt(), m_desktopPaletteScheme));
    else if (group == interfaceGroup && key == animationsKey && plain.userType() == QMetaType::Bool)
        m_accessibility.setReduceMotion(!plain.toBool());
}

ColorScheme SystemAppearance::schemeFromPortal(uint value, ColorScheme fallback)
{
    if (value == 1)
        return ColorScheme::dark;
    if (value == 2)
        return ColorScheme::light;
    return fallback;
}

ColorScheme SystemAppearance::paletteScheme()
{
    // The window background decides: a lightness of 32 is dark, 240 is light, and 128 itself
    // counts as light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? ColorScheme::dark
                                                                                : ColorScheme::light;
}

// Any stored text other than "light" or "dark", including an empty one, follows the system; a null
// system falls back to the current application palette.
ColorScheme SystemAppearance::chosenScheme(const QString &stored, const SystemAppearance *system)
{
    if (stored == QLatin1String("light"))
        return ColorScheme::light;
    if (stored == QLatin1String("dark"))
        return ColorScheme::dark;
    return system ? system->colorScheme() : paletteScheme();
}

void SystemAppearance::setColorScheme(ColorScheme scheme)
{
    // The portal may repeat a value, and listeners should hear only of real changes.
    if (m_colorScheme == scheme)
        return;
    m_colorScheme = scheme;
    Q_EMIT colorSchemeChanged();
}

} // namespace TarselMac

#include "moc_SystemAppearance.cpp"
