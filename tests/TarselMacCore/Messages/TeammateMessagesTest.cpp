// The roster, memory, teammate sends, approval answers and thread reads.
#include "TarselMacCore/Messages/TeammateMessagesClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;

namespace {

// Each test queues a scripted reply, makes one call and looks at the last request the server
// recorded. The reply has to be queued before the call, since the call runs to its end at once.
class TeammateMessagesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    TeammateMessagesClient transport() const
    {
        // Callers use the returned client as a temporary. It lives to the end of the full
        // expression, which includes runTask, so it outlasts the task it started.
        return TeammateMessagesClient(TransportCore(accountFor(server)));
    }
    // Parsing throws when the body is not JSON, and an empty body is not, so this is for use after
    // a request that carried one.
    nlohmann::json lastBody() const { return nlohmann::json::parse(server.lastRequest().body.toStdString()); }
    TestHttpServer server;
};

TEST_F(TeammateMessagesTest, RosterAsksForRecentMessages)
{
    server.enqueue(ScriptedReply::json(200, R"({"bots":[],"groups":[]})"));
    const ZuzodozizOrir::Fleet fleet = runTask(transport().roster(50));
    EXPECT_TRUE(fleet.bots.isEmpty());
    EXPECT_EQ(server.lastRequest().target, "/api/bots?messages=50");
    // An empty object is accepted as a roster, so the lists may be missing. That differs from the
    // thread read, where a missing "messages" is an error.
    server.enqueue(ScriptedReply::json(200, "{}"));
    runTask(transport().roster(0));
    // Zero is sent as a value of its own and the parameter is not dropped.
    EXPECT_EQ(server.lastRequest().target, "/api/bots?messages=0");
}

TEST_F(TeammateMessagesTest, SendTakesTheReceiptFromTheIntent)
{
    server.enqueue(ScriptedReply::json(
        200,
        R"({"threadId":"top","intent":{"intentId":"i1","messageId":"m1","threadId":"inner","state":"queued","x":1}})"));
    const SendReceipt receipt =
        runTask(transport().send(QStringLiteral(" hi "), QStringLiteral("bot-1"), QStringLiteral("i1")));
    // The reply has two thread ids, "top" outside and "inner" inside the intent, and the receipt
    // takes the inner one. The unknown field "x" does no harm.
    EXPECT_EQ(receipt, (SendReceipt{"i1", "m1", "inner", "queued"}));
    const RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/bots/bot-1/messages");
    EXPECT_EQ(lastBody(), nlohmann::json({{"text", " hi "}, {"clientIntentId", "i1"}}));

    // The bodies each break one rule: the outer "threadId" is missing, "state" is missing, or
    // "messageId" is null. The outer id is required although the receipt does not use it.
    for (const QByteArray &body :
         {QByteArray(R"({"intent":{"intentId":"i","messageId":"m","threadId":"t","state":"s"}})"),
          QByteArray(R"({"threadId":"t","intent":{"intentId":"i","messageId":"m","threadId":"t"}})"),
          QByteArray(
              R"({"threadId":"t","intent":{"intentId":"i","messageId":null,"threadId":"t","state":"s"}})")}) {
        SCOPED_TRACE(body.toStdString());
        server.enqueue(ScriptedReply::json(200, body));
        EXPECT_EQ(transportError(transport().send("x", "bot-1", "i")), TarselTransportError::unreadable());
    }
    // The error text is read from "message" here, while the room replies carry theirs in "error".
    server.enqueue(ScriptedReply::json(409, R"({"message":"Busy"})"));
    EXPECT_EQ(transportError(transport().send("x", "bot-1", "i")),
              TarselTransportError::server(409, QStringLiteral("Busy")));
}

