/*
 * Drives the worktree client through real HTTP against a scripted local server. A test queues a
 * reply, runs one operation to its end, then reads the recorded request or the error that came
 * back. The first test fixes the method, path and body of review, keep and discard; the second
 * shows that bad ids stop before anything is sent; the third shows which replies count as
 * failures. The reply has to be queued before the call, and the request read before the next one
 * replaces it.
 */
#include "TarselMacCore/Worktree/TaskWorktreeClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

#include <nlohmann/json.hpp>

using namespace TarselMacCore;
using TestSupport::RecordedRequest;
using TestSupport::runTask;
using TestSupport::ScriptedReply;
using TestSupport::TestHttpServer;

namespace {

class TaskWorktreeClientTest : public ::testing::Test {
protected:
    // client() takes its account from the server, so the server has to be listening first; a fatal
    // failure here skips the test body.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // A new client per call; runTask or transportError completes the task in the same expression,
    // while this temporary still exists.
    TaskWorktreeClient client() const
    {
        return TaskWorktreeClient(TransportCore(TransportTest::accountFor(server)));
    }

    TestHttpServer server;
};

// A complete record, put into larger replies as raw text. The failing cases can then leave out one
// part and keep the rest valid.
const QByteArray worktree =
    R"({"repo":"/r","path":"/r/.wt/t1","branch":"task/t1","base":"abc","state":"kept"})";

} // namespace

TEST_F(TaskWorktreeClientTest, EachOperationSendsItsRequest)
{
    // truncated is true here so that the check can't pass on a default false.
    server.enqueue(ScriptedReply::json(
        200,
        R"({"worktree":)" + worktree +
            R"(,"files":[{"path":"a","status":"A"}],"diff":"diff --git a/a b/a\n+1\n","truncated":true,"commits":[]})"));
    const WorktreeReview review = runTask(client().worktreeReview(u"bot_1"_qs, u"thread-2"_qs));
    EXPECT_TRUE(review.truncated);
    EXPECT_EQ(review.files.size(), 1);
    EXPECT_EQ(review.worktree.state, u"kept");
    RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/api/bots/bot_1/tasks/thread-2/worktree");
    EXPECT_TRUE(request.body.isEmpty());
    // The origin must be the server's own, even on a plain read.
    EXPECT_EQ(request.header("Origin"), server.origin().toUtf8());

    server.enqueue(ScriptedReply::json(200, R"({"worktree":)" + worktree + "}"));
    runTask(client().keepWorktree(u"bot_1"_qs, u"thread-2"_qs));
    request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/bots/bot_1/tasks/thread-2/worktree/keep");
    // keep has nothing to say, yet its body must be a JSON object and not empty text.
    EXPECT_EQ(nlohmann::json::parse(request.body.toStdString()), nlohmann::json::object());
    EXPECT_TRUE(request.header("Content-Type").startsWith("application/json"));

    // Discarding is confirmed on both sides: the request carries confirm true, and the reply has
    // to say discarded true. The last test shows that false or a missing key fails.
    server.enqueue(ScriptedReply::json(200, R"({"discarded":true})"));
    runTask(client().discardWorktree(u"bot_1"_qs, u"thread-2"_qs));
    request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/bots/bot_1/tasks/thread-2/worktree/discard");
    EXPECT_EQ(nlohmann::json::parse(request.body.toStdString()), (nlohmann::json{{"confirm", true}}));
}

// Both ids go into the path, so either one can spoil it. The pairs keep one id good and break the
// other: empty, a step up with "..", a slash, a question mark, 129 characters, or a letter outside
// ASCII.
TEST_F(TaskWorktreeClientTest, RefusedIdsSendNothing)
{
    const QString longId(129, u'a');
    const struct {
        QString bot;
        QString thread;
    } ids[] = {{u""_qs, u"t"_qs},    {u"b"_qs, u""_qs}, {u"../x"_qs, u"t"_qs}, {u"b"_qs, u"a/b"_qs},
               {u"b"_qs, u"t?x"_qs}, {longId, u"t"_qs}, {u"b"_qs, u"é"_qs}};
    for (const auto &c : ids) {
        // Bad ids share the error kind of a bad origin, so callers can't tell the two apart by
        // kind.
        EXPECT_EQ(TransportTest::transportError(client().worktreeReview(c.bot, c.thread))->kind(),
                  TarselTransportError::Kind::badOrigin);
        EXPECT_EQ(TransportTest::transportError(client().keepWorktree(c.bot, c.thread))->kind(),
                  TarselTransportError::Kind::badOrigin);
        EXPECT_EQ(TransportTest::transportError(client().discardWorktree(c.bot, c.thread))->kind(),
                  TarselTransportError::Kind::badOrigin);
    }
    // Seven pairs through three operations give 21 refusals and no request.
    EXPECT_EQ(server.requestCount(), 0);
}

// Success needs the expected record, not just a 200. Review fails without its truncated flag and
// keep fails with a worktree that has just a path, so no half-filled record reaches the caller.
TEST_F(TaskWorktreeClientTest, RepliesThatAreNotTheRecordFail)
{
    const struct {
        const char *name;
        int operation; // 0 review, 1 keep, 2 discard
        ScriptedReply reply;
        TarselTransportError::Kind kind;
        // Empty means the message isn't compared, not that the error has none.
        std::optional<QString> message;
    } cases[] = {
        {"review without truncated", 0,
         ScriptedReply::json(200, R"({"worktree":)" + worktree + R"(,"files":[],"diff":"","commits":[]})"),
         TarselTransportError::Kind::unreadable, std::nullopt},
        {"keep without a worktree", 1, ScriptedReply::json(200, R"({"ok":true})"),
         TarselTransportError::Kind::unreadable, std::nullopt},
        {"keep with a partial worktree", 1, ScriptedReply::json(200, R"({"worktree":{"path":"/p"}})"),
         TarselTransportError::Kind::unreadable, std::nullopt},
        {"discarded false", 2, ScriptedReply::json(200, R"({"discarded":false})"),
         TarselTransportError::Kind::unreadable, std::nullopt},
        {"discarded missing", 2, ScriptedReply::json(200, R"({})"), TarselTransportError::Kind::unreadable,
         std::nullopt},
        {"server refusal with its sentence", 2,
         ScriptedReply::json(409, R"({"error":"The task is still running."})"),
         TarselTransportError::Kind::server, u"The task is still running."_qs},
        {"refused redirect", 0, ScriptedReply::redirect(302, "/elsewhere"),
         TarselTransportError::Kind::redirectRefused, std::nullopt},
    };
    for (const auto &c : cases) {
        // One reply per case, used by the single call below; a reply left over would answer the
        // next case instead.
        server.enqueue(c.reply);
        std::optional<TarselTransportError> error;
        if (c.operation == 0)
            error = TransportTest::transportError(client().worktreeReview(u"b"_qs, u"t"_qs));
        else if (c.operation == 1)
            error = TransportTest::transportError(client().keepWorktree(u"b"_qs, u"t"_qs));
        else
            error = TransportTest::transportError(client().discardWorktree(u"b"_qs, u"t"_qs));
        // Fatal on purpose: the next lines read through the optional, which must not be empty.
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind(), c.kind) << c.name;
        // Just the 409 case sets a message: the sentence in the server's "error" field must arrive
        // unchanged.
        if (c.message) {
            EXPECT_EQ(error->message(), c.message) << c.name;
        }
    }
}
