// A conversation of 10,000 messages in a window of its own: it opens and pages from top to bottom without a
// widget per message. The times it takes are printed for the record, never asserted.
#include "ConversationFixture.h"
#include "LongThread.h"
#include "WindowShots.h"

#include "TarselMac/Conversation/LiveConversationView.h"
#include "TarselMac/Conversation/LiveTranscriptView.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QScrollBar>

#include <iostream>

namespace {

using namespace ConversationFixture;
using namespace TarselMac;
using ZuzodozizOrir::Fleet;

constexpr int messageCount = 10000;

int visibleRows(const QListView *list)
{
    int rows = 0;
    const QRect viewport = list->viewport()->rect();
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        if (list->visualRect(list->model()->index(row, 0)).intersects(viewport))
            ++rows;
    }
    return rows;
}

int childWidgets(const QListView *list)
{
    return int(list->viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size());
}

TEST(LongTranscript, opensAndPagesWithoutAWidgetPerMessage)
{
    Session session;
    auto teammate = StoreFixtures::bot("b1", "t1", {{"name", "Archivist"}});
    teammate.messages = LongThread::messages(messageCount);
    session.connect(Fleet{{teammate}, {}});
    session.window->setSelectedThreadId(u"t1"_qs);
    Session::settle();
    ASSERT_EQ(session.live->transcript(u"t1"_qs).size(), messageCount);

    QMainWindow window;
    window.resize(1000, 760);
    QElapsedTimer opening;
    opening.start();
    auto *view =
        new LiveConversationView(ConversationLinks::of(session.live.get()), session.window,
                                 ConversationCollaborators{std::make_shared<ScriptedFilePicker>(), {}});
    window.setCentralWidget(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    QApplication::processEvents();
    TranscriptListView *list = view->transcript()->list();
    list->viewport()->repaint();
    const qint64 openMs = opening.elapsed();
    QScrollBar *bar = list->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum()) << "opens at the newest message";
    WindowShots::shoot(&window, QStringLiteral("1-opened-at-the-end"));

    QElapsedTimer layout;
    layout.start();
    list->doItemsLayout();
    const qint64 layoutMs = layout.elapsed();
    std::cout << "[ figures ] one layout " << layoutMs << " ms, open " << openMs << " ms" << std::endl;
    const int shownRows = visibleRows(list);
    EXPECT_GT(shownRows, 1);
    EXPECT_LT(childWidgets(list), shownRows + 2);

    // Page from the top to the bottom, repainting each page at once, and keep the slowest repaint.
    QElapsedTimer paging;
    paging.start();
    bar->setValue(0);
    list->viewport()->repaint();
    qint64 slowestNs = 0;
    int pages = 0;
    int mostChildren = 0;
    while (true) {
        QElapsedTimer repaint;
        repaint.start();
        list->viewport()->repaint();
        slowestNs = std::max(slowestNs, repaint.nsecsElapsed());
        mostChildren = std::max(mostChildren, childWidgets(list));
        if (pages == 100)
            WindowShots::shoot(&window, QStringLiteral("2-paging-in-the-middle"));
        if (bar->value() >= bar->maximum())
            break;
        bar->setValue(bar->value() + bar->pageStep());
        ++pages;
        // A turn of the event loop, as between two presses of Page Down: rows that were measured on their
        // first paint are laid out again, and the row that was under the pointer is let go.
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const qint64 pagingMs = paging.elapsed();
    WindowShots::shoot(&window, QStringLiteral("3-paged-to-the-end"));
    EXPECT_GT(pages, 100);
    EXPECT_LT(mostChildren, shownRows + 2);

    // The row under the pointer opens as a real row, one at a time.
    const QModelIndex hovered = list->indexAt(list->viewport()->rect().center());
    list->openRow(hovered);
    EXPECT_TRUE(list->openedRow());
    EXPECT_LT(childWidgets(list), shownRows + 2);
    const QImage last = WindowShots::shoot(&window, QStringLiteral("4-a-row-opened"));
    EXPECT_GT(WindowShots::distinctColours(last), 20);

    std::cout << "[ figures ] " << messageCount << " messages: open " << openMs << " ms; " << pages
              << " pages top to bottom in " << pagingMs << " ms; slowest repaint " << slowestNs / 1000
              << " us; one layout of all rows " << layoutMs << " ms; rows on screen " << shownRows
              << ", child widgets at most " << mostChildren << std::endl;
}

} // namespace
