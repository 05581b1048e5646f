#pragma once

#include <QColor>
#include <QtGlobal>

class QPalette;
class QWidget;

namespace TarselMac {

// The appearance a colour is drawn in. `unmatched` is an appearance that is neither light nor dark; it
// draws the light values.
enum class ColorScheme { unmatched, light, dark };

// One palette colour with a value for each appearance. It keeps no resolved value: it is resolved again
// wherever it is drawn, so a change of appearance repaints in the new values.
class AdaptiveColor {
public:
    constexpr AdaptiveColor(quint32 light, quint32 dark)
        : m_light(light)
        , m_dark(dark)
    {
    }

    QColor resolve(ColorScheme scheme) const;
    // Resolved against the appearance of the window that holds the widget.
    QColor resolve(const QWidget *widget) const;

    quint32 lightValue() const { return m_light; }
    quint32 darkValue() const { return m_dark; }

private:
    quint32 m_light;
    quint32 m_dark;
};

// The application's own colours, used by its views in place of the platform's semantic colours.
namespace TarselAppearance {

const AdaptiveColor &accent();
const AdaptiveColor &accentInk();
const AdaptiveColor &canvas();
const AdaptiveColor &panel();
const AdaptiveColor &raised();
const AdaptiveColor &userBubble();
const AdaptiveColor &selection();
const AdaptiveColor &border();
const AdaptiveColor &secondaryInk();
const AdaptiveColor &errorInk();

// The appearance a widget draws in: the one set on it or its nearest ancestor with setColorScheme(), else
// what its palette shows (a dark window background is the dark appearance).
ColorScheme colorScheme(const QWidget *widget);

// Sets the appearance of a window (or any widget) and of everything inside it: the palette follows and
// every widget below repaints at once.
void setColorScheme(QWidget *widget, ColorScheme scheme);

// A widget palette of the application's colours for one appearance.
QPalette palette(ColorScheme scheme);

} // namespace TarselAppearance

} // namespace TarselMac
