// The routines requests against a loopback server: paths, bodies, the id rule and the reply rules.
#include "TarselMacCore/Routines/RoutinesClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;

namespace {

// Drives the real client over HTTP and checks both sides of each exchange: what the server
// received and what the caller got back. A scripted reply is queued before the call that will
// consume it, and the server's last request is inspected afterwards. Calls that must fail are read
// as transport errors instead. The request count shows that refused ids stay local and that
// failures cause no extra requests. The ids used in these two samples contain an underscore and a
// hyphen, which the id rule has to let through.
const QByteArray routine = R"({"id":"r_1","name":"Digest","prompt":"p","botId":"b","enabled":true,
    "schedule":{"type":"once","at":5}})";
const QByteArray run = R"({"id":"x-9","routineId":"r_1","routineName":"Digest","botId":"b","scheduledFor":5,
    "status":"queued","manual":true})";

class RoutinesClientTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a server.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // Each call builds a new client, so nothing held in a client can carry over from one request
    // to the next.
    RoutinesClient client() const { return RoutinesClient(TransportCore(accountFor(server))); }
    TestHttpServer server;
};

TEST_F(RoutinesClientTest, RequestsCarryTheirPathsAndBodies)
{
    server.enqueue(ScriptedReply::json(200, R"({"routines":[)" + routine + R"(],"runs":[)" + run + "]}"));
    const RoutinesTransport::Listing listing = runTask(client().routines());
    EXPECT_EQ(server.lastRequest().method, "GET");
    EXPECT_EQ(server.lastRequest().target, "/api/routines");
    EXPECT_TRUE(server.lastRequest().body.isEmpty());
    // A request without a body must not announce a content type either.
    EXPECT_FALSE(server.lastRequest().hasHeader("Content-Type"));
    ASSERT_EQ(listing.routines.size(), 1);
    ASSERT_EQ(listing.runs.size(), 1);
    EXPECT_EQ(listing.runs[0].id, QStringLiteral("x-9"));

    server.enqueue(ScriptedReply::json(200, R"({"routine":)" + routine + "}"));
    EXPECT_EQ(runTask(client().createRoutine(nlohmann::json::object())).id, QStringLiteral("r_1"));
    EXPECT_EQ(server.lastRequest().method, "POST");
    EXPECT_EQ(server.lastRequest().target, "/api/routines");
    // The given object is sent as it is, even when empty; the client adds no fields and does not
    // check for missing ones.
    EXPECT_EQ(server.lastRequest().body, "{}");
    EXPECT_EQ(server.lastRequest().header("Content-Type"), "application/json");

    server.enqueue(ScriptedReply::json(200, R"({"routine":)" + routine + "}"));
    runTask(client().updateRoutine(QStringLiteral("r_1"), {{"enabled", false}}));
    EXPECT_EQ(server.lastRequest().method, "PATCH");
    EXPECT_EQ(server.lastRequest().target, "/api/routines/r_1");
    // Parsed before comparing, so spacing and key order in the sent text don't matter.
    EXPECT_EQ(nlohmann::json::parse(server.lastRequest().body.toStdString()),
              (nlohmann::json{{"enabled", false}}));

    // The value of "ok" is not looked at: false still completes the deletion. The key itself is
    // needed, as the empty object in ReplyRules shows.
    server.enqueue(ScriptedReply::json(200, R"({"ok":false})"));
    runTask(client().deleteRoutine(QStringLiteral("r_1")));
    EXPECT_EQ(server.lastRequest().method, "DELETE");
    EXPECT_EQ(server.lastRequest().target, "/api/routines/r_1");
    EXPECT_TRUE(server.lastRequest().body.isEmpty());
    EXPECT_FALSE(server.lastRequest().hasHeader("Content-Type"));

    server.enqueue(ScriptedReply::json(200, R"({"run":)" + run + "}"));
    EXPECT_EQ(runTask(client().runRoutine(QStringLiteral("r_1"))).status, QStringLiteral("queued"));
    EXPECT_EQ(server.lastRequest().method, "POST");
    EXPECT_EQ(server.lastRequest().target, "/api/routines/r_1/run");
    // Starting a run has nothing to say, yet it sends an empty JSON object with its content type.
    EXPECT_EQ(server.lastRequest().body, "{}");
    EXPECT_EQ(server.lastRequest().header("Content-Type"), "application/json");

    server.enqueue(ScriptedReply::json(200, R"({"run":)" + run + "}"));
    runTask(client().cancelRoutineRun(QStringLiteral("x-9")));
    // Cancelling addresses the run by its own id, under a different path from the routine's.
    EXPECT_EQ(server.lastRequest().target, "/api/routine-runs/x-9/cancel");
    EXPECT_EQ(server.lastRequest().body, "{}");

    // An id of exactly 128 allowed characters is sent as it is.
    const QString longest(128, u'a');
    server.enqueue(ScriptedReply::json(200, R"({"run":)" + run + "}"));
    runTask(client().runRoutine(longest));
    EXPECT_EQ(server.lastRequest().target, "/api/routines/" + longest.toUtf8() + "/run");
}

