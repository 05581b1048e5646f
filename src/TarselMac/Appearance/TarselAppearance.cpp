#include "TarselMac/Appearance/TarselAppearance.h"

#include "TarselMac/Appearance/AdaptiveRestyle.h"

#include <QPalette>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace TarselMac {

namespace {

// The dynamic property that carries a widget's appearance; absent means "follow the parent".
constexpr char schemeProperty[] = "tarselColorScheme";

QColor fromRgb(quint32 value)
{
    return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

} // namespace

QColor AdaptiveColor::resolve(ColorScheme scheme) const
{
    return fromRgb(scheme == ColorScheme::dark ? m_dark : m_light);
}

QColor AdaptiveColor::resolve(const QWidget *widget) const
{
    return resolve(TarselAppearance::colorScheme(widget));
}

namespace TarselAppearance {

// Each colour is made once, on first use (a function-local static: safe from any thread).
const AdaptiveColor &accent()
{
    static const AdaptiveColor color(0x2F5BEA, 0x7C9BFF);
    return color;
}
const AdaptiveColor &accentInk()
{
    static const AdaptiveColor color(0xFFFFFF, 0x0B1020);
    return color;
}
const AdaptiveColor &canvas()
{
    static const AdaptiveColor color(0xEDEDEF, 0x0E0E10);
    return color;
}
const AdaptiveColor &panel()
{
    static const AdaptiveColor color(0xFFFFFF, 0x18181B);
    return color;
}
const AdaptiveColor &raised()
{
    static const AdaptiveColor color(0xF2F2F4, 0x27272A);
    return color;
}
const AdaptiveColor &userBubble()
{
    static const AdaptiveColor color(0xEEF2FF, 0x1E2A55);
    return color;
}
const AdaptiveColor &selection()
{
    static const AdaptiveColor color(0xE8EDFD, 0x23305E);
    return color;
}
const AdaptiveColor &border()
{
    static const AdaptiveColor color(0xE4E4E7, 0x3F3F46);
    return color;
}
const AdaptiveColor &secondaryInk()
{
    static const AdaptiveColor color(0x5F5F68, 0xA1A1AA);
    return color;
}
const AdaptiveColor &errorInk()
{
    static const AdaptiveColor color(0xB42318, 0xFF8A7A);
    return color;
}

ColorScheme colorScheme(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(schemeProperty);
        if (value.isValid())
            return static_cast<ColorScheme>(value.toInt());
    }
    if (!widget)
        return ColorScheme::unmatched;
    return widget->palette().color(QPalette::Window).lightness() < 128 ? ColorScheme::dark
                                                                       : ColorScheme::light;
}

void setColorScheme(QWidget *widget, ColorScheme scheme)
{
    // Each view wrote the colours of the appearance it was drawn in into its style sheet and palette.
    QList<QWidget *> widgets = widget->findChildren<QWidget *>(); // parents before their children
    widgets.prepend(widget);
    QList<ColorScheme> before;
    before.reserve(widgets.size());
    for (const QWidget *w : std::as_const(widgets))
        before.append(colorScheme(w));
    // A view may rebuild its parts when its palette changes: parts gone meanwhile are skipped, so they are
    // followed from before the first palette is set.
    QList<QPointer<QWidget>> alive;
    alive.reserve(widgets.size());
    for (QWidget *w : std::as_const(widgets))
        alive.append(w);
    // One appearance for the whole window: a part set on its own before (a window's content, set while
    // it had no window yet) follows the window again, palette included.
    for (QWidget *w : std::as_const(alive)) {
        if (w && w != widget && w->property(schemeProperty).isValid()) {
            w->setProperty(schemeProperty, QVariant());
            w->setPalette(QPalette());
        }
    }
    widget->setProperty(schemeProperty, static_cast<int>(scheme));
    widget->setPalette(palette(scheme));
    // A sheet or dialog of the window is a window of its own, which takes no palette from its parent: it
    // is given the new one, or its text would stay in the other appearance's ink.
    for (QWidget *w : std::as_const(alive)) {
        if (w && w != widget && w->isWindow())
            w->setPalette(palette(scheme));
    }
    for (qsizetype i = 0; i < alive.size(); ++i) {
        if (!alive[i])
            continue;
        AdaptiveRestyle::restyle(alive[i], before[i], scheme);
        if (alive[i])
            alive[i]->update();
    }
}

QPalette palette(ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    // The palette has no colour for primary text: it stays the platform's black or white.
    const QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
    QPalette result;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        result.setColor(group, QPalette::Window, canvas().resolve(scheme));
        result.setColor(group, QPalette::Base, panel().resolve(scheme));
        result.setColor(group, QPalette::AlternateBase, raised().resolve(scheme));
        result.setColor(group, QPalette::Button, raised().resolve(scheme));
        result.setColor(group, QPalette::Highlight, accent().resolve(scheme));
        result.setColor(group, QPalette::HighlightedText, accentInk().resolve(scheme));
        result.setColor(group, QPalette::Link, accent().resolve(scheme));
        result.setColor(group, QPalette::Mid, border().resolve(scheme));
        result.setColor(group, QPalette::PlaceholderText, secondaryInk().resolve(scheme));
        result.setColor(group, QPalette::WindowText,
                        group == QPalette::Disabled ? secondaryInk().resolve(scheme) : text);
        result.setColor(group, QPalette::Text,
                        group == QPalette::Disabled ? secondaryInk().resolve(scheme) : text);
        result.setColor(group, QPalette::ButtonText,
                        group == QPalette::Disabled ? secondaryInk().resolve(scheme) : text);
    }
    return result;
}

} // namespace TarselAppearance

} // namespace TarselMac
