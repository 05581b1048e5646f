#pragma once

#include "TarselMac/Appearance/TextStyle.h"

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QString>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QWidget;

namespace TarselMac {

// Small helpers the views share for text colours, plain labels and symbols.
namespace ViewInk {

inline constexpr QRgb systemOrange = 0xFFFF9500;
inline constexpr QRgb systemGreen = 0xFF34C759;
inline constexpr QRgb systemRed = 0xFFFF3B30;

// The platform's hierarchical text colours, taken from the widget's own text colour.
enum class Level { secondary, tertiary, quinary };
QColor hierarchical(const QWidget *widget, Level level);

// Sets the colour a widget's text is drawn in.
void setInk(QWidget *widget, const QColor &color);

// A plain (never rich) text label in a text style.
QLabel *styledLabel(const QString &text, TextStyle style, QWidget *parent, const QString &objectName = {});

// A label showing one registered symbol, `side` pixels square, named "symbol-" and the symbol's name.
QLabel *symbolLabel(const QString &symbol, const QColor &color, int side, QWidget *parent);
// Shows a registered symbol tinted in `color` in a label. The label keeps what it shows, so a change of
// the window's appearance tints the symbol again (a pixmap keeps no colour of the palette).
void setSymbol(QLabel *label, const QString &symbol, const QColor &color, int side);
// The same for a button's icon.
void setSymbol(QAbstractButton *button, const QString &symbol, const QColor &color, int side);
// Shows a registered symbol on a button in a colour of the button's own palette (its text colour unless
// `role` says otherwise), with its disabled form in the palette's disabled colour. The symbol is drawn
// again whenever the button's palette changes: another appearance chosen, or the button placed in a window
// of the other appearance. A theme's icon keeps its own colours and shows dark on a dark window.
void setPaletteSymbol(QAbstractButton *button, const QString &symbol,
                      QPalette::ColorRole role = QPalette::ButtonText);
// The same symbol as an icon for actions, tinted from `palette`: the palette of the menu or bar that shows
// it (a menu made when it opens), or, kept up to date by followPalette, of the window that holds the bar.
QIcon paletteSymbolIcon(const QString &symbol, const QPalette &palette,
                        QPalette::ColorRole role = QPalette::ButtonText, double devicePixelRatio = 1.0);
// Runs `apply` now and again whenever the widget's palette changes, for as long as the widget lives.
void followPalette(QWidget *widget, std::function<void()> apply);

// A one-pixel divider in the palette's border colour, drawn in the colour of the appearance it is shown in
// (a colour chosen while it was built would stay light in a dark window, or the reverse).
QWidget *hairline(QWidget *parent, const QString &objectName = QStringLiteral("hairline"));

// The symbol, colour and side a label or button was last given by setSymbol or setPaletteSymbol, if any;
// `role` is set for a symbol that follows its palette by itself.
struct ShownSymbol {
    QString symbol;
    QColor color;
    int side = 0;
    std::optional<QPalette::ColorRole> role;
};
std::optional<ShownSymbol> shownSymbol(const QWidget *widget);

} // namespace ViewInk

} // namespace TarselMac