TEST_F(RoutinesClientTest, RefusedIdsSendNothing)
{
    // Empty, one character over the limit, a slash, a blank and dots. A slash or ".." placed in
    // the path could make it name another resource.
    for (const QString &id : {QString(), QString(129, u'a'), QStringLiteral("a/b"), QStringLiteral("a b"),
                              QStringLiteral("..")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_TRUE(transportError(client().updateRoutine(id, nlohmann::json::object())));
        EXPECT_TRUE(transportError(client().deleteRoutine(id)));
        EXPECT_TRUE(transportError(client().runRoutine(id)));
        EXPECT_TRUE(transportError(client().cancelRoutineRun(id)));
    }
    // Counted once after all twenty calls: every refusal has to happen before anything reaches the
    // network.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(RoutinesClientTest, ReplyRules)
{
    const auto unreadable = TarselTransportError::unreadable();
    server.enqueue(ScriptedReply::json(200, R"({"routines":[],"runs":[]})"));
    const auto empty = runTask(client().routines());
    EXPECT_TRUE(empty.routines.isEmpty());
    EXPECT_TRUE(empty.runs.isEmpty());

    // One bad routine fails the whole listing; "runs" is required.
    for (const QByteArray &body : {QByteArray(R"({"routines":[)" + routine + "]}"),
                                   QByteArray(R"({"routines":[)" + routine + R"(,{"id":"r2"}],"runs":[]})"),
                                   QByteArray(R"({"routines":[],"runs":[{"id":"x"}]})"), QByteArray("[]")}) {
        SCOPED_TRACE(body.toStdString());
        server.enqueue(ScriptedReply::json(200, body));
        EXPECT_EQ(transportError(client().routines()), unreadable);
    }
    server.enqueue(ScriptedReply::json(200, "{}"));
    EXPECT_EQ(transportError(client().deleteRoutine(QStringLiteral("r_1"))), unreadable);
    // A success status is not enough for a deletion; without a JSON body the reply is unreadable.
    server.enqueue(ScriptedReply::empty(204));
    EXPECT_EQ(transportError(client().deleteRoutine(QStringLiteral("r_1"))), unreadable);
    server.enqueue(ScriptedReply::json(200, R"({"run":{}})"));
    EXPECT_EQ(transportError(client().runRoutine(QStringLiteral("r_1"))), unreadable);

    // The server's own message is taken from "error" and kept along with the status.
    server.enqueue(ScriptedReply::json(404, R"({"error":"Routine not found"})"));
    EXPECT_EQ(transportError(client().runRoutine(QStringLiteral("r_1"))),
              TarselTransportError::server(404, QStringLiteral("Routine not found")));
    // The redirect is reported as an error and not followed; a second request would show in the
    // count below.
    server.enqueue(ScriptedReply::redirect(302, "/elsewhere"));
    EXPECT_EQ(transportError(client().routines()), TarselTransportError::redirectRefused());
    // One empty listing, four bad ones, two deletions, two run starts and the redirect make ten,
    // so no failure was retried.
    EXPECT_EQ(server.requestCount(), 10);
}

} // namespace
