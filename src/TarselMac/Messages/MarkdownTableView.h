#pragma once

#include "TarselMacCore/Markdown/MarkdownBlock.h"

#include <QTableWidget>

namespace TarselMac {

// A pipe table of a reply: the header row in bold, each column aligned as its delimiter row says, the
// cells' inline Markdown drawn as in the rest of the message. The table is as tall as its rows (it never
// scrolls up and down inside the message) and scrolls sideways when it is wider than the message. It is a
// real table to assistive tools: a screen reader moves through its cells and hears each cell's words with
// its column's header.
class MarkdownTableView : public QTableWidget {
    Q_OBJECT
public:
    explicit MarkdownTableView(const TarselMacCore::MarkdownBlock::Table &table, QWidget *parent = nullptr);

    // Shows `table` in place when it has the same columns as the one shown (a table a reply is streaming
    // into gains rows and its last cell grows): only the cells that differ take their new words. False,
    // with nothing changed, when the columns or their alignments differ.
    bool setTable(const TarselMacCore::MarkdownBlock::Table &table);
    // Where, from its top, the table may draw differently now than it drew `before` (the table shown
    // before the last setTable): the rows above the first that changed, while no column changed its width.
    int changedFrom(const TarselMacCore::MarkdownBlock::Table &before) const;

    // Draws what rendering the table would draw of `part` (in the table's coordinates) with `painter`, whose
    // coordinates are the table's own: its frame, its grid and its cells' words straight, a scroll bar
    // rendered. (Rendering any widget first visits every widget of its window.)
    void draw(QPainter &painter, const QRegion &part) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void placeRow(int row, const QStringList &cells, bool header);
    // The lines between the cells, in the border colour, with `painter` in the viewport's coordinates.
    void drawGrid(QPainter &painter) const;
    void fitToCells();
    void fitHeight();
    int contentWidth() const;
    int contentHeight() const;

    TarselMacCore::MarkdownBlock::Table m_table;
    // Whether the last setTable changed the width of a column (every row is then drawn anew).
    bool m_columnsMoved = true;
};

} // namespace TarselMac
