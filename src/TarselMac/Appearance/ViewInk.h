#pragma once

#include "TarselMac/Appearance/TextStyle.h"

#include <QColor>
#include <QString>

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
// The symbol, colour and side a label or button was last given by setSymbol, if any.
struct ShownSymbol {
    QString symbol;
    QColor color;
    int side = 0;
};
std::optional<ShownSymbol> shownSymbol(const QWidget *widget);

} // namespace ViewInk

} // namespace TarselMac
