#include "TarselMac/Accessibility/ReadingOrder.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QLayout>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <tuple>

namespace TarselMac::ReadingOrder {

namespace {

// A widget Tab stops at itself; one with a focus proxy hands the focus on and is reached through it.
bool isTabStop(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
}

// The widgets a layout places, in reading order: a box laid out backwards is read from its far end, a
// grid or form row by row.
void placedBy(QLayout *layout, QList<QWidget *> &out)
{
    QList<std::tuple<int, int, int>> order; // row, column, index
    const int count = layout->count();
    auto *grid = qobject_cast<QGridLayout *>(layout);
    auto *form = qobject_cast<QFormLayout *>(layout);
    auto *box = qobject_cast<QBoxLayout *>(layout);
    const bool backwards =
        box && (box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop);
    for (int index = 0; index < count; ++index) {
        int row = 0;
        int column = backwards ? count - index : index;
        if (grid) {
            int rowSpan = 0;
            int columnSpan = 0;
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        } else if (form) {
            QFormLayout::ItemRole role = QFormLayout::LabelRole;
            form->getItemPosition(index, &row, &role);
            column = int(role);
        }
        order.append({row, column, index});
    }
    std::stable_sort(order.begin(), order.end());
    for (const auto &[row, column, index] : order) {
        QLayoutItem *item = layout->itemAt(index);
        if (!item)
            continue;
        if (QWidget *widget = item->widget())
            out.append(widget);
        else if (QLayout *inner = item->layout())
            placedBy(inner, out);
    }
}

// A widget's own child widgets in reading order (windows it owns, such as dialogs, left out).
QList<QWidget *> childrenInReadingOrder(QWidget *parent)
{
    QList<QWidget *> placed;
    if (QLayout *layout = parent->layout()) {
        if (QWidget *bar = layout->menuBar())
            placed.append(bar);
        placedBy(layout, placed);
    }
    QList<QWidget *> ordered;
    const QSet<QWidget *> inLayout(placed.cbegin(), placed.cend());
    for (QWidget *widget : std::as_const(placed)) {
        if (widget->parentWidget() == parent && !widget->isWindow())
            ordered.append(widget);
    }
    QList<QWidget *> unplaced;
    for (QObject *object : parent->children()) {
        auto *widget = qobject_cast<QWidget *>(object);
        if (widget && !widget->isWindow() && !inLayout.contains(widget))
            unplaced.append(widget);
    }
    const bool rightToLeft = parent->layoutDirection() == Qt::RightToLeft;
    std::stable_sort(unplaced.begin(), unplaced.end(), [rightToLeft](const QWidget *a, const QWidget *b) {
        if (a->y() != b->y())
            return a->y() < b->y();
        return rightToLeft ? a->x() > b->x() : a->x() < b->x();
    });
    return ordered + unplaced;
}

void collect(QWidget *widget, QList<QWidget *> &out)
{
    for (QWidget *child : childrenInReadingOrder(widget)) {
        if (isTabStop(child))
            out.append(child);
        collect(child, out);
    }
}

} // namespace

QList<QWidget *> stops(QWidget *page)
{
    QList<QWidget *> out;
    if (page)
        collect(page, out);
    return out;
}

void apply(QWidget *page)
{
    const QList<QWidget *> order = stops(page);
    if (order.isEmpty())
        return;
    const QSet<QWidget *> members(order.cbegin(), order.cend());
    // The page's first stop on Tab's way as it is, and the Tab stop outside the page just before it.
    QWidget *head = nullptr;
    for (QWidget *widget = page->nextInFocusChain(); widget != page && !head;
         widget = widget->nextInFocusChain()) {
        if (members.contains(widget))
            head = widget;
    }
    if (!head)
        return;
    QWidget *before = nullptr;
    for (QWidget *widget = head->previousInFocusChain(); widget != head && !before;
         widget = widget->previousInFocusChain()) {
        if (!members.contains(widget) && !page->isAncestorOf(widget) && widget != page &&
            widget->focusPolicy() != Qt::NoFocus)
            before = widget;
    }
    // Left alone when the way already reads the page in order.
    QList<QWidget *> way;
    QWidget *start = before ? before : head;
    QWidget *widget = start;
    do {
        if (members.contains(widget))
            way.append(widget);
        widget = widget->nextInFocusChain();
    } while (widget != start && way.size() < order.size());
    if (way == order)
        return;
    if (before)
        QWidget::setTabOrder(before, order.first());
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

} // namespace TarselMac::ReadingOrder
