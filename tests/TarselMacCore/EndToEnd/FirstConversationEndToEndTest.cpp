// A new account's first conversation through the live session against the real local server, with a
// scripted model provider on loopback: the reply grows in before it ends, the command it asks to run is
// allowed once, and a turn the provider holds open is stopped, which the provider sees as an abort.
#include "LocalServerProcess.h"
#include "ScriptedProvider.h"
#include "TarselMacCore/Conversation/ConversationRules.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/LiveSession/TranscriptStore.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "TarselMacCore/Shell/LiveWindowState.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace TestSupport;
using EndToEnd::FirstConversationProvider;
using EndToEnd::LocalServerProcess;
using EndToEnd::ScriptedLocalServer;

namespace {

// Drives one account through sign-up, connection, agent creation and two turns, checking both what
// the session reports and what the provider sees. The steps build on each other: the first turn
// must finish before the second is sent, since the last checks read the agent's busy flag and the
// provider's open stream. Progress that arrives from the server is polled with waitUntil, while
// runTask completes the calls the test makes itself.
TEST(FirstConversationEndToEnd, growingReplyApprovalAndStop)
{
    TARSEL_REQUIRE_LOCAL_SERVER();
    ScriptedLocalServer local;
    const QString failure = local.start(FirstConversationProvider());
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    TestHttpServer &provider = local.provider;
    LocalServerProcess &server = local.server;

    const ZerezuvAccount account = local.signUp(QStringLiteral("first@example.test"));
    LiveSessionModel::Collaborators collaborators;
    collaborators.makeTransport = &SessionRoot::open;
    LiveSessionModel session(std::move(collaborators));
    // Holds a pointer to the session, so it is declared after it and destroyed before it.
    LiveWindowState window(&session);
    session.connect(account);
    ASSERT_TRUE(waitUntil([&] { return session.state() == ConnectionState::live(); }));

    // The first agent, created with the server's defaults and selected.
    const AgentCreation created = runTask(session.createAgent(QString()));
    const QString botId = created.bot.id;
    const QString threadId = created.bot.threadId;
    EXPECT_EQ(window.selectedThreadId(), threadId);
    EXPECT_FALSE(created.nameWarning);

    // Every version of the reply's text, as the transcript shows it.
    QStringList seen;
    TranscriptStore *store = session.transcriptStore(threadId);
    // Records a text only when it differs from the last one recorded, so repeated signals for an
    // unchanged message add nothing. The "Hello" test keeps out replies that begin otherwise.
    const auto note = [&] {
        for (const auto &message : store->messages()) {
            if (message.role != ZuzodozizOrir::Message::Role::user && message.text &&
                !message.text->isEmpty() && (seen.isEmpty() || seen.last() != *message.text) &&
                message.text->startsWith(u"Hello"))
                seen.append(*message.text);
        }
    };
    // Both signals are connected before the message is sent, so early versions of the reply are
    // caught whether they come with a new message or a change to one.
    QObject::connect(store, &TranscriptStore::changed, store, note);
    QObject::connect(store, &TranscriptStore::inserted, store, note);

    window.setDraft(threadId, QStringLiteral("Hi! What does this machine say?"));
    // The task is kept rather than run at once, so the pending entry can be checked before runTask
    // completes the send.
    auto sending = window.send(threadId);
    ASSERT_EQ(session.pendingSends().size(), 1);
    EXPECT_EQ(ConversationRules::pendingSendLine(session.pendingSends()[0].state).text,
              QStringLiteral("Sending…"));
    runTask(std::move(sending));

    // The card for the command, after the greeting grew in.
    const auto waitingCard = [&]() -> std::optional<ZuzodozizOrir::Message> {
        for (const auto &entry : session.pendingCards()) {
            if (entry.bot.id == botId)
                return entry.message;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return waitingCard().has_value(); }, std::chrono::seconds(20)))
        << server.output().toStdString();
    const QString greeting = FirstConversationProvider::greetingPieces().join(QString());
    EXPECT_GE(seen.size(), 2) << seen.join(u" | ").toStdString();
    // QList::value gives an empty string for index -1, so an empty list fails here with a message
    // instead of reading out of range.
    EXPECT_EQ(seen.value(seen.size() - 1), greeting) << seen.join(u" | ").toStdString();
    // With three versions this checks indexes 0 and 1 against the full greeting; the last was
    // compared for equality above.
    for (int i = 0; i + 1 < seen.size(); ++i)
        EXPECT_TRUE(greeting.startsWith(seen[i])) << "each version is a beginning of the last";

    // Copied out, because the answer below takes the card off the pending list.
    const ZuzodozizOrir::Message card = *waitingCard();
    EXPECT_EQ(card.card->tool, QStringLiteral("run_command"));
    runTask(session.respond(botId, card, QStringLiteral("Allow")));
    const auto notice = session.latestApprovalNotice(threadId);
    ASSERT_TRUE(notice);
    EXPECT_EQ(ConversationRules::approvalNoticeLine(notice->state).text,
              QStringLiteral("Answer recorded: allowed once."));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto &messages = session.transcript(threadId);
            return std::any_of(messages.cbegin(), messages.cend(),
                               [](const auto &m) { return m.text == FirstConversationProvider::closing(); });
        },
        std::chrono::seconds(20)))
        << server.output().toStdString();
    EXPECT_FALSE(waitingCard()) << "the answered card no longer waits";

    // A turn held open: busy until stopped; the provider sees the abort.
    ASSERT_TRUE(waitUntil([&] { return !session.fleet().bots.value(0).busy.value_or(false); }));
    window.setDraft(threadId, QStringLiteral("Hold on, think about it."));
    runTask(window.send(threadId));
    // An absent busy flag does not equal true, so this needs the fleet to report the turn as
    // running as well as the provider to have its stream open.
    ASSERT_TRUE(waitUntil(
        [&] { return provider.openStreamCount() == 1 && session.fleet().bots.value(0).busy == true; }));
    EXPECT_TRUE(ConversationRules::showsStopButton(session.fleet().bots.value(0), session.stopState(botId)));
    // Taken before the stop, so that only an abort counted afterwards can satisfy the final wait.
    const int abortsBefore = provider.clientAbortCount();
    runTask(session.stop(botId));
    EXPECT_TRUE(session.stopState(botId).isEmpty()) << "stopped";
    // Stricter than the idle check before this turn: an absent flag passed there through
    // value_or(false), but here false must actually be reported.
    ASSERT_TRUE(waitUntil([&] { return session.fleet().bots.value(0).busy == false; }));
    ASSERT_TRUE(waitUntil([&] { return provider.clientAbortCount() > abortsBefore; }));
}

} // namespace
