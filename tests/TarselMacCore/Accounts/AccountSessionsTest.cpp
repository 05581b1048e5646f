// Signed-in sessions and Zinda devices: strict lists, confirmed mutations and the device revocation
// check.
#include "TarselMacCore/Accounts/AccountSessionsClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;

namespace {

// Runs a client for signed-in sessions and devices against a local scripted server. A list call
// returns typed records only if the whole body has the expected shape; one bad entry fails the
// call. A revocation needs a 200 answer whose body also confirms it, and otherwise ends in the
// unreadable error. Each call uses up one queued reply, so every enqueue comes right before its
// call.
class AccountSessionsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    AccountSessionsClient transport() const
    {
        return AccountSessionsClient(TransportCore(accountFor(server)));
    }
    TestHttpServer server;
};

// Left without its closing brace on purpose: each test appends either a revokedAt value and the
// brace, or the brace alone. The id is in upper case, which the id checks below rely on.
const QByteArray device =
    R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Phone","hostKind":"phone","hostId":"h1",)"
    R"("publicKeyFingerprint":"fp","capabilities":["status.read"],"createdAt":1,"lastSeenAt":2.5)";

// The sessions arrive as a bare top-level array, unlike the devices, which sit under a "devices"
// key.
TEST_F(AccountSessionsTest, SessionListIsTheWholeArray)
{
    server.enqueue(ScriptedReply::json(
        200,
        R"([{"id":"s1","createdAt":"2026-01-01T00:00:00Z","updatedAt":"u","userAgent":null,"current":true},)"
        R"({"id":"s2","createdAt":"c","updatedAt":"u","userAgent":"Browser","current":false,"x":1}])"));
    const QList<AccountSession> sessions = runTask(transport().accountSessions());
    EXPECT_EQ(server.lastRequest().target, "/api/auth/list-sessions");
    ASSERT_EQ(sessions.size(), 2);
    // The times stay text exactly as received. The second entry's "c" is accepted as well, so no
    // date is parsed.
    EXPECT_EQ(sessions[0], (AccountSession{"s1", "2026-01-01T00:00:00Z", "u", std::nullopt, true}));
    EXPECT_EQ(sessions[1].userAgent, QStringLiteral("Browser"));

    server.enqueue(ScriptedReply::json(200, "[]"));
    EXPECT_TRUE(runTask(transport().accountSessions()).isEmpty());
    // The bodies are, in order, a list wrapped in an object, an entry without "current", and an
    // entry whose createdAt is a number.
    for (const QByteArray &body :
         {QByteArray(R"({"sessions":[]})"), QByteArray(R"([{"id":"s","createdAt":"c","updatedAt":"u"}])"),
          QByteArray(R"([{"id":"s","createdAt":1,"updatedAt":"u","current":true}])")}) {
        SCOPED_TRACE(body.toStdString());
        server.enqueue(ScriptedReply::json(200, body));
        EXPECT_EQ(transportError(transport().accountSessions()), TarselTransportError::unreadable());
    }
}

TEST_F(AccountSessionsTest, SessionRevocationsMustBeConfirmed)
{
    server.enqueue(ScriptedReply::json(200, R"({"status":true})"));
    // The id travels in the JSON body, so its slash and question mark need no escaping and cannot
    // alter the request path.
    runTask(transport().revokeAccountSession("a/b?c"));
    EXPECT_EQ(server.lastRequest().target, "/api/auth/revoke-session");
    EXPECT_EQ(nlohmann::json::parse(server.lastRequest().body.toStdString()),
              nlohmann::json({{"sessionId", "a/b?c"}}));

    server.enqueue(ScriptedReply::json(200, R"({"status":true})"));
    runTask(transport().revokeOtherAccountSessions());
    EXPECT_EQ(server.lastRequest().target, "/api/auth/revoke-other-sessions");
    EXPECT_EQ(server.lastRequest().body, "{}");
    EXPECT_EQ(server.lastRequest().header("Content-Type"), "application/json");

    // A server that says it did not end the session has not succeeded.
    for (const QByteArray &body :
         {QByteArray(R"({"status":false})"), QByteArray("{}"), QByteArray(R"({"status":"true"})")}) {
        SCOPED_TRACE(body.toStdString());
        server.enqueue(ScriptedReply::json(200, body));
        EXPECT_EQ(transportError(transport().revokeAccountSession("s")), TarselTransportError::unreadable());
        // The first call has used up its reply, so the same body is queued again for the second.
        server.enqueue(ScriptedReply::json(200, body));
        EXPECT_EQ(transportError(transport().revokeOtherAccountSessions()),
                  TarselTransportError::unreadable());
    }
}

