#pragma once

#include "TarselMac/Appearance/SystemAccessibility.h"
#include "TarselMac/Appearance/TarselAppearance.h"

#include <QObject>

class QDBusVariant;

namespace TarselMac {

// The desktop's light or dark colour scheme, and its accessibility settings. Tests set the values directly.
class SystemAppearance : public QObject {
    Q_OBJECT
public:
    explicit SystemAppearance(QObject *parent = nullptr);

    // Reads the desktop portal's "color-scheme" of org.freedesktop.appearance and its animation setting,
    // and follows their changes. Without a portal (no session bus) the application palette's lightness
    // decides the scheme, and motion and transparency stay on.
    static SystemAppearance *fromDesktop(QObject *parent = nullptr);

    ColorScheme colorScheme() const { return m_colorScheme; }
    void setColorScheme(ColorScheme scheme);
    SystemAccessibility *accessibility() { return &m_accessibility; }

    // The portal's "color-scheme": 1 prefers dark, 2 prefers light, anything else has no preference.
    static ColorScheme schemeFromPortal(uint value, ColorScheme fallback);
    // The scheme the application palette shows.
    static ColorScheme paletteScheme();
    // The scheme the windows show for the stored appearance choice: "light" and "dark" exactly, anything
    // else follows the desktop (`system`, or the palette's when there is none).
    static ColorScheme chosenScheme(const QString &stored, const SystemAppearance *system);

Q_SIGNALS:
    void colorSchemeChanged();

private Q_SLOTS:
    void portalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void readPortal();
    void applyPortalValue(const QString &group, const QString &key, const QVariant &value);

    ColorScheme m_colorScheme = ColorScheme::light;
    ColorScheme m_desktopPaletteScheme = ColorScheme::light;
    SystemAccessibility m_accessibility;
};

} // namespace TarselMac
