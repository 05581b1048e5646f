#pragma once

#include <QColor>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWidget>

#include <algorithm>

namespace TarselMac::FloatingCard {

// The rounded card of a floating panel: the window colour almost opaque (the desktop shows faintly
// through where a compositor runs) and a hairline edge.
inline void paint(QWidget *panel, const QRect &card, qreal radius, QColor edge = QColor(255, 255, 255, 31))
{
    QPainter painter(panel);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    QColor fill = panel->palette().color(QPalette::Window);
    fill.setAlphaF(0.96);
    painter.fillPath(path, fill);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(path);
}

// A wrapping label inside a window sized from its content: the height its text needs at `width` is set as
// its least, since the window's size is taken before the label learns its width.
inline void fitHeight(QLabel *label, int width)
{
    label->setWordWrap(true);
    label->setMinimumHeight(std::min(label->heightForWidth(width), label->maximumHeight()));
}

// Empties a card's rows before it is filled again. The button that changed the state may still be inside
// its click: the old rows leave the card now and are deleted on a later turn.
inline void retireRows(QLayout *content)
{
    const auto retire = [](QWidget *widget) {
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    };
    while (QLayoutItem *item = content->takeAt(0)) {
        if (QWidget *widget = item->widget())
            retire(widget);
        else if (QLayout *layout = item->layout())
            retireRows(layout);
        delete item;
    }
}

} // namespace TarselMac::FloatingCard
