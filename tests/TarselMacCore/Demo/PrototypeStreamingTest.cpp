/*
 * Checks the locally generated replies: which text a prompt gets, and how it is written into a
 * thread one word per tick. A reply runs from beginStreamingDemo() until the tick after its last
 * word, or until stopStreamingDemo(). The fake tickers let a test halt at an exact word and fire a
 * stopped ticker late; the last test uses the real timer and an event loop instead. A thread holds
 * its reply under the id fixture-stream, which streamed() looks up.
 */
#include "TarselMacCore/Demo/PrototypeModel.h"

#include "FakeTicker.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace TarselMacCore;
using ZuzodozizOrir::Message;

namespace {

const QString suffix = QStringLiteral(" Sample reply generated locally.");

std::unique_ptr<PrototypeModel> makeModel(FakeTickers &tickers)
{
    auto model = PrototypeModel::fixture();
    tickers.install(*model);
    return model;
}

// Returns a copy of the thread's reply, or nothing while no word has been written. The first match
// is enough because a later reply in the same thread reuses that message.
std::optional<Message> streamed(const PrototypeModel &model, const QString &thread)
{
    for (const auto &message : model.transcripts().value(thread))
        if (message.id == "fixture-stream")
            return message;
    return std::nullopt;
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper; the
// calling test goes on.
void send(PrototypeModel &model, const QString &text)
{
    model.setDraft(text);
    ASSERT_TRUE(model.sendDraft());
}

} // namespace

TEST(PrototypeStreaming, ReplyIsChosenByKeyword)
{
    const QString meeting = PrototypeModel::sampleResponse("x");
    struct Case {
        const char *prompt;
        const char *replyStart;
    } cases[] = {
        {"Prep my MEETING today", "Write down the decision"},
        {"meetings", "Write down the decision"},
        {"What's my plan?", "Choose one important outcome"},
        {"Tuesday", "Choose one important outcome"},
        {"TODAY", "Choose one important outcome"},
        {"hello there", "Let's break this into"},
        {"", "Let's break this into"},
    };
    // The table fixes precedence and matching: the first prompt contains both meeting and today
    // and gets the meeting reply, letter case does not matter, and Tuesday gets the plan reply
    // with neither plan nor today in it.
    for (const auto &c : cases) {
        const QString reply = PrototypeModel::sampleResponse(c.prompt);
        EXPECT_TRUE(reply.startsWith(c.replyStart)) << c.prompt;
        EXPECT_TRUE(reply.endsWith(suffix)) << c.prompt;
    }
    // Splitting at spaces gives the number of ticks a reply needs for its full text. Other tests
    // rely on these counts: 25 for the plan reply, and 27 for a prompt without a keyword such as
    // "x".
    EXPECT_EQ(PrototypeModel::sampleResponse("meeting").split(' ').size(), 23);
    EXPECT_EQ(PrototypeModel::sampleResponse("plan").split(' ').size(), 25);
    EXPECT_EQ(meeting.split(' ').size(), 27);
}

TEST(PrototypeStreaming, WritesOneWordPerTickThenEnds)
{
    FakeTickers tickers;
    auto model = makeModel(tickers);
    model->setSelection(ConversationSelection::bot("bot-quill"));
    send(*model, "Plan my day");
    model->beginStreamingDemo();
    ASSERT_TRUE(tickers.last());
    EXPECT_EQ(tickers.last()->interval, 120);
    EXPECT_TRUE(model->streaming());
    EXPECT_EQ(model->streamingThreadID(), "thread-quill");
    EXPECT_TRUE(model->selectedThreadIsStreaming());
    // Beginning only starts the ticker; the reply message appears with the first tick.
    EXPECT_FALSE(streamed(*model, "thread-quill"));

    tickers.fire(1);
    auto reply = streamed(*model, "thread-quill");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, "Choose");
    EXPECT_EQ(reply->role, Message::Role::bot);
    EXPECT_EQ(model->selectedMessages().last().id, "fixture-stream");
    tickers.fire(2);
    EXPECT_EQ(streamed(*model, "thread-quill")->text, "Choose one important");

    // Another conversation does not show it as streaming, while the reply keeps growing in its thread.
    model->setSelection(ConversationSelection::bot("bot-ledger"));
    EXPECT_FALSE(model->selectedThreadIsStreaming());
    // 1 + 2 + 22 ticks make 25, the number of words in the plan reply, so the text is complete but
    // the reply still counts as streaming. The 26th tick finds no word left and ends it, stopping
    // the ticker and adding no message.
    tickers.fire(22);
    const QString full = PrototypeModel::sampleResponse("Plan my day");
    EXPECT_EQ(streamed(*model, "thread-quill")->text, full);
    EXPECT_TRUE(model->streaming());
    tickers.fire(1);
    EXPECT_FALSE(model->streaming());
    EXPECT_FALSE(model->streamingThreadID());
    EXPECT_FALSE(tickers.last()->running);
    EXPECT_EQ(model->transcripts().value("thread-quill").size(), 2);
}