TEST_F(TeammateMessagesTest, RespondBodyAndOutcomes)
{
    // Queues a good answer, sends the approval and hands back the body that went out, so the
    // checks below can compare bodies alone.
    const auto respond = [this](std::optional<QString> message) {
        server.enqueue(ScriptedReply::json(200, R"({"ok":true})"));
        runTask(transport().respond("bot-1", "req/1", "deny", message));
        return lastBody();
    };
    // No message and an empty message both leave the key out, while a single space is kept and
    // sent. The slash in the request id is harmless because that id travels in the body and not in
    // the path.
    EXPECT_EQ(respond(std::nullopt), nlohmann::json({{"requestId", "req/1"}, {"behavior", "deny"}}));
    EXPECT_EQ(respond(QString()), nlohmann::json({{"requestId", "req/1"}, {"behavior", "deny"}}));
    EXPECT_EQ(respond(QStringLiteral(" ")),
              nlohmann::json({{"requestId", "req/1"}, {"behavior", "deny"}, {"message", " "}}));
    EXPECT_EQ(server.lastRequest().target, "/api/bots/bot-1/respond");

    struct Case {
        QByteArray body;
        std::optional<ApprovalOutcome> expected;
    };
    // "ok" has to be a real boolean: when it is missing or is the text "true", the answer is
    // unreadable, even with an outcome beside it. A null outcome counts as none. An "ok" of false
    // is a result and not an error.
    const QList<Case> cases = {
        {R"({"ok":true})", ApprovalOutcome{true, std::nullopt}},
        {R"({"ok":true,"outcome":null})", ApprovalOutcome{true, std::nullopt}},
        {R"({"ok":false,"outcome":"rejected"})", ApprovalOutcome{false, QStringLiteral("rejected")}},
        {R"({"outcome":"allowed-once"})", std::nullopt},
        {R"({"ok":"true"})", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        server.enqueue(ScriptedReply::json(200, c.body));
        if (c.expected)
            EXPECT_EQ(runTask(transport().respond("b", "r", "allow")), *c.expected);
        else
            EXPECT_EQ(transportError(transport().respond("b", "r", "allow")),
                      TarselTransportError::unreadable());
    }
}

TEST_F(TeammateMessagesTest, MemoryAndThreadReads)
{
    // An empty memory is a valid answer and comes back as empty text. Null or a missing "text" is
    // refused, so a broken reply cannot pass for an empty memory.
    server.enqueue(ScriptedReply::json(200, R"({"text":""})"));
    EXPECT_EQ(runTask(transport().memory("bot-1")), "");
    EXPECT_EQ(server.lastRequest().target, "/api/bots/bot-1/memory");
    for (const QByteArray &body : {QByteArray(R"({"text":null})"), QByteArray("{}")}) {
        server.enqueue(ScriptedReply::json(200, body));
        EXPECT_EQ(transportError(transport().memory("bot-1")), TarselTransportError::unreadable());
    }

    server.enqueue(ScriptedReply::json(200, R"({"messages":[]})"));
    EXPECT_TRUE(runTask(transport().threadMessages("t-1")).isEmpty());
    EXPECT_EQ(server.lastRequest().target, "/api/threads/t-1/messages");
    server.enqueue(ScriptedReply::json(200, "{}"));
    EXPECT_EQ(transportError(transport().threadMessages("t-1")), TarselTransportError::unreadable());
    // One message with a number for its id makes the whole list unreadable; it is not skipped.
    server.enqueue(ScriptedReply::json(200, R"({"messages":[{"id":5}]})"));
    EXPECT_EQ(transportError(transport().threadMessages("t-1")), TarselTransportError::unreadable());
}

TEST_F(TeammateMessagesTest, IdsThatWouldRetargetTheRequestAreRefusedBeforeSending)
{
    // The ids cover dot segments, a slash, the start of a query or fragment, a space, a percent
    // escape and the empty text. Put into the path, ".." or "a?x=1" would make it a request for
    // something else.
    const QStringList hostile = {"..", ".", "a/../../auth", "a?x=1", "a#f", "a b", "a%2F", ""};
    const TeammateMessagesClient t = transport();
    for (const QString &id : hostile) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(transportError(t.memory(id)), TarselTransportError::unreadable());
        EXPECT_EQ(transportError(t.send("hi", id, "i")), TarselTransportError::unreadable());
        EXPECT_EQ(transportError(t.respond(id, "r", "allow")), TarselTransportError::unreadable());
        EXPECT_EQ(transportError(t.threadMessages(id)), TarselTransportError::unreadable());
    }
    // No reply was queued either, so the errors above come from the client's own check.
    EXPECT_EQ(server.requestCount(), 0);
}

} // namespace
