#include "ConversationViewFakes.h"
#include "LongThread.h"

#include "TarselMac/Conversation/LiveTranscriptView.h"
#include "TarselMac/Messages/MessageRow.h"
#include "TarselMacCore/Shell/LiveWindowState.h"

#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

using namespace ConversationViewFakes;
using namespace TarselMac;
using namespace TarselMacCore;
using StoreFixtures::message;

QList<ZuzodozizOrir::Message> lines(int count)
{
    QList<ZuzodozizOrir::Message> messages;
    for (int i = 0; i < count; ++i) {
        const std::string id = "m" + std::to_string(i);
        messages.append(StoreFixtures::message(id.c_str(), i % 2 ? "bot" : "user", "text", i,
                                               {{"text", "Line " + std::to_string(i)}}));
    }
    return messages;
}

struct Transcript {
    Thread thread;
    // The window's reveal requests; no session behind it.
    LiveWindowState window{nullptr};
    ManualDelays delays;
    std::unique_ptr<LiveTranscriptView> view;

    explicit Transcript(int count, bool show = true)
        : thread(u"t1"_qs, lines(count))
    {
        if (show)
            open();
    }
    void open()
    {
        view = std::make_unique<LiveTranscriptView>(&thread.store, false, delays.delay());
        view->followReveals(&window);
        view->resize(600, 400);
        view->show();
        settle();
    }
    // What the stream delivers, then a turn of the event loop as after each frame.
    void message(const ZuzodozizOrir::Message &added)
    {
        thread.message(added);
        settle();
    }
    void patch(const ZuzodozizOrir::Message &changed)
    {
        thread.patch(changed);
        settle();
    }
    QScrollBar *bar() const { return view->list()->verticalScrollBar(); }
    int distanceFromEnd() const { return bar()->maximum() - bar()->value(); }
    // The vertical centre of a message's row within the visible part.
    int rowCentre(const QString &id) const
    {
        const int row = int(*thread.store.rowOf(id));
        return view->list()->visualRect(view->list()->model()->index(row, 0)).center().y();
    }
};

TEST(LiveTranscriptView, emptyThreadsGreet)
{
    Thread empty(u"t1"_qs);
    for (const bool room : {false, true}) {
        LiveTranscriptView view(&empty.store, room);
        view.show();
        settle();
        EXPECT_TRUE(view.showsEmptyState());
        EXPECT_EQ(labelText(&view, u"emptyTitle"_qs), room ? u"Room conversation"_qs : u"Say hello"_qs);
        EXPECT_EQ(labelText(&view, u"emptyNote"_qs),
                  room ? u"No messages in this room yet."_qs : u"This teammate has no conversation yet."_qs);
        // An empty screen says what to do.
        EXPECT_EQ(labelText(&view, u"emptyHint"_qs), room
                                                         ? u"Write below to start the room’s conversation."_qs
                                                         : u"Write a message below to start."_qs);
    }
}

TEST(LiveTranscriptView, followsTheEndOnlyWhileTheReaderIsNearIt)
{
    Transcript t(60);
    ASSERT_FALSE(t.view->showsEmptyState());
    EXPECT_EQ(t.distanceFromEnd(), 0) << "opens at the end";
    EXPECT_TRUE(t.view->isNearBottom());

    // A new message and a growing reply are followed.
    t.message(message("r1", "bot", "text", 100, {{"text", "Thinking"}}));
    EXPECT_EQ(t.distanceFromEnd(), 0);
    t.patch(message("r1", "bot", "text", 100,
                    {{"text", "Thinking\n\nabout\n\nthis\n\nfor\n\nquite\n\na\n\nwhile"}}));
    EXPECT_EQ(t.distanceFromEnd(), 0) << "the taller last reply is followed";

    // Within 112 pixels of the end still counts as reading along.
    t.bar()->setValue(t.bar()->maximum() - 100);
    settle();
    EXPECT_TRUE(t.view->isNearBottom());
    t.message(message("r2", "bot", "text", 101, {{"text", "More"}}));
    EXPECT_EQ(t.distanceFromEnd(), 0);

    // Further up, nothing moves the view.
    t.bar()->setValue(t.bar()->maximum() - 400);
    settle();
    EXPECT_FALSE(t.view->isNearBottom());
    const int position = t.bar()->value();
    t.message(message("r3", "bot", "text", 102, {{"text", "Ignored"}}));
    t.patch(message("r3", "bot", "text", 102, {{"text", "Ignored\n\nand\n\ngrowing"}}));
    EXPECT_EQ(t.bar()->value(), position);

    // Back near the end, following resumes.
    t.bar()->setValue(t.bar()->maximum());
    settle();
    t.message(message("r4", "bot", "text", 103, {{"text", "Again"}}));
    EXPECT_EQ(t.distanceFromEnd(), 0);
}

