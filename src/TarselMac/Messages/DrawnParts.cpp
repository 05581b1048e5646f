#include "TarselMac/Messages/DrawnParts.h"

#include <QPainter>
#include <QRegion>
#include <QWidget>

namespace TarselMac::DrawnParts {

void takeInkOf(QPainter &painter, const QWidget &widget)
{
    painter.setLayoutDirection(widget.layoutDirection());
    painter.setFont(widget.font());
    painter.setPen(QPen(widget.palette().brush(widget.foregroundRole()), 1));
    painter.setBackground(widget.palette().brush(widget.backgroundRole()));
}

void render(const QWidget &widget, QPainter &painter, const QPoint &topLeft, const QRegion &part)
{
    // Rendering places the part at a point of the device and applies the painter's own transformation on
    // top of it: the point is the device's, and the painter draws untransformed meanwhile.
    const QPoint target = painter.deviceTransform().map(topLeft + part.boundingRect().topLeft());
    painter.save();
    painter.resetTransform();
    const_cast<QWidget &>(widget).render(&painter, target, part, QWidget::DrawChildren);
    painter.restore();
}

} // namespace TarselMac::DrawnParts
