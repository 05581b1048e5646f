/*
 * Checks the memory client against a local scripted HTTP server: the method, path and body of each
 * request, and how each reply is decoded. Bad names, ids and sizes must be refused before anything
 * is sent, and malformed replies must fail instead of being filled in. A reply is queued before
 * each call that reaches the server, and the last recorded request is read afterwards, before
 * another call replaces it.
 */
#include "TarselMacCore/TeammateMemory/BotMemoryClient.h"
#include "TarselMacCore/TeammateMemory/BotMemoryRules.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

#include <nlohmann/json.hpp>

using namespace TarselMacCore;
using TestSupport::runTask;
using TestSupport::ScriptedReply;
using TestSupport::TestHttpServer;

namespace {

class BotMemoryClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    BotMemoryClient client() const
    {
        return BotMemoryClient(TransportCore(TransportTest::accountFor(server)));
    }
    // Bodies are compared as parsed JSON, so spacing and key order do not matter.
    nlohmann::json lastBody() const { return nlohmann::json::parse(server.lastRequest().body.toStdString()); }

    TestHttpServer server;
};

// Takes a callable instead of a task, so an exception thrown while the task is being created is
// caught too. Success and any other exception type both give nullopt, which then fails the
// comparison with the expected kind. T cannot be deduced from a lambda, so callers name it.
template <typename T>
std::optional<BotMemoryError::Kind> memoryError(const std::function<QCoro::Task<T>()> &call)
{
    try {
        runTask(call());
    } catch (const BotMemoryError &error) {
        return error.kind();
    } catch (...) {
    }
    return std::nullopt;
}

// An id in the form the client accepts. A short one such as "v1" is refused further down.
const QString versionId = QStringLiteral("20250304T210712345-user-edit-0f3a.md");

} // namespace

