// A reply holding a pipe table, in a window as a person reads it: a table, not pipes; its header
// bold, its columns aligned as the delimiter row says, inline Markdown drawn in its cells, a wide table
// scrolling sideways inside the message instead of widening it; a screen reader finds a table of cells.

#include "../AccessibleTree.h"
#include "DrawnStraight.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Conversation/WindowShots.h"
#include "TarselMac/Messages/MarkdownMessageView.h"
#include "TarselMac/Messages/MarkdownTableView.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace TarselMac;

namespace {

const QString reply = QStringLiteral(
    "Here is the plan:\n\n"
    "| Step | Owner | Hours |\n"
    "|:-----|:-----:|------:|\n"
    "| Draft the **brief** | Ada | 2 |\n"
    "| Review `main.cpp` | Bo | 12.5 |\n\n"
    "And the wide one:\n\n"
    "| A | B | C | D | E |\n"
    "|---|---|---|---|---|\n"
    "| a long cell of words that runs on | another long cell of words | and a third one as long as those "
    "| four | five five five five five five |\n");

struct TableWindow {
    QMainWindow window;
    MarkdownMessageView *view = nullptr;

    explicit TableWindow(int width)
    {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        view = new MarkdownMessageView(reply, page);
        column->addWidget(view);
        column->addStretch(1);
        window.setCentralWidget(page);
        window.resize(width, 520);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
    }
};

QString shownText(const QLabel *label)
{
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

} // namespace

TEST(MarkdownTable, aTableInAReplyReadsAsATable)
{
    TableWindow w(560);
    const QList<MarkdownTableView *> tables = w.view->findChildren<MarkdownTableView *>();
    ASSERT_EQ(tables.size(), 2);
    MarkdownTableView *plan = tables.at(0);
    EXPECT_EQ(plan->rowCount(), 3);
    EXPECT_EQ(plan->columnCount(), 3);
    // No pipe of the source is drawn anywhere in the reply.
    for (const QLabel *label : w.view->findChildren<QLabel *>())
        EXPECT_FALSE(shownText(label).contains(u'|')) << shownText(label).toStdString();

    // The header in bold; the columns aligned left, centre and right; inline Markdown drawn in a cell.
    const auto cell = [](MarkdownTableView *table, int row, int column) {
        return qobject_cast<QLabel *>(table->cellWidget(row, column));
    };
    ASSERT_TRUE(cell(plan, 0, 0));
    EXPECT_TRUE(cell(plan, 0, 0)->font().bold());
    EXPECT_FALSE(cell(plan, 1, 0)->font().bold());
    EXPECT_EQ(shownText(cell(plan, 0, 2)), u"Hours"_qs);
    EXPECT_TRUE(cell(plan, 1, 0)->alignment() & Qt::AlignLeft);
    EXPECT_TRUE(cell(plan, 1, 1)->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(cell(plan, 1, 2)->alignment() & Qt::AlignRight);
    EXPECT_EQ(shownText(cell(plan, 1, 0)), u"Draft the brief"_qs);
    EXPECT_TRUE(cell(plan, 1, 0)->text().contains(u"<b>"_qs) ||
                cell(plan, 1, 0)->text().contains(u"font-weight"_qs))
        << cell(plan, 1, 0)->text().toStdString();
    // Every row is on screen: the table is as tall as its rows and never scrolls up and down.
    EXPECT_EQ(plan->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(plan->horizontalScrollBar()->isVisible()) << "the narrow table fits";

    // The wide table stays within the message and scrolls sideways; its last column can be reached.
    MarkdownTableView *wide = tables.at(1);
    EXPECT_LE(wide->width(), w.view->width());
    EXPECT_GT(wide->horizontalScrollBar()->maximum(), 0);
    EXPECT_TRUE(wide->horizontalScrollBar()->isVisible());
    EXPECT_EQ(wide->verticalScrollBar()->maximum(), 0);
    wide->horizontalScrollBar()->setValue(wide->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    const QLabel *last = cell(wide, 1, 4);
    const QRect lastShown(last->mapTo(wide->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(wide->viewport()->rect().intersects(lastShown)) << "the last column scrolled into view";
    wide->horizontalScrollBar()->setValue(0);

    // A screen reader meets a table with its cells' words.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(plan);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->role(), QAccessible::Table);
    EXPECT_FALSE(face->text(QAccessible::Name).isEmpty());
    QAccessibleTableInterface *grid = face->tableInterface();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->columnCount(), 3);
    QAccessibleInterface *reviewCell = grid->cellAt(2, 0);
    ASSERT_TRUE(reviewCell);
    EXPECT_EQ(reviewCell->text(QAccessible::Name), u"Review main.cpp"_qs);

    // Every control of the reply, the tables and their cells included, has a role and a name to speak.
    EXPECT_EQ(AccessibleTree::problems(&w.window), QStringList());

    WindowShots::shootLightAndDark(&w.window, u"markdown-table"_qs);
}

// A table drawn straight (as the transcript draws the blocks of its rows) has the pixels of the table
// rendered, whole and in a band, in either appearance, a wide one with its scroll bar.
TEST(MarkdownTable, drawnStraightItHasThePixelsOfTheTableRendered)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::light ? "light" : "dark");
        TableWindow shown(420);
        TarselAppearance::setColorScheme(&shown.window, scheme);
        QApplication::processEvents();
        const QList<MarkdownTableView *> tables = shown.view->findChildren<MarkdownTableView *>();
        ASSERT_EQ(tables.size(), 2);
        EXPECT_FALSE(tables.at(0)->horizontalScrollBar()->isVisible());
        EXPECT_TRUE(tables.at(1)->horizontalScrollBar()->isVisible()) << "the wide table scrolls";
        for (const MarkdownTableView *table : tables) {
            // The band of its last row, as a reply streaming into the table draws it.
            expectDrawnAsRendered(*table, QRect(0, table->height() - 28, table->width(), 24));
        }
    }
}
