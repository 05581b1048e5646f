// The webhooks requests against a loopback server: paths, bodies, the id rule and the reply rules.
#include "TarselMacCore/Webhooks/WebhooksClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;

namespace {

// A complete overview whose ingress is off and gives its reason; an empty baseUrl is still a valid
// string.
const QByteArray overview = R"({"webhooks":[{"id":"wh_1","endpointId":"e1","name":"Intake","prompt":"p",
    "botId":"b","enabled":true,"deliveryCount":2}],"attempts":[],"ingress":{"available":false,"baseUrl":"",
    "error":"Webhooks can only be called from this computer."}})";
// The credential sits under its own key. The empty webhook beside it would fail as a record, so
// these replies also show that it isn't decoded.
const QByteArray credential =
    R"({"credential":{"endpointUrl":"http://h/hooks/e1","secret":"s","url":"http://h/hooks/e1/s"},"webhook":{}})";

// Runs the real client and transport over HTTP against a scripted server, so the tests check what
// was sent as well as what was decoded.
class WebhooksClientTest : public ::testing::Test {
protected:
    // The server must listen before client() asks for its account. A fatal failure here makes the
    // test body be skipped.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // Makes a new client for each call. It is a temporary, but runTask finishes within the same
    // expression, so the client outlives its request.
    WebhooksClient client() const { return WebhooksClient(TransportCore(accountFor(server))); }
    TestHttpServer server;
};

// Every step queues its reply before the call and reads lastRequest() straight after it, since the
// next call replaces that record.
TEST_F(WebhooksClientTest, RequestsCarryTheirPathsAndBodies)
{
    server.enqueue(ScriptedReply::json(200, overview));
    const WebhookOverview loaded = runTask(client().webhookOverview());
    EXPECT_EQ(server.lastRequest().method, "GET");
    EXPECT_EQ(server.lastRequest().target, "/api/webhooks");
    EXPECT_TRUE(server.lastRequest().body.isEmpty());
    EXPECT_FALSE(server.lastRequest().hasHeader("Content-Type"));
    EXPECT_EQ(loaded.webhooks.size(), 1);
    EXPECT_EQ(loaded.ingress.error, QStringLiteral("Webhooks can only be called from this computer."));

    server.enqueue(ScriptedReply::json(200, credential));
    // Made-up fields show that the client passes the object on without checking its keys.
    // Comparing parsed JSON leaves spacing and key order out of it.
    const nlohmann::json fields = {{"anything", {1, 2}}};
    EXPECT_EQ(runTask(client().createWebhook(fields)).url, QStringLiteral("http://h/hooks/e1/s"));
    EXPECT_EQ(server.lastRequest().method, "POST");
    EXPECT_EQ(server.lastRequest().target, "/api/webhooks");
    EXPECT_EQ(nlohmann::json::parse(server.lastRequest().body.toStdString()), fields);

    // An empty object is enough here: an update doesn't need the changed webhook back.
    server.enqueue(ScriptedReply::json(200, "{}"));
    runTask(client().updateWebhook(QStringLiteral("wh_1"), {{"enabled", true}}));
    EXPECT_EQ(server.lastRequest().method, "PATCH");
    EXPECT_EQ(server.lastRequest().target, "/api/webhooks/wh_1");

    server.enqueue(ScriptedReply::json(200, credential));
    EXPECT_EQ(runTask(client().rotateWebhook(QStringLiteral("wh_1"))).secret, QStringLiteral("s"));
    EXPECT_EQ(server.lastRequest().method, "POST");
    EXPECT_EQ(server.lastRequest().target, "/api/webhooks/wh_1/rotate");
    // A POST without fields still carries an empty object and its content type, unlike the GET
    // above and the DELETE below.
    EXPECT_EQ(server.lastRequest().body, "{}");
    EXPECT_EQ(server.lastRequest().header("Content-Type"), "application/json");

    // An object and an array both pass, so a test call puts no demand on the shape of the JSON it
    // gets.
    for (const QByteArray &body : {QByteArray("{}"), QByteArray("[]")}) {
        server.enqueue(ScriptedReply::json(200, body));
        runTask(client().testWebhook(QStringLiteral("wh_1")));
        EXPECT_EQ(server.lastRequest().target, "/api/webhooks/wh_1/test");
        EXPECT_EQ(server.lastRequest().body, "{}");
    }

    server.enqueue(ScriptedReply::json(200, R"({"ok":true})"));
    runTask(client().deleteWebhook(QStringLiteral("wh_1")));
    EXPECT_EQ(server.lastRequest().method, "DELETE");
    EXPECT_EQ(server.lastRequest().target, "/api/webhooks/wh_1");
    EXPECT_TRUE(server.lastRequest().body.isEmpty());
    EXPECT_FALSE(server.lastRequest().hasHeader("Content-Type"));

    // 128 characters is the longest id accepted; the next test refuses 129.
    const QString longest(128, u'Z');
    server.enqueue(ScriptedReply::json(200, "{}"));
    runTask(client().testWebhook(longest));
    EXPECT_EQ(server.lastRequest().target, "/api/webhooks/" + longest.toUtf8() + "/test");
}

