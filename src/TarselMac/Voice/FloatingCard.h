#pragma once

#include <QApplication>
#include <QColor>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "TarselMac/Appearance/TextStyle.h"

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

// A panel's width drawn as `drawn` at the body font, grown with `panel`'s font so that its words keep their
// room, and never wider than the free area of `screen` less `margin` on each side.
inline int width(int drawn, const QWidget *panel, const QScreen *screen, int margin = 0)
{
    const int grown = grownWithFont(drawn, panel->font());
    return screen ? std::min(grown, screen->availableGeometry().width() - 2 * margin) : grown;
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

// Makes a floating panel one that a Wayland compositor shows over the application's window without giving
// it the keyboard, before the panel is shown. A Wayland client cannot place a top-level window, and a
// compositor gives every top-level window the focus (and a tiling one tiles it, with a title bar): the
// panel becomes a tooltip-type window of the application's main window, which Wayland draws as a popup
// of that window (an xdg popup without a grab): never focused, never tiled, placed where the panel puts
// itself relative to that window. With no main window on screen it stays a top-level window. Elsewhere
// nothing changes. True when the panel is such a popup now.
inline bool keepOffTheKeyboardOnWayland(QWidget *panel)
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return false;
    QWidget *anchor = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!qobject_cast<QMainWindow *>(window) || !window->isVisible() || window->isMinimized())
            continue;
        if (!anchor || window->isActiveWindow())
            anchor = window;
    }
    if (!anchor || !anchor->windowHandle())
        return false;
    if ((panel->windowFlags() & Qt::WindowType_Mask) != Qt::ToolTip)
        panel->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    panel->winId();
    if (QWindow *window = panel->windowHandle()) {
        if (window->transientParent() != anchor->windowHandle()) {
            panel->hide();
            window->setTransientParent(anchor->windowHandle());
        }
    }
    return true;
}

} // namespace TarselMac::FloatingCard
