/*
 * Corrects label inks that contrast too little with their background. An application-wide event
 * filter passes labels to apply(), which works out the ink the view asked for, the background and
 * the required ratio, then writes a readable ink into the palette. Two dynamic properties on each
 * handled label remember the requested and the shown ink. They let a later pass start from the
 * request instead of its own result, and let the palette change made here settle.
 */
#include "TarselMac/Appearance/ReadableInk.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>

#include <cmath>

namespace TarselMac {

namespace {

constexpr auto requestedProperty = "tarselRequestedInk";
constexpr auto shownProperty = "tarselShownInk";

// Undoes the sRGB transfer curve, since luminance is a weighted sum of linear light.
double channel(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &color)
{
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

QColor composite(const QColor &ink, const QColor &background)
{
    // The result is opaque, as the contrast formula needs; an ink with alpha 0.5 lands halfway to
    // the background.
    const double a = ink.alphaF();
    return QColor::fromRgbF(float(ink.redF() * a + background.redF() * (1 - a)),
                            float(ink.greenF() * a + background.greenF() * (1 - a)),
                            float(ink.blueF() * a + background.blueF() * (1 - a)));
}

QColor mix(const QColor &from, const QColor &to, double t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

// A palette whose text colour a view chose (not inherited from the window).
bool hasOwnInk(const QWidget *widget)
{
    return widget->palette().isBrushSet(QPalette::Active, QPalette::WindowText);
}

} // namespace

void ReadableInk::install()
{
    // The application owns the filter, and QPointer turns null when it is deleted, so a later
    // application object can get a filter of its own.
    static QPointer<ReadableInk> filter;
    if (filter || !qApp)
        return;
    filter = new ReadableInk(qApp);
    qApp->installEventFilter(filter);
}

double ReadableInk::contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Black on white gives 1.05 / 0.05 = 21; equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableInk::readableOn(const QColor &ink, const QColor &background, double minimum)
{
    const QColor shown = composite(ink, background);
    if (contrast(shown, background) >= minimum)
        return ink;
    const QColor target = contrast(Qt::black, background) >= contrast(Qt::white, background)
                              ? QColor(Qt::black)
                              : QColor(Qt::white);
    // The least change that reads: the hue stays, only its lightness moves.
    for (int step = 1; step <= 40; ++step) {
        // Moves in fortieths of the way, so step 10 is a quarter. Step 40 is the target itself,
        // the best available when the background is a mid tone on which nothing reaches the
        // minimum.
        const QColor candidate = mix(shown, target, step / 40.0);
        if (contrast(candidate, background) >= minimum)
            return candidate;
    }
    return target;
}

QColor ReadableInk::backgroundBehind(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->autoFillBackground() || w->isWindow())
            return w->palette().color(QPalette::Active, w->backgroundRole());
    }
    return widget->palette().color(QPalette::Active, QPalette::Window);
}

double ReadableInk::minimumFor(const QWidget *label)
{
    const QFont font = label->font();
    // pointSizeF() is negative for a font sized in pixels. At 96 pixels to the inch, 16 px counts
    // as 12 pt.
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
    const bool large = points >= 18 || (points >= 14 && font.bold());
    return large ? 3.0 : 4.5;
}

QColor ReadableInk::requestedInk(const QWidget *label)
{
    const QVariant requested = label->property(requestedProperty);
    const QColor own = label->palette().color(QPalette::Active, QPalette::WindowText);
    // A colour shown here is ours; any other is what the view asked for last.
    if (requested.isValid() && label->property(shownProperty).value<QColor>() == own)
        return requested.value<QColor>();
    return own;
}

void ReadableInk::apply(QWidget *label)
{
    if (!hasOwnInk(label))
        return;
    // With the margin applied below, the bounds become 4.95 for normal text and 3.3 for large
    // text.
    const QColor requested = requestedInk(label);
    // A tenth above the bound: the page a label is drawn on may be a shade off its palette's (a card, a
    // group's panel), and a glyph's thinnest strokes never reach the full ink.
    const QColor readable = readableOn(requested, backgroundBehind(label), minimumFor(label) * 1.1);
    // Both properties must be written before setPalette(), which sends a PaletteChange and so
    // re-enters apply(). The inner call then recognises the shown ink, reaches the same result and
    // stops at the comparison below.
    label->setProperty(requestedProperty, requested);
    label->setProperty(shownProperty, readable);
    if (label->palette().color(QPalette::Active, QPalette::WindowText) == readable)
        return;
    QPalette palette = label->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::WindowText, readable);
    label->setPalette(palette);
}

bool ReadableInk::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::PaletteChange:
    case QEvent::ParentChange:
        if (auto *label = qobject_cast<QLabel *>(watched))
            apply(label);
        break;
    default:
        break;
    }
    // The event is only observed; the label must still receive it.
    return false;
}

} // namespace TarselMac

#include "moc_ReadableInk.cpp"