TEST_F(AccountSessionsTest, DeviceListIsReadStrictly)
{
    // Both entries are built from the same text and differ only in revokedAt. They share an id,
    // and both are still returned.
    server.enqueue(ScriptedReply::json(200, R"({"devices":[)" + device + R"(,"revokedAt":null},)" + device +
                                                R"(,"revokedAt":9}]})"));
    const QList<ZindaDevice> devices = runTask(transport().zindaDevices());
    EXPECT_EQ(server.lastRequest().target, "/api/zinda/devices");
    ASSERT_EQ(devices.size(), 2);
    // QUuid compares values, not text, so the upper-case id from the server equals this lower-case
    // one.
    EXPECT_EQ(devices[0].id, QUuid("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    EXPECT_EQ(devices[0].capabilities, QList<QString>{"status.read"});
    // Device times are numbers and may have a fraction, while session times are text. The whole
    // number 9 below reads as 9.0.
    EXPECT_EQ(devices[0].lastSeenAt, 2.5);
    EXPECT_FALSE(devices[0].revokedAt);
    EXPECT_EQ(devices[1].revokedAt, 9.0);

    server.enqueue(ScriptedReply::json(200, R"({"devices":[]})"));
    EXPECT_TRUE(runTask(transport().zindaDevices()).isEmpty());
    // Two broken copies of the device: one id that is not a UUID, and one createdAt sent as text.
    QByteArray badId = device;
    badId.replace("6F9619FF-8B86-D011-B42D-00C04FC964FF", "device-1");
    QByteArray textTime = device;
    textTime.replace(R"("createdAt":1)", R"("createdAt":"1")");
    // An empty array is refused here, although it is a valid answer for the session list.
    for (const QByteArray &body : QList<QByteArray>{"{}", "[]", R"({"devices":[)" + badId + "}]}",
                                                    R"({"devices":[)" + textTime + "}]}"}) {
        SCOPED_TRACE(body.toStdString());
        server.enqueue(ScriptedReply::json(200, body));
        EXPECT_EQ(transportError(transport().zindaDevices()), TarselTransportError::unreadable());
    }
}

TEST_F(AccountSessionsTest, DeviceRevocationMustNameThatDevice)
{
    const QUuid id("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    // The answer spells the id in upper case while the request path uses lower case, so the check
    // that it names the same device must ignore case.
    server.enqueue(
        ScriptedReply::json(200, R"({"revoked":true,"deviceId":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})"));
    runTask(transport().revokeZindaDevice(id));
    EXPECT_EQ(server.lastRequest().method, "DELETE");
    // The path needs the id in lower case and without braces; QUuid::toString adds braces by
    // default.
    EXPECT_EQ(server.lastRequest().target, "/api/zinda/devices/6f9619ff-8b86-d011-b42d-00c04fc964ff");
    EXPECT_TRUE(server.lastRequest().body.isEmpty());
    EXPECT_FALSE(server.lastRequest().hasHeader("Content-Type"));

    // Each answer has status 200 but fails to confirm: revoked is false, the id differs in its
    // first group, or the id is missing.
    for (const QByteArray &body :
         {QByteArray(R"({"revoked":false,"deviceId":"6f9619ff-8b86-d011-b42d-00c04fc964ff"})"),
          QByteArray(R"({"revoked":true,"deviceId":"00000000-8b86-d011-b42d-00c04fc964ff"})"),
          QByteArray(R"({"revoked":true})")}) {
        SCOPED_TRACE(body.toStdString());
        server.enqueue(ScriptedReply::json(200, body));
        EXPECT_EQ(transportError(transport().revokeZindaDevice(id)), TarselTransportError::unreadable());
    }
    // An error status keeps its number and the server's own text, so callers can tell an unknown
    // device from an answer that could not be read.
    server.enqueue(ScriptedReply::json(404, R"({"error":"Unknown device"})"));
    EXPECT_EQ(transportError(transport().revokeZindaDevice(id)),
              TarselTransportError::server(404, QStringLiteral("Unknown device")));
}

} // namespace
