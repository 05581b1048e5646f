#pragma once

class QPainter;
class QPoint;
class QRegion;
class QWidget;

namespace TarselMac {

// Helpers for drawing a widget's parts straight with a painter, as rendering the widget would draw them.
// (Rendering any widget first visits every widget of its window: a long reply's row has hundreds.)
namespace DrawnParts {

// Sets `painter` up as painting `widget` would: the widget's direction, font, foreground and background.
void takeInkOf(QPainter &painter, const QWidget &widget);
// Renders `part` of `widget` (in its own coordinates) with its children, its top left at `topLeft` in the
// painter's coordinates: for what is not drawn straight.
void render(const QWidget &widget, QPainter &painter, const QPoint &topLeft, const QRegion &part);

} // namespace DrawnParts

} // namespace TarselMac