// Rows wait at an estimated height until they come into view, and must never show at it: a page scrolled
// into view has its rows' real heights before anything paints, and a message changed in place is
// measured again.
TEST(LiveTranscriptView, rowsShowAtTheirRealHeights)
{
    Thread thread(u"t1"_qs, LongThread::messages(400));
    LiveTranscriptView view(&thread.store, false);
    view.resize(600, 400);
    view.show();
    settle();
    TranscriptListView *list = view.list();
    QScrollBar *bar = list->verticalScrollBar();
    const auto expectRealHeights = [&](const char *where) {
        const QRect area = list->viewport()->rect();
        int shown = 0;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QRect rect = list->visualRect(list->model()->index(row, 0));
            if (!rect.intersects(area))
                continue;
            ++shown;
            MessageRow reference(thread.store.messages().at(row));
            reference.setAttribute(Qt::WA_DontShowOnScreen);
            reference.show();
            const int width = rect.width() - 2 * MessageRowDelegate::horizontalInset;
            EXPECT_EQ(rect.height(), reference.heightForWidth(width) + MessageRowDelegate::rowGap)
                << where << ", row " << row;
        }
        EXPECT_GT(shown, 2) << where;
    };
    expectRealHeights("opened at the end");

    // No turn of the event loop (so no paint) between the scroll and the check.
    bar->setValue(0);
    expectRealHeights("scrolled to the top");
    EXPECT_FALSE(view.isNearBottom());
    bar->setValue(bar->maximum() / 2);
    expectRealHeights("scrolled to the middle");
    EXPECT_FALSE(view.isNearBottom()) << "rows measured on the way never take the reader back to the end";

    bar->setValue(0);
    thread.patch(
        message("m1", "bot", "text", 1, {{"text", "A longer answer now:\n\n- one\n- two\n- three\n- four"}}));
    settle();
    expectRealHeights("a reply changed in place");
    EXPECT_EQ(bar->value(), 0);
}

TEST(LiveTranscriptView, revealCentresAndHighlightsForAWhile)
{
    Transcript t(80);
    const int viewportCentre = t.view->list()->viewport()->height() / 2;

    // Requests for another thread, without a message or for a missing one change nothing.
    for (const RevealRequest &ignored :
         {RevealRequest{u"t2"_qs, u"m10"_qs}, RevealRequest{u"t1"_qs, std::nullopt},
          RevealRequest{u"t1"_qs, u"nope"_qs}}) {
        t.window.reveal(ignored.threadId, ignored.messageId);
        settle();
        EXPECT_EQ(t.view->focusedMessageId(), std::nullopt);
        EXPECT_EQ(t.distanceFromEnd(), 0);
        EXPECT_TRUE(t.view->isNearBottom());
    }

    t.window.reveal(u"t1"_qs, u"m20"_qs);
    settle();
    EXPECT_EQ(t.view->focusedMessageId(), u"m20"_qs);
    EXPECT_NEAR(t.rowCentre(u"m20"_qs), viewportCentre, 30);
    EXPECT_FALSE(t.view->isNearBottom());
    // A new message does not pull the reader away from the revealed one.
    const int position = t.bar()->value();
    t.message(message("late", "bot", "text", 500, {{"text", "Late"}}));
    EXPECT_EQ(t.bar()->value(), position);

    // A second reveal before the first one's time is up: the first timer leaves the new highlight alone.
    t.window.reveal(u"t1"_qs, u"m30"_qs);
    settle();
    ASSERT_EQ(t.delays.entries->size(), 2u);
    EXPECT_EQ((*t.delays.entries)[0].delay, std::chrono::milliseconds(2500));
    auto first = (*t.delays.entries)[0];
    auto second = (*t.delays.entries)[1];
    first.action();
    EXPECT_EQ(t.view->focusedMessageId(), u"m30"_qs);
    second.action();
    EXPECT_EQ(t.view->focusedMessageId(), std::nullopt);
}

// Messages that arrive below a reader who has left the end bring up a button to the end; following along
// at the end, or a reply growing in place, does not. The button goes away once the reader is at the end,
// by the button or by scrolling.
TEST(LiveTranscriptView, messagesArrivingBelowTheReaderOfferAWayToTheEnd)
{
    Transcript t(80);
    QPushButton *marker = t.view->newMessagesButton();
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->accessibleName(), u"New messages — jump to the end"_qs);
    t.message(message("r1", "bot", "text", 100, {{"text", "Followed"}}));
    EXPECT_FALSE(marker->isVisible()) << "a reader at the end sees the message itself";

    t.window.reveal(u"t1"_qs, u"m20"_qs);
    settle();
    t.patch(message("r1", "bot", "text", 100, {{"text", "Followed\n\nand grown"}}));
    EXPECT_FALSE(marker->isVisible()) << "a reply growing in place is no new message";
    const int position = t.bar()->value();
    t.message(message("r2", "bot", "text", 101, {{"text", "From the routine"}}));
    EXPECT_TRUE(marker->isVisible());
    EXPECT_EQ(t.bar()->value(), position) << "the reader stays where they were";
    const QRect onView(marker->mapTo(t.view.get(), QPoint()), marker->size());
    EXPECT_TRUE(t.view->rect().contains(onView));
    EXPECT_GT(onView.center().y(), t.view->height() / 2) << "at the bottom of the messages";

    marker->click();
    settle();
    EXPECT_EQ(t.distanceFromEnd(), 0);
    EXPECT_TRUE(t.view->isNearBottom());
    EXPECT_FALSE(marker->isVisible());
    t.message(message("r3", "bot", "text", 102, {{"text", "Followed again"}}));
    EXPECT_EQ(t.distanceFromEnd(), 0) << "at the end the view follows again";
    EXPECT_FALSE(marker->isVisible());

    // Scrolled up by hand, then back down by hand.
    t.bar()->setValue(t.bar()->maximum() - 400);
    settle();
    t.message(message("r4", "bot", "text", 103, {{"text", "From the webhook"}}));
    EXPECT_TRUE(marker->isVisible());
    t.bar()->setValue(t.bar()->maximum());
    settle();
    EXPECT_FALSE(marker->isVisible());
}

TEST(LiveTranscriptView, aRevealPublishedBeforeTheViewIsShown)
{
    Transcript t(80, false);
    t.window.reveal(u"t1"_qs, u"m5"_qs);
    settle();
    t.open();
    EXPECT_EQ(t.view->focusedMessageId(), u"m5"_qs);
    EXPECT_NEAR(t.rowCentre(u"m5"_qs), t.view->list()->viewport()->height() / 2, 30);
}

} // namespace
