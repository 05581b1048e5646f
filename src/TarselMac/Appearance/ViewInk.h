#pragma once

#include "TarselMac/Appearance/TextStyle.h"

#include <QColor>
#include <QString>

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

} // namespace ViewInk

} // namespace TarselMac