TEST_F(BotMemoryClientTest, PathsBodiesAndReplies)
{
    // The unknown "extra" key is ignored, and the reply is complete without "usage" or "budget".
    server.enqueue(ScriptedReply::json(
        200, R"({"text":"# Memory","truncated":false,"topics":[{"name":"a.md","bytes":3}],"extra":1})"));
    EXPECT_EQ(runTask(client().memorySnapshot(u"bot-1"_qs)).topics.size(), 1);
    EXPECT_EQ(server.lastRequest().method, "GET");
    EXPECT_EQ(server.lastRequest().target, "/api/bots/bot-1/memory");
    // The header is compared whole: the "=" and ";" inside the cookie's value arrive unescaped.
    EXPECT_EQ(server.lastRequest().header("Cookie"), "better-auth.session_token=tok=en;v");

    server.enqueue(ScriptedReply::json(200, R"({})"));
    EXPECT_FALSE(runTask(client().saveMemory(u"bot-1"_qs, u"new text"_qs))) << "no \"truncated\" reads false";
    EXPECT_EQ(server.lastRequest().method, "PUT");
    EXPECT_EQ(server.lastRequest().target, "/api/bots/bot-1/memory");
    EXPECT_EQ(lastBody(), (nlohmann::json{{"text", "new text"}}));
    server.enqueue(ScriptedReply::json(200, R"({"truncated":true})"));
    EXPECT_TRUE(runTask(client().saveMemory(u"bot-1"_qs, u"long"_qs)));

    server.enqueue(ScriptedReply::json(200, R"({"text":"note"})"));
    // The space in the name becomes %20 in the path, and the ".md" ending is sent as part of the
    // name.
    EXPECT_EQ(runTask(client().memoryTopic(u"bot-1"_qs, u"my notes.md"_qs)), u"note");
    EXPECT_EQ(server.lastRequest().target, "/api/bots/bot-1/memory/topics/my%20notes.md");

    // "bytes" is optional for a version, unlike for a topic. The time "x" is accepted, so the text
    // of "at" is not checked when the list is read.
    server.enqueue(ScriptedReply::json(
        200,
        R"({"versions":[{"id":"v","at":"2025-03-04T21:07:12Z","origin":"agent"},{"id":"w","at":"x","origin":"rollback","bytes":4}]})"));
    const QList<BotMemoryVersion> versions = runTask(client().memoryHistory(u"bot-1"_qs));
    ASSERT_EQ(versions.size(), 2);
    EXPECT_EQ(versions[0].bytes, std::nullopt);
    EXPECT_EQ(versions[1].bytes, 4);
    EXPECT_EQ(server.lastRequest().target, "/api/bots/bot-1/memory/history");

    server.enqueue(ScriptedReply::json(200, R"({"text":"old"})"));
    EXPECT_EQ(runTask(client().memoryVersionText(u"bot-1"_qs, versionId)), u"old");
    EXPECT_EQ(server.lastRequest().target, "/api/bots/bot-1/memory/history/" + versionId.toUtf8());

    server.enqueue(ScriptedReply::json(200, R"({"text":"restored"})"));
    // Reading a version puts its id in the path, while restoring sends it in the body and returns
    // the restored text.
    EXPECT_EQ(runTask(client().restoreMemory(u"bot-1"_qs, versionId)), u"restored");
    EXPECT_EQ(server.lastRequest().method, "POST");
    EXPECT_EQ(server.lastRequest().target, "/api/bots/bot-1/memory/rollback");
    EXPECT_EQ(lastBody(), (nlohmann::json{{"id", versionId.toStdString()}}));

    server.enqueue(ScriptedReply::json(200, R"({"ok":true})"));
    runTask(client().saveMemoryTopic(u"bot-1"_qs, u"forgotten.md"_qs, u"# Forgotten facts\n"_qs));
    EXPECT_EQ(server.lastRequest().method, "PUT");
    EXPECT_EQ(server.lastRequest().target, "/api/bots/bot-1/memory/topics/forgotten.md");
    EXPECT_EQ(lastBody(), (nlohmann::json{{"text", "# Forgotten facts\n"}}));
}

TEST_F(BotMemoryClientTest, RefusedNamesIdsAndSizesSendNothing)
{
    // One byte over the limit. Each "x" is a single byte in UTF-8, so the character count equals
    // the byte count.
    const QString big(BotMemoryRules::maxFileBytes + 1, u'x');
    // The rule of the name or size wins over a bad teammate id.
    EXPECT_EQ(memoryError<bool>([&] { return client().saveMemory(u"../x"_qs, big); }),
              BotMemoryError::Kind::tooLarge);
    // The ending alone is not a name: something must come before ".md".
    EXPECT_EQ(memoryError<QString>([&] { return client().memoryTopic(u"../x"_qs, u".md"_qs); }),
              BotMemoryError::Kind::invalidName);
    EXPECT_EQ(memoryError<QString>([&] { return client().memoryTopic(u"bot"_qs, u"a/b.md"_qs); }),
              BotMemoryError::Kind::invalidName);
    // A version id becomes part of a path when read, so one that climbs directories is refused as
    // an invalid name.
    EXPECT_EQ(memoryError<QString>([&] { return client().memoryVersionText(u"bot"_qs, u"../../memory"_qs); }),
              BotMemoryError::Kind::invalidName);
    EXPECT_EQ(memoryError<QString>([&] { return client().restoreMemory(u"bot"_qs, u"v1"_qs); }),
              BotMemoryError::Kind::invalidName);
    // The text is empty, so only the wrong ending can cause the refusal.
    EXPECT_EQ(memoryError<void>([&] { return client().saveMemoryTopic(u"bot"_qs, u"x.txt"_qs, u""_qs); }),
              BotMemoryError::Kind::invalidName);
    // The name is valid here, which shows that the size limit covers topics as well as the main
    // memory.
    EXPECT_EQ(memoryError<void>([&] { return client().saveMemoryTopic(u"bot"_qs, u"x.md"_qs, big); }),
              BotMemoryError::Kind::tooLarge);
    // A bad teammate id is a transport error and not a memory error. "bot.1" shows that a dot is
    // refused even without a slash, and the empty id is refused too.
    for (const QString &badId : {u"../admin"_qs, u""_qs, u"a b"_qs, u"bot.1"_qs}) {
        try {
            runTask(client().memorySnapshot(badId));
            // Without this line a call that succeeded would pass unnoticed, since the check sits
            // in the catch block.
            ADD_FAILURE() << "no refusal for " << badId.toStdString();
        } catch (const TarselTransportError &error) {
            EXPECT_EQ(error.kind(), TarselTransportError::Kind::badOrigin);
        }
    }
    // Covers every call above, so each refusal happened before a request went out.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(BotMemoryClientTest, StrictReplies)
{
    // Each body has a single fault. A snapshot must carry "truncated", although the reply to a
    // save may leave it out and is then read as false.
    const char *unreadable[] = {
        R"({"text":"t","topics":[]})",                                       // no "truncated"
        R"({"text":"t","truncated":false})",                                 // no "topics"
        R"({"text":"t","truncated":false,"topics":[{"name":"a.md"}]})",      // a topic without "bytes"
        R"({"text":"t","truncated":"no","topics":[]})",                      // a mistyped flag
        R"({"text":"t","truncated":false,"topics":[],"usage":{"lines":1}})", // a partial usage
    };
    for (const char *body : unreadable) {
        server.enqueue(ScriptedReply::json(200, body));
        EXPECT_EQ(TransportTest::transportError(client().memorySnapshot(u"b"_qs))->kind(),
                  TarselTransportError::Kind::unreadable)
            << body;
    }
    // This version lacks "origin", which is required, and one bad version fails the whole history.
    server.enqueue(ScriptedReply::json(200, R"({"versions":[{"id":"v","at":"x"}]})"));
    EXPECT_EQ(TransportTest::transportError(client().memoryHistory(u"b"_qs))->kind(),
              TarselTransportError::Kind::unreadable);
    // A null "usage" counts as absent, whereas the partial object above is an error. The budget
    // compares as lines, then bytes: 200 and 25000.
    server.enqueue(ScriptedReply::json(
        200,
        R"({"text":"t","truncated":false,"topics":[],"usage":null,"budget":{"lines":200,"bytes":25000}})"));
    const BotMemorySnapshot snapshot = runTask(client().memorySnapshot(u"b"_qs));
    EXPECT_EQ(snapshot.usage, std::nullopt);
    EXPECT_EQ(snapshot.budget, (BotMemoryUsage{200, 25000}));
    // A refusal by the server keeps both its status and the text under "error", so the reason can
    // be shown to the user.
    server.enqueue(ScriptedReply::json(422, R"({"error":"That looks like a token."})"));
    const auto refused = TransportTest::transportError(client().saveMemory(u"b"_qs, u"t"_qs));
    EXPECT_EQ(refused, TarselTransportError::server(422, u"That looks like a token."_qs));
}

TEST_F(BotMemoryClientTest, ACancelledHistoryReadEndsWithoutWaitingForTheReply)
{
    ScriptedReply held = ScriptedReply::json(200, R"({"versions":[]})");
    // The reply is held back for 60 seconds, so a read that waited for it would stall the test for
    // that long.
    held.headDelayMs = 60'000;
    server.enqueue(held);
    const ZuzodozizOrir::CancellationToken token;
    // Cancelling when the server reports the request means the read is already in flight. The
    // connection must exist before the read starts, and the lambda's copy of the token must share
    // its state with the one passed to the client.
    QObject::connect(&server, &TestHttpServer::requestReceived, &server, [token] { token.cancel(); });
    EXPECT_THROW(runTask(client().memoryHistory(u"bot-1"_qs, token)), ZuzodozizOrir::OperationCancelled);
    // Confirms that the request was sent, so the cancellation did not simply stop the call
    // beforehand.
    EXPECT_EQ(server.lastRequest().target, "/api/bots/bot-1/memory/history");
}