// Ids become part of the path, so a slash, a question mark or a percent sign could change which
// address is called. "a%2F" is refused as it stands, not decoded first. An empty id would leave a
// gap in the path.
TEST_F(WebhooksClientTest, RefusedIdsSendNothing)
{
    for (const QString &id : {QString(), QString(129, u'a'), QStringLiteral("a/b"), QStringLiteral("a?b"),
                              QStringLiteral("a%2F")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_TRUE(transportError(client().updateWebhook(id, nlohmann::json::object())));
        EXPECT_TRUE(transportError(client().rotateWebhook(id)));
        EXPECT_TRUE(transportError(client().testWebhook(id)));
        EXPECT_TRUE(transportError(client().deleteWebhook(id)));
    }
    // Five ids through four operations make 20 failed calls, and none reached the server, so the
    // refusal comes before sending.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(WebhooksClientTest, ReplyRules)
{
    const auto unreadable = TarselTransportError::unreadable();
    // The first body has no credential and the second has one without its secret; both end as the
    // same error, with no partial result.
    for (const QByteArray &body :
         {QByteArray("{}"), QByteArray(R"({"credential":{"endpointUrl":"a","url":"b"}})")}) {
        server.enqueue(ScriptedReply::json(200, body));
        EXPECT_EQ(transportError(client().rotateWebhook(QStringLiteral("wh_1"))), unreadable);
    }
    // A success status isn't enough: an empty 200 and an empty 204 are both unreadable, even for
    // calls that use nothing from the reply.
    server.enqueue(ScriptedReply::empty(200));
    EXPECT_EQ(transportError(client().testWebhook(QStringLiteral("wh_1"))), unreadable);
    server.enqueue(ScriptedReply::empty(204));
    EXPECT_EQ(transportError(client().deleteWebhook(QStringLiteral("wh_1"))), unreadable);
    // One bad attempt fails the whole overview.
    server.enqueue(ScriptedReply::json(200, R"({"webhooks":[],"attempts":[{"id":"a"}],
        "ingress":{"available":true,"baseUrl":""}})"));
    EXPECT_EQ(transportError(client().webhookOverview()), unreadable);

    // The redirect itself is the error. Following it would add a request and upset the count at
    // the end.
    server.enqueue(ScriptedReply::redirect(302, "/elsewhere"));
    EXPECT_EQ(transportError(client().testWebhook(QStringLiteral("wh_1"))),
              TarselTransportError::redirectRefused());
    // The server's own sentence travels in the error together with the status.
    server.enqueue(ScriptedReply::json(404, R"({"error":"Webhook not found"})"));
    EXPECT_EQ(transportError(client().deleteWebhook(QStringLiteral("wh_1"))),
              TarselTransportError::server(404, QStringLiteral("Webhook not found")));
    // Two rotations and five single calls make 7, so no failure was tried again and the redirect
    // wasn't followed.
    EXPECT_EQ(server.requestCount(), 7);
}

} // namespace
