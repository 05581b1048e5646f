/*
 * Places items from left to right and starts a new line when the next one does not fit. The same
 * pass measures and places: heightForWidth runs it without moving anything, setGeometry runs it
 * again with moves, so the height asked for matches the height used. Items wait in a list until
 * their line is full, because only then are its height and free space known.
 */
#include "TarselMac/Appearance/WrappingRowLayout.h"

#include <QWidget>

#include <algorithm>

namespace TarselMac {

WrappingRowLayout::WrappingRowLayout(QWidget *parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent)
    , m_horizontal(horizontalSpacing)
    , m_vertical(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

WrappingRowLayout::~WrappingRowLayout()
{
    // takeAt gives null once the list is empty, which ends the loop. Deleting an item leaves its
    // widget alone.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrappingRowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int WrappingRowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *WrappingRowLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem *WrappingRowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations WrappingRowLayout::expandingDirections() const
{
    return {};
}

bool WrappingRowLayout::hasHeightForWidth() const
{
    return true;
}

int WrappingRowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize WrappingRowLayout::minimumSize() const
{
    // As narrow as the widest item: every other one can go to a line of its own.
    QSize size;
    for (const QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->sizeHint());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize WrappingRowLayout::sizeHint() const
{
    // All on one line.
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        // The gap goes only between items: widths 40 and 60 with spacing 8 make 108.
        width += (width > 0 ? m_horizontal : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void WrappingRowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrappingRowLayout::arrange(const QRect &rect, bool move) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    struct Placed {
        QLayoutItem *item;
        QRect place;
        bool afterStretch;
    };
    QList<Placed> line;
    bool stretched = false;
    const auto placeLine = [&] {
        // What follows a stretch goes to the line's right end; the items of a line share its middle.
        const int right = line.isEmpty() ? 0 : area.right() + 1 - line.last().place.right() - 1;
        for (const Placed &placed : line) {
            if (move)
                placed.item->setGeometry(placed.place.translated(placed.afterStretch ? std::max(0, right) : 0,
                                                                 (lineHeight - placed.place.height()) / 2));
        }
        line.clear();
        stretched = false;
    };
    for (QLayoutItem *item : m_items) {
        if (item->spacerItem()) {
            stretched = true;
            continue;
        }
        if (item->isEmpty())
            continue;
        QSize hint = item->sizeHint();
        if (area.width() > 0) // a line never reaches past the row, even for an item wider than it
            hint.setWidth(std::min(hint.width(), area.width()));
        // The first item of a line never wraps, or one as wide as the row would leave an empty
        // line above it. An exact fit stays: 150 + 50 in a row of 200.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            // placeLine clears the flag, but items after a stretch keep to the right end on the
            // following lines too.
            const bool carried = stretched;
            placeLine();
            stretched = carried;
            x = area.x();
            y += lineHeight + m_vertical;
            lineHeight = 0;
        }
        line.append({item, QRect(QPoint(x, y), hint), stretched});
        x += hint.width() + m_horizontal;
        lineHeight = std::max(lineHeight, hint.height());
    }
    placeLine();
    // The last line adds no spacing below it: two lines of 20 with spacing 6 and no margins give
    // 26 + 20 = 46.
    return y + lineHeight - rect.y() + contentsMargins().bottom();
}

} // namespace TarselMac