TEST(PrototypeStreaming, StopKeepsTheWordsWritten)
{
    FakeTickers tickers;
    auto model = makeModel(tickers);
    model->setSelection(ConversationSelection::bot("bot-quill"));
    model->beginStreamingDemo(); // no user message: the third reply
    tickers.fire(5);
    model->stopStreamingDemo();
    EXPECT_FALSE(model->streaming());
    EXPECT_FALSE(model->streamingThreadID());
    EXPECT_FALSE(tickers.last()->running);
    EXPECT_EQ(streamed(*model, "thread-quill")->text, "Let's break this into one");
    // A tick queued before the stop changes nothing.
    tickers.last()->fire();
    EXPECT_EQ(streamed(*model, "thread-quill")->text, "Let's break this into one");
    model->stopStreamingDemo(); // harmless when idle
}

TEST(PrototypeStreaming, LateTickOfAStoppedReplyLeavesTheNewOneAlone)
{
    FakeTickers tickers;
    auto model = makeModel(tickers);
    model->setSelection(ConversationSelection::bot("bot-quill"));
    send(*model, "meeting");
    model->beginStreamingDemo();
    tickers.fire(2);
    const auto old = tickers.last();
    model->stopStreamingDemo();
    model->beginStreamingDemo();
    const auto current = tickers.last();
    ASSERT_NE(old, current);
    old->fire();
    EXPECT_FALSE(old->running);
    EXPECT_TRUE(current->running);
    // Starting again does not clear the old text. It stays at two words until the new ticker's
    // first tick replaces it with a single word.
    EXPECT_EQ(streamed(*model, "thread-quill")->text, "Write down");
    current->fire();
    EXPECT_EQ(streamed(*model, "thread-quill")->text, "Write");
}

TEST(PrototypeStreaming, SecondReplyInAThreadRewritesTheFirst)
{
    FakeTickers tickers;
    auto model = makeModel(tickers);
    model->setSelection(ConversationSelection::bot("bot-quill"));
    send(*model, "one");
    model->beginStreamingDemo();
    // The prompt has no keyword, so the reply has 27 words and tick 28 ends it. The next begin
    // needs that end, since it is ignored while a reply runs.
    tickers.fire(28);
    ASSERT_FALSE(model->streaming());
    send(*model, "a meeting");
    model->beginStreamingDemo();
    tickers.fire(1);
    const auto messages = model->selectedMessages();
    // Two user messages and one reply: the second reply reuses the message between them and does
    // not move below local-2, the prompt it answers.
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0].id, "local-1");
    EXPECT_EQ(messages[1].id, "fixture-stream");
    EXPECT_EQ(messages[1].text, "Write");
    EXPECT_EQ(messages[2].id, "local-2");

    // Another thread gets its own reply message.
    model->stopStreamingDemo();
    model->setSelection(ConversationSelection::room("room-1"));
    model->beginStreamingDemo();
    tickers.fire(1);
    // The room's last user message speaks of a plan.
    EXPECT_EQ(streamed(*model, "thread-room")->text, "Choose");
    EXPECT_EQ(streamed(*model, "thread-quill")->text, "Write");
}

TEST(PrototypeStreaming, BeginIsIgnoredWhileStreamingOrWithoutAThread)
{
    FakeTickers tickers;
    auto model = makeModel(tickers);
    model->setSelection(ConversationSelection::bot("nobody"));
    model->beginStreamingDemo();
    EXPECT_FALSE(model->streaming());
    EXPECT_TRUE(tickers.made.isEmpty());

    model->setSelection(ConversationSelection::bot("bot-quill"));
    model->beginStreamingDemo();
    model->setSelection(ConversationSelection::bot("bot-ledger"));
    model->beginStreamingDemo();
    // The second begin came from another thread and was ignored, so the limit of one running reply
    // holds for the whole model, not per thread.
    EXPECT_EQ(tickers.made.size(), 1);
    EXPECT_EQ(model->streamingThreadID(), "thread-quill");
}

TEST(PrototypeStreaming, RealTimerWritesTheFirstWordAfterATick)
{
    auto model = PrototypeModel::fixture();
    model->setSelection(ConversationSelection::bot("bot-ledger"));
    model->beginStreamingDemo();
    // The real timer ticks only while events are processed, so connecting after the begin misses
    // no change. The 5000 ms timer ends the wait if no tick comes, so the loop cannot run forever.
    QEventLoop loop;
    QObject::connect(model.get(), &PrototypeModel::transcriptChanged, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(streamed(*model, "thread-ledger")->text, "Let's");
}
