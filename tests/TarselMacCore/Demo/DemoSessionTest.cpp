// The demo's live session over its server on this computer: the sample roster, the sample reply streamed
// as patches, approval answers and stops, and changes of the demo model carried by the stream.
#include "TarselMacCore/Demo/DemoSession.h"
#include "TarselMacCore/Demo/DemoSessionTransport.h"
#include "TarselMacCore/Demo/PrototypeModel.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"

#include "FakeTicker.h"
#include "support/TaskRunner.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace TarselMacCore;
using ZuzodozizOrir::Message;

namespace {

struct Demo {
    FakeTickers tickers;
    std::unique_ptr<PrototypeModel> model = PrototypeModel::fixture();
    std::unique_ptr<DemoSession> session;

    Demo()
    {
        tickers.install(*model);
        session = std::make_unique<DemoSession>(model.get());
    }
    LiveSessionModel *live() const { return session->live(); }
    const QList<Message> &shown(const QString &thread) const { return live()->transcript(thread); }
};

QStringList ids(const QList<Message> &messages)
{
    QStringList out;
    for (const Message &message : messages)
        out << message.id;
    return out;
}

} // namespace

TEST(DemoSession, ConnectsAtOnceToTheSampleRoster)
{
    Demo demo;
    EXPECT_TRUE(demo.live()->state().is(ConnectionState::Kind::live));
    ASSERT_EQ(demo.live()->fleet().bots.size(), 3);
    EXPECT_EQ(demo.live()->fleet().groups.size(), 1);
    EXPECT_EQ(ids(demo.shown("thread-scout")), ids(demo.model->transcripts().value("thread-scout")));
    EXPECT_EQ(demo.shown("thread-scout").size(), 6);
    EXPECT_EQ(ids(demo.shown("thread-room")), QStringList({"r-1", "r-2"}));
    EXPECT_TRUE(demo.shown("thread-quill").isEmpty());
}

TEST(DemoSession, ATeammateSendIsAnsweredWithTheSampleReplyOnePatchAtATime)
{
    Demo demo;
    TranscriptStore *store = demo.live()->transcriptStore("thread-quill");
    QSignalSpy changedRows(store, &TranscriptStore::changed);
    QSignalSpy resets(store, &TranscriptStore::wasReset);

    auto send = demo.live()->sendWords("bot-quill", "Prepare my meeting with Ana");
    Q_UNUSED(send);
    // The demo model holds the message as a local send, and the session got it from the stream.
    ASSERT_EQ(demo.model->sends().size(), 1);
    EXPECT_EQ(demo.model->sends().first().messageId, "local-1");
    ASSERT_EQ(demo.shown("thread-quill").size(), 1);
    EXPECT_EQ(demo.shown("thread-quill").first().text, "Prepare my meeting with Ana");
    EXPECT_EQ(demo.shown("thread-quill").first().role, Message::Role::user);
    EXPECT_TRUE(demo.model->streaming());
    EXPECT_EQ(demo.tickers.last()->interval, 120);
    const auto quillBusy = [&demo] {
        for (const auto &bot : demo.live()->fleet().bots)
            if (bot.id == "bot-quill")
                return bot.busy.value_or(false);
        return false;
    };
    EXPECT_TRUE(quillBusy()); // the teammate works on its reply

    const QString reply = PrototypeModel::sampleResponse("Prepare my meeting with Ana");
    const QStringList words = reply.split(' ');
    ASSERT_EQ(words.size(), 23);
    for (int tick = 1; tick <= words.size(); ++tick) {
        demo.tickers.fire(1);
        const QList<Message> &shown = demo.shown("thread-quill");
        ASSERT_EQ(shown.size(), 2) << "tick " << tick;
        EXPECT_EQ(shown.last().id, "fixture-stream");
        EXPECT_EQ(shown.last().role, Message::Role::bot);
        EXPECT_EQ(shown.last().text, QStringList(words.mid(0, tick)).join(' ')) << "tick " << tick;
        // The session shows exactly what the demo model holds.
        EXPECT_EQ(shown, demo.model->transcripts().value("thread-quill"));
    }
    // The first word arrived as a new message, each later one changed that one row in place.
    EXPECT_EQ(changedRows.size(), words.size() - 1);
    for (const auto &row : changedRows)
        EXPECT_EQ(row.at(0).value<qsizetype>(), 1);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(demo.shown("thread-quill").last().text, reply);

    demo.tickers.fire(1);
    EXPECT_FALSE(demo.model->streaming());
    EXPECT_FALSE(quillBusy());
    // The send settled: the demo accepted it and its message came back on the stream.
    for (const PendingSend &pending : demo.live()->pendingSends())
        EXPECT_NE(pending.state.kind, SendStatus::Kind::sending) << pending.id.toStdString();
}

