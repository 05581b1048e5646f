#include "TarselMac/Appearance/AdaptiveRestyle.h"

#include "TarselMac/Appearance/ViewInk.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPalette>
#include <QRegularExpression>
#include <QWidget>

#include <array>

namespace TarselMac::AdaptiveRestyle {

namespace {

bool darkScheme(ColorScheme scheme)
{
    return scheme == ColorScheme::dark;
}

const std::array<const AdaptiveColor *, 10> &allColors()
{
    static const std::array<const AdaptiveColor *, 10> colors{
        &TarselAppearance::accent(),    &TarselAppearance::accentInk(), &TarselAppearance::canvas(),
        &TarselAppearance::panel(),     &TarselAppearance::raised(),    &TarselAppearance::userBubble(),
        &TarselAppearance::selection(), &TarselAppearance::border(),    &TarselAppearance::secondaryInk(),
        &TarselAppearance::errorInk()};
    return colors;
}

quint32 valueIn(const AdaptiveColor &color, ColorScheme scheme)
{
    return darkScheme(scheme) ? color.darkValue() : color.lightValue();
}

// Primary text is the platform's black or white (TarselAppearance::palette): a text colour only.
const AdaptiveColor &primaryInk()
{
    static const AdaptiveColor color(0x000000, 0xFFFFFF);
    return color;
}

// The palette colour whose value in `from` is `rgb`; white and black depend on their use.
const AdaptiveColor *colorOf(quint32 rgb, ColorScheme from, bool asText)
{
    if (asText && valueIn(primaryInk(), from) == rgb)
        return &primaryInk();
    if (!darkScheme(from) && rgb == TarselAppearance::panel().lightValue())
        return asText ? &TarselAppearance::accentInk() : &TarselAppearance::panel();
    for (const AdaptiveColor *color : allColors()) {
        if (valueIn(*color, from) == rgb)
            return color;
    }
    return nullptr;
}

} // namespace

QString styleSheet(const QString &sheet, ColorScheme from, ColorScheme to)
{
    if (darkScheme(from) == darkScheme(to) || sheet.isEmpty())
        return sheet;
    // A colour is written "#rrggbb" (QColor::name()) or "#aarrggbb" (QColor::name(QColor::HexArgb)); the
    // property before it tells text from surface.
    static const QRegularExpression hex(QStringLiteral("#([0-9a-fA-F]{8}|[0-9a-fA-F]{6})\\b"));
    QString result;
    qsizetype last = 0;
    QRegularExpressionMatchIterator matches = hex.globalMatch(sheet);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qsizetype declarationStart =
            std::max({sheet.lastIndexOf(u';', match.capturedStart()),
                      sheet.lastIndexOf(u'{', match.capturedStart()), qsizetype(-1)}) +
            1;
        const QString property =
            sheet.mid(declarationStart, match.capturedStart() - declarationStart).trimmed();
        const quint32 value = match.captured(1).toUInt(nullptr, 16);
        const bool withAlpha = match.capturedLength(1) == 8;
        const int alpha = withAlpha ? int(value >> 24) : 255;
        const quint32 rgb = value & 0xFFFFFF;
        // A see-through primary ink (the hierarchical fills and strokes) is ink wherever it is used.
        const bool asText = property.startsWith(QLatin1String("color")) ||
                            (alpha < 255 && rgb == valueIn(primaryInk(), from));
        result += sheet.mid(last, match.capturedStart() - last);
        if (const AdaptiveColor *color = colorOf(rgb, from, asText)) {
            QColor replaced = color->resolve(to);
            replaced.setAlpha(alpha);
            result += withAlpha ? replaced.name(QColor::HexArgb) : replaced.name();
        } else {
            result += match.captured(0);
        }
        last = match.capturedEnd();
    }
    result += sheet.mid(last);
    return result;
}

bool palette(QPalette &palette, ColorScheme from, ColorScheme to, const std::optional<QPalette> &inherited)
{
    if (darkScheme(from) == darkScheme(to))
        return false;
    bool changed = false;
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = QPalette::ColorGroup(group);
            const auto r = QPalette::ColorRole(role);
            const QColor current = palette.color(g, r);
            if (inherited && inherited->color(g, r) == current)
                continue;
            const bool asText = r == QPalette::WindowText || r == QPalette::Text ||
                                r == QPalette::ButtonText || r == QPalette::HighlightedText ||
                                r == QPalette::BrightText;
            const AdaptiveColor *color = colorOf(current.rgb() & 0xFFFFFF, from, asText);
            if (!color)
                continue;
            QColor replaced = color->resolve(to);
            replaced.setAlpha(current.alpha());
            palette.setColor(g, r, replaced);
            changed = true;
        }
    }
    return changed;
}

void restyle(QWidget *widget, ColorScheme from, ColorScheme to)
{
    if (darkScheme(from) == darkScheme(to))
        return;
    // Setting the sheet again, changed or not, polishes the widget again: the colours a style sheet
    // leaves to the palette are taken from the new one.
    const QString sheet = widget->styleSheet();
    if (!sheet.isEmpty()) {
        // A style sheet keeps the palette its widget had when it was first polished: Qt gives that back on
        // every polish, and a parent's new palette no longer reaches the widget, so a flat button's words
        // stayed in the old appearance's ink. A widget that takes its parent's palette is given the parent's
        // new one between taking the sheet off and setting it again (and again at every change after).
        constexpr const char *parentPalette = "tarselTakesParentPalette";
        if (widget->parentWidget() && !widget->isWindow() &&
            (!widget->testAttribute(Qt::WA_SetPalette) || widget->property(parentPalette).toBool())) {
            widget->setStyleSheet(QString());
            widget->setPalette(widget->parentWidget()->palette());
            widget->setProperty(parentPalette, true);
        }
        widget->setStyleSheet(styleSheet(sheet, from, to));
    }
    // A symbol's pixmap was tinted once: tint it again in the new appearance's value of its colour.
    // One that follows its palette was drawn again when the palette changed.
    if (const auto shown = ViewInk::shownSymbol(widget); shown && !shown->role) {
        if (const AdaptiveColor *color = colorOf(shown->color.rgb() & 0xFFFFFF, from, true)) {
            QColor replaced = color->resolve(to);
            replaced.setAlpha(shown->color.alpha());
            if (auto *label = qobject_cast<QLabel *>(widget))
                ViewInk::setSymbol(label, shown->symbol, replaced, shown->side);
            else if (auto *button = qobject_cast<QAbstractButton *>(widget))
                ViewInk::setSymbol(button, shown->symbol, replaced, shown->side);
        }
    }
    // Only colours the view set itself: inherited ones already follow the window's (a parent is restyled
    // before its children, and a palette reaches the widgets inside at once).
    if (widget->testAttribute(Qt::WA_SetPalette) && widget->parentWidget() && !widget->isWindow()) {
        QPalette own = widget->palette();
        if (palette(own, from, to, widget->parentWidget()->palette()))
            widget->setPalette(own);
    }
}

} // namespace TarselMac::AdaptiveRestyle
