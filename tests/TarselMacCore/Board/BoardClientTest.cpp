// The board's three requests against a loopback server, and the strict reading of their replies.
#include "TarselMacCore/Board/BoardClient.h"
#include "TarselMacCore/Board/TarselBotTaskLink.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;

namespace {

// Each test gets its own loopback server and queues a reply before making the call that consumes
// it. The client is built anew for each call from an account pointing at that server, so what a
// test checks comes from the request and the reply, not from a client kept between calls.
class BoardClientTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // server that is not listening.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    BoardClient client() const { return BoardClient(TransportCore(accountFor(server))); }
    TestHttpServer server;
};

// Shared by the list and the create replies. The time has a fraction, so reading it as a whole
// number would turn 1700.5 into 1700 and fail the comparison.
constexpr auto aTask =
    R"({"id":"t1","botId":"b1","title":"Fix the build","status":"in_progress","updatedAt":1700.5})";

} // namespace

TEST_F(BoardClientTest, requestsAndTheirReplies)
{
    // The first literal is wrapped in a QByteArray because two plain C strings cannot be joined
    // with +.
    server.enqueue(ScriptedReply::json(200, QByteArray(R"({"tasks":[)") + aTask + R"(],"next":null})"));
    EXPECT_EQ(runTask(client().boardTasks()),
              (QList<NotchBoardTask>{{u"t1"_qs, u"b1"_qs, u"Fix the build"_qs, u"in_progress"_qs, 1700.5}}));
    EXPECT_EQ(server.lastRequest().method, "GET");
    EXPECT_EQ(server.lastRequest().target, "/api/board-tasks");
    EXPECT_TRUE(server.lastRequest().body.isEmpty());
    EXPECT_FALSE(server.lastRequest().header("Cookie").isEmpty());

    // The first item has a null taskId, which must become an absent one. The second has an unknown
    // member, which must be ignored: strictness covers the expected members, not additional ones.
    server.enqueue(ScriptedReply::json(
        200, R"({"items":[{"id":"n1","kind":"approval","title":"Allow?","taskId":null,"at":3},
                          {"id":"n2","kind":"review","title":"Look","taskId":"t1","at":4,"extra":true}]})"));
    EXPECT_EQ(runTask(client().needsYou()),
              (QList<NotchNeed>{{u"n1"_qs, u"approval"_qs, u"Allow?"_qs, std::nullopt, 3},
                                {u"n2"_qs, u"review"_qs, u"Look"_qs, u"t1"_qs, 4}}));
    EXPECT_EQ(server.lastRequest().target, "/api/needs-you");

    // A create reply holds a single object under "task", unlike the "tasks" array of the listing.
    server.enqueue(ScriptedReply::json(200, QByteArray(R"({"task":)") + aTask + "}"));
    const nlohmann::json body = {{"title", "Fix the build"}, {"botId", "b1"}, {"source", "quick-chat"}};
    EXPECT_EQ(runTask(client().createBoardTask(body)).id, u"t1"_qs);
    EXPECT_EQ(server.lastRequest().method, "POST");
    EXPECT_EQ(server.lastRequest().target, "/api/board-tasks");
    EXPECT_EQ(server.lastRequest().header("Content-Type"), "application/json");
    // Both sides are compared as parsed JSON, so key order and spacing in the sent text do not
    // matter.
    EXPECT_EQ(nlohmann::json::parse(server.lastRequest().body.toStdString()), body);
}

TEST_F(BoardClientTest, oneMalformedElementMakesTheWholeReplyUnreadable)
{
    // In turn: list missing, null, of the wrong type, then an element without its time, with its
    // time as a string, and with a numeric id.
    const char *taskReplies[] = {
        "{}",
        R"({"tasks":null})",
        R"({"tasks":{}})",
        R"({"tasks":[{"id":"t1","botId":"b1","title":"No time","status":"in_progress"}]})",
        R"({"tasks":[{"id":"t1","botId":"b1","title":"A","status":"in_progress","updatedAt":"1"}]})",
        R"({"tasks":[{"id":1,"botId":"b1","title":"A","status":"in_progress","updatedAt":1}]})",
    };
    for (const char *reply : taskReplies) {
        server.enqueue(ScriptedReply::json(200, reply));
        EXPECT_EQ(transportError(client().boardTasks()), TarselTransportError::unreadable()) << reply;
    }
    // An empty list is a valid answer and must stay distinct from the missing list refused above.
    server.enqueue(ScriptedReply::json(200, R"({"tasks":[]})"));
    EXPECT_EQ(runTask(client().boardTasks()), QList<NotchBoardTask>());

    // In the second reply the first item is complete and only the second lacks "at"; the good one
    // must not be returned alone.
    const char *needReplies[] = {
        R"({"tasks":[]})",
        R"({"items":[{"id":"n1","kind":"a","title":"A","at":1},{"id":"n2","kind":"a","title":"B"}]})",
        R"({"items":[{"id":"n1","kind":"a","title":"A","taskId":7,"at":1}]})",
    };
    for (const char *reply : needReplies) {
        server.enqueue(ScriptedReply::json(200, reply));
        EXPECT_EQ(transportError(client().needsYou()), TarselTransportError::unreadable()) << reply;
    }

    // A listing is valid JSON with status 200, but it has no "task" member, so a create cannot
    // accept it.
    server.enqueue(ScriptedReply::json(200, R"({"tasks":[]})"));
    EXPECT_EQ(transportError(client().createBoardTask({{"title", "x"}})), TarselTransportError::unreadable());
    server.enqueue(ScriptedReply::json(400, R"({"error":"title too long"})"));
    const auto refused = transportError(client().createBoardTask({{"title", "x"}}));
    // Stops here if no error was raised, since the next lines dereference the optional.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), TarselTransportError::Kind::server);
    EXPECT_EQ(refused->status(), 400);
}

TEST(TarselBotTaskLink, onlyPlainIdsEnterThePath)
{
    // An id of 128 letters is kept and one of 129 is not. An unsuitable id is neither escaped nor
    // shortened: the path falls back to the plain bot page.
    const struct {
        std::optional<QString> id;
        QString path;
    } cases[] = {
        {u"t_42"_qs, u"/app/bot/task/t_42"_qs},
        {QString(128, u'a'), u"/app/bot/task/"_qs + QString(128, u'a')},
        {std::nullopt, u"/app/bot"_qs},
        {QString(), u"/app/bot"_qs},
        {QString(129, u'a'), u"/app/bot"_qs},
        {u"a/b"_qs, u"/app/bot"_qs},
        {u"a b"_qs, u"/app/bot"_qs},
        {u"a?b"_qs, u"/app/bot"_qs},
        {u"%2e%2e"_qs, u"/app/bot"_qs},
        {u"caf\u00e9"_qs, u"/app/bot"_qs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TarselBotTaskLink::path(c.id), c.path) << c.id.value_or(u"(none)"_qs).toStdString();
}