TEST(DemoSession, StoppingTheTeammateEndsTheSampleReply)
{
    Demo demo;
    auto send = demo.live()->sendWords("bot-ledger", "hello");
    Q_UNUSED(send);
    demo.tickers.fire(4);
    auto stop = demo.live()->stop("bot-ledger");
    Q_UNUSED(stop);
    EXPECT_FALSE(demo.model->streaming());
    demo.tickers.fire(3); // late ticks of the stopped reply change nothing
    EXPECT_EQ(demo.shown("thread-ledger").last().text, "Let's break this into");
    EXPECT_TRUE(demo.live()->stopState("bot-ledger").pending == std::nullopt);
}

TEST(DemoSession, ApprovalAnswersAreRecordedOnTheSampleCard)
{
    struct Case {
        QString option;
        QString answered;
        QString outcome;
    };
    for (const Case &c : {Case{"Always allow", "Always allow", "answered"},
                          Case{"Allow once", "Allow once", "answered"}, Case{"Deny", "Deny", "rejected"}}) {
        Demo demo;
        const Message card = *demo.model->pendingCardMessage();
        auto answer = demo.live()->respond("bot-scout", card, c.option);
        Q_UNUSED(answer);
        const auto answeredCard = demo.model->transcripts().value("thread-scout").last().card;
        EXPECT_EQ(answeredCard->answered, c.answered) << c.option.toStdString();
        EXPECT_FALSE(demo.model->pendingCardMessage());
        // The session's copy of the card shows the answer, and the answer's state is settled.
        EXPECT_EQ(demo.shown("thread-scout").last().card->answered, c.answered);
        EXPECT_EQ(demo.shown("thread-scout").size(), 6);
        const auto state = demo.live()->approvalResponseState("thread-scout", "req-commit-1");
        ASSERT_TRUE(state);
        EXPECT_EQ(state->kind, ApprovalResponseState::Kind::answered);
        EXPECT_EQ(state->text, c.outcome);
        EXPECT_FALSE(demo.model->streaming()); // answering starts no reply
    }
}

TEST(DemoSession, AnAnswerToACardThatNoLongerWaitsIsUnavailable)
{
    FakeTickers tickers;
    auto model = PrototypeModel::fixture();
    tickers.install(*model);
    DemoSessionTransport transport(model.get());
    model->answerPendingCard(std::nullopt);
    const ApprovalOutcome outcome = TestSupport::runTask(
        transport.respond("bot-scout", "req-commit-1", "answer", QStringLiteral("Allow once")));
    EXPECT_EQ(outcome.outcome, "unavailable");
    EXPECT_EQ(model->transcripts().value("thread-scout").last().card->dismissed, true);
    EXPECT_FALSE(model->transcripts().value("thread-scout").last().card->answered);
}

TEST(DemoSession, ChangesOfTheDemoModelReachTheSessionByItsStream)
{
    Demo demo;
    // A dismissal on the demo's own card view.
    demo.model->setSelection(ConversationSelection::bot("bot-scout"));
    demo.model->answerPendingCard(std::nullopt);
    EXPECT_EQ(demo.shown("thread-scout").last().card->dismissed, true);

    // A new local conversation is a new teammate to the session, and its messages follow.
    const auto thread = demo.model->startNewConversation();
    ASSERT_TRUE(thread);
    const auto &bots = demo.live()->fleet().bots;
    EXPECT_TRUE(std::any_of(bots.cbegin(), bots.cend(),
                            [](const auto &bot) { return bot.id == "local-demo-conversation-1"; }));
    demo.model->setDraft("Plan my day");
    ASSERT_TRUE(demo.model->sendDraft());
    demo.model->beginStreamingDemo();
    demo.tickers.fire(2);
    EXPECT_EQ(ids(demo.shown(*thread)), QStringList({"local-1", "fixture-stream"}));
    EXPECT_EQ(demo.shown(*thread).last().text, "Choose one");
}

TEST(DemoSession, EndingTheSessionClosesItsStream)
{
    FakeTickers tickers;
    auto model = PrototypeModel::fixture();
    tickers.install(*model);
    auto transport = std::make_shared<DemoSessionTransport>(model.get());
    LiveSessionModel::Collaborators collaborators;
    collaborators.makeTransport = [transport](const ZerezuvAccount &) {
        SessionContracts contracts;
        contracts.session = transport;
        return contracts;
    };
    LiveSessionModel live(std::move(collaborators));
    live.connect(ZerezuvAccount{"local-demo:", {}, {}, std::nullopt});
    EXPECT_TRUE(transport->streamOpen());
    live.disconnect();
    EXPECT_FALSE(transport->streamOpen());
    // A change after the end goes nowhere.
    model->setDraft("after");
    model->sendDraft();
    EXPECT_TRUE(live.transcript("thread-scout").isEmpty());
}
