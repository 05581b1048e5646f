#pragma once

// Counts the paint events a widget receives from the moment this is made.

#include <QEvent>
#include <QObject>
#include <QWidget>

struct PaintCount : QObject {
    int count = 0;
    explicit PaintCount(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};
