#include "TarselMac/Messages/MarkdownTableView.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Messages/DrawnParts.h"
#include "TarselMac/Messages/MessageLabels.h"
#include "TarselMacCore/Markdown/MessageMarkdown.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>

namespace TarselMac {

using Table = TarselMacCore::MarkdownBlock::Table;

namespace {

Qt::Alignment alignmentOf(Table::Alignment alignment)
{
    switch (alignment) {
    case Table::Alignment::center:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case Table::Alignment::right:
        return Qt::AlignRight | Qt::AlignVCenter;
    case Table::Alignment::left:
    case Table::Alignment::none:
        break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// A cell's words: selectable rich text on one line (a wide table scrolls instead of wrapping).
QLabel *cellLabel(const QString &markdown, Qt::Alignment alignment, bool header, QWidget *parent)
{
    QLabel *label = MessageLabels::rich(TarselMacCore::MessageMarkdown::inlineText(markdown).toHtml(),
                                        TextStyle::body, parent);
    label->setWordWrap(false);
    label->setAlignment(alignment);
    label->setContentsMargins(8, 4, 8, 4);
    label->setObjectName(header ? QStringLiteral("markdownTableHeader")
                                : QStringLiteral("markdownTableCell"));
    if (header) {
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
    }
    label->setAutoFillBackground(false);
    return label;
}

} // namespace

MarkdownTableView::MarkdownTableView(const Table &table, QWidget *parent)
    : QTableWidget(int(table.rows.size()) + 1, int(table.header.size()), parent)
{
    setObjectName(QStringLiteral("markdownTable"));
    setAccessibleName(QStringLiteral("Table"));
    setAccessibleDescription(
        QStringLiteral("%1 columns, %2 rows").arg(table.header.size()).arg(table.rows.size()));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::TabFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::StyledPanel);
    // The grid is drawn here in the border colour of the appearance shown (the style's own grid colour
    // nearly vanishes on the dark page).
    setShowGrid(false);
    setWordWrap(false);
    // As wide as its columns, never wider than the message: past that it scrolls.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // The page shows through: a table in a reply sits on the message, not on a white sheet.
    viewport()->setAutoFillBackground(false);

    m_table = table;
    placeRow(0, table.header, true);
    for (int row = 0; row < int(table.rows.size()); ++row)
        placeRow(row + 1, table.rows.at(row), false);
    fitToCells();
}

void MarkdownTableView::placeRow(int row, const QStringList &cells, bool header)
{
    for (int column = 0; column < columnCount(); ++column) {
        const QString text = cells.value(column);
        auto *item = new QTableWidgetItem;
        // What a screen reader hears for the cell: its words without their marks. The label on top
        // draws them.
        item->setData(Qt::AccessibleTextRole, TarselMacCore::MessageMarkdown::inlineText(text).plainText());
        item->setFlags(Qt::ItemIsEnabled);
        setItem(row, column, item);
        setCellWidget(row, column,
                      cellLabel(text, alignmentOf(m_table.alignments.value(column)), header, viewport()));
    }
}

bool MarkdownTableView::setTable(const Table &table)
{
    if (table.header.size() != m_table.header.size() || table.alignments != m_table.alignments)
        return false;
    const auto cellsOf = [](const Table &of, int row) {
        return row == 0 ? of.header : of.rows.value(row - 1);
    };
    const int shownRows = rowCount();
    setRowCount(int(table.rows.size()) + 1);
    for (int row = 0; row < rowCount(); ++row) {
        const QStringList cells = cellsOf(table, row);
        if (row >= shownRows) {
            placeRow(row, cells, false);
            continue;
        }
        const QStringList before = cellsOf(m_table, row);
        for (int column = 0; column < columnCount(); ++column) {
            const QString text = cells.value(column);
            if (text == before.value(column))
                continue;
            if (QTableWidgetItem *cell = item(row, column))
                cell->setData(Qt::AccessibleTextRole,
                              TarselMacCore::MessageMarkdown::inlineText(text).plainText());
            if (auto *label = qobject_cast<QLabel *>(cellWidget(row, column)))
                label->setText(TarselMacCore::MessageMarkdown::inlineText(text).toHtml());
        }
    }
    if (isVisible())
        for (int row = shownRows; row < rowCount(); ++row)
            for (int column = 0; column < columnCount(); ++column)
                if (QWidget *cell = cellWidget(row, column))
                    cell->show();
    m_table = table;
    setAccessibleDescription(
        QStringLiteral("%1 columns, %2 rows").arg(table.header.size()).arg(table.rows.size()));
    QList<int> widths;
    for (int column = 0; column < columnCount(); ++column)
        widths.append(columnWidth(column));
    fitToCells();
    m_columnsMoved = false;
    for (int column = 0; column < columnCount(); ++column)
        m_columnsMoved = m_columnsMoved || columnWidth(column) != widths.value(column);
    updateGeometry();
    return true;
}

int MarkdownTableView::changedFrom(const Table &before) const
{
    if (m_columnsMoved)
        return 0;
    const auto cellsOf = [](const Table &of, int row) {
        return row == 0 ? of.header : of.rows.value(row - 1);
    };
    int row = 0;
    while (row < rowCount() && row <= int(before.rows.size()) &&
           cellsOf(before, row) == cellsOf(m_table, row))
        ++row;
    if (row >= rowCount())
        return height();
    // The grid line above a row is drawn with the row.
    return std::max(0, frameWidth() + rowViewportPosition(row) - 2);
}

void MarkdownTableView::fitToCells()
{
    resizeColumnsToContents();
    resizeRowsToContents();
    fitHeight();
}

int MarkdownTableView::contentWidth() const
{
    int width = 0;
    for (int column = 0; column < columnCount(); ++column)
        width += columnWidth(column);
    return width + 1;
}

int MarkdownTableView::contentHeight() const
{
    int height = 0;
    for (int row = 0; row < rowCount(); ++row)
        height += rowHeight(row);
    return height + 1;
}

QSize MarkdownTableView::sizeHint() const
{
    return {contentWidth() + 2 * frameWidth(), maximumHeight()};
}

QSize MarkdownTableView::minimumSizeHint() const
{
    // Narrower than its columns is fine: it scrolls sideways then.
    return {60, maximumHeight()};
}

void MarkdownTableView::fitHeight()
{
    // As tall as its rows, plus room for the sideways scroll bar when the columns do not fit.
    const bool scrolls = contentWidth() > viewport()->width() && viewport()->width() > 0 &&
                         width() < contentWidth() + 2 * frameWidth();
    const int height =
        contentHeight() + 2 * frameWidth() + (scrolls ? horizontalScrollBar()->sizeHint().height() : 0);
    if (height != maximumHeight())
        setFixedHeight(height);
}

void MarkdownTableView::paintEvent(QPaintEvent *event)
{
    QTableWidget::paintEvent(event);
    QPainter painter(viewport());
    drawGrid(painter);
}

void MarkdownTableView::draw(QPainter &painter, const QRegion &part) const
{
    const QRegion shown = part.intersected(rect());
    if (shown.isEmpty())
        return;
    const auto partOf = [this](const QWidget *widget, const QRegion &within) {
        const QRect place(widget->mapTo(this, QPoint()), widget->size());
        return widget->isVisible() ? within.intersected(place).translated(-place.topLeft()) : QRegion();
    };
    // The frame, as the table paints it.
    painter.save();
    painter.setClipRegion(shown, Qt::IntersectClip);
    DrawnParts::takeInkOf(painter, *this);
    const_cast<MarkdownTableView *>(this)->drawFrame(&painter);
    painter.restore();
    // The cells draw nothing (their words are the labels'), and the viewport no background of its own: the
    // grid, then the labels.
    const QWidget *cells = viewport();
    if (const QRegion inside = partOf(cells, shown); !inside.isEmpty()) {
        const QPoint at = cells->mapTo(this, QPoint());
        painter.save();
        painter.translate(at);
        painter.setClipRegion(inside, Qt::IntersectClip);
        DrawnParts::takeInkOf(painter, *cells);
        drawGrid(painter);
        painter.restore();
        for (QObject *object : cells->children()) {
            const auto *label = qobject_cast<const QLabel *>(object);
            // A cell scrolled partly out of view is cut at the viewport's edge.
            const QRegion words = label ? partOf(label, inside.translated(at)) : QRegion();
            if (words.isEmpty())
                continue;
            painter.save();
            painter.translate(label->mapTo(this, QPoint()));
            painter.setClipRegion(words, Qt::IntersectClip);
            const bool drawn = MessageLabels::draw(label, painter);
            painter.restore();
            if (!drawn)
                DrawnParts::render(*label, painter, label->mapTo(this, QPoint()), words);
        }
    }
    // Anything else shown (the scroll bar of a wide table) is the table's to draw.
    for (QObject *object : children()) {
        const auto *child = qobject_cast<const QWidget *>(object);
        if (!child || child == cells || child->isWindow())
            continue;
        if (const QRegion other = partOf(child, shown); !other.isEmpty())
            DrawnParts::render(*child, painter, child->mapTo(this, QPoint()), other);
    }
}

void MarkdownTableView::drawGrid(QPainter &painter) const
{
    painter.setPen(TarselAppearance::border().resolve(this));
    const int right = columnViewportPosition(columnCount() - 1) + columnWidth(columnCount() - 1);
    const int bottom = rowViewportPosition(rowCount() - 1) + rowHeight(rowCount() - 1);
    for (int column = 1; column < columnCount(); ++column) {
        const int x = columnViewportPosition(column) - 1;
        painter.drawLine(x, 0, x, bottom - 1);
    }
    for (int row = 1; row < rowCount(); ++row) {
        const int y = rowViewportPosition(row) - 1;
        painter.drawLine(0, y, right - 1, y);
    }
}

void MarkdownTableView::resizeEvent(QResizeEvent *event)
{
    QTableWidget::resizeEvent(event);
    fitHeight();
}

void MarkdownTableView::changeEvent(QEvent *event)
{
    QTableWidget::changeEvent(event);
    // A new font (or a new appearance's palette) changes the cells' sizes.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitToCells();
}

} // namespace TarselMac

#include "moc_MarkdownTableView.cpp"
