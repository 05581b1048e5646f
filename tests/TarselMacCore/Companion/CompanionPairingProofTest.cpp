// The companion pairing host proof: inputs refused before any request, the identity check, and the
// proof and expiry checks.
#include "TarselMacCore/Companion/PairingProofClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;

namespace {

// 64 lower-case hex digits. The letters matter: toUpper() on digits alone would change nothing,
// and the upper-case case below would be a valid id.
const QString hostId = QString(64, u'a').replace(0, 10, QStringLiteral("0123456789"));
const QString challenge = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
// 43 characters that include both "_" and "-", the two signs in which the URL-friendly base64
// alphabet differs from the plain one.
const QString proof = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJK_-0123");
// The client's clock is fixed at this millisecond value, so the expiry in the default reply,
// 1700000060000, lies exactly 60000 ms ahead.
constexpr qint64 now = 1'700'000'000'000;

class CompanionPairingProofTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        // The handler reads proofReply when a request comes in, so a test can change the reply
        // between calls without installing a new handler. Any path other than the session one gets
        // the proof reply.
        server.setHandler([this](const RecordedRequest &request) {
            if (request.path() == "/api/auth/get-session")
                return ScriptedReply::json(200, R"({"session":{"userId":"u1"},"user":{"id":"u1"}})");
            return ScriptedReply::json(200, proofReply);
        });
    }
    // The saved user id is what the client compares with the session's "u1"; left out, no
    // comparison takes place. The clock is passed in so that the expiry checks do not depend on
    // the real time.
    PairingProofClient transport(std::optional<QString> userID = std::nullopt) const
    {
        ZerezuvAccount account = accountFor(server);
        account.userID = userID;
        return PairingProofClient(TransportCore(account), [] { return now; });
    }
    // The surplus "extra" key shows that unknown fields do not spoil a reply.
    QByteArray proofReply = R"({"proof":")" + proof.toUtf8() + R"(","expiresAt":1700000060000,"extra":1})";
    TestHttpServer server;
};

TEST_F(CompanionPairingProofTest, SendsTheFourKeysAfterTheIdentity)
{
    EXPECT_EQ(
        runTask(
            transport(QStringLiteral("u1")).issueCompanionPairingHostProof(hostId, challenge, "approvals")),
        proof);
    // Exactly two requests in this order: the session is read first, and the proof is asked for
    // only after it.
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests()[0].path(), "/api/auth/get-session");
    const RecordedRequest request = server.requests()[1];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/companion/pairing-proofs/host");
    // Comparing the whole object catches a surplus key as well as a missing one. "ios" is not
    // among the arguments; the client adds it itself.
    EXPECT_EQ(nlohmann::json::parse(request.body.toStdString()),
              nlohmann::json({{"hostId", hostId.toStdString()},
                              {"challengeId", challenge.toStdString()},
                              {"deviceKind", "ios"},
                              {"access", "approvals"}}));
    // Without a saved user id there is nothing to compare.
    EXPECT_EQ(runTask(transport().issueCompanionPairingHostProof(hostId, challenge.toLower(), "full")),
              proof);
}

TEST_F(CompanionPairingProofTest, BadInputsSendNothing)
{
    // Each row spoils one argument and leaves the other two valid: the host id by case or by
    // length (63 and 65), the challenge by form or braces, the access by case or by being empty.
    const QList<std::array<QString, 3>> cases = {
        {hostId.toUpper(), challenge, "full"},
        {hostId.left(63), challenge, "full"},
        {hostId + "a", challenge, "full"},
        {hostId, "not-a-uuid", "full"},
        {hostId, "{" + challenge + "}", "full"},
        {hostId, challenge, "Full"},
        {hostId, challenge, ""},
    };
    for (const auto &[host, challengeId, access] : cases) {
        SCOPED_TRACE(QString(host + " " + challengeId + " " + access).toStdString());
        EXPECT_EQ(transportError(transport().issueCompanionPairingHostProof(host, challengeId, access)),
                  TarselTransportError::unreadable());
    }
    // This count is the real proof of an early refusal: an unreadable reply gives the same error,
    // but only after requests have gone out. Not even the session is read.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(CompanionPairingProofTest, AnotherUserGetsNoProofRequest)
{
    EXPECT_EQ(transportError(
                  transport(QStringLiteral("u2")).issueCompanionPairingHostProof(hostId, challenge, "full")),
              TarselTransportError::noSession());
    // The one request is the session read, which reports "u1" against the saved "u2"; the proof
    // path is not reached.
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(CompanionPairingProofTest, ProofAndExpiryAreChecked)
{
    // The proofs fail by length (42 and 44) or, at the right length of 43, by a "=" or "+". The
    // expiry must lie after the clock, so one equal to it is refused. 1700000060 looks like the
    // right moment in seconds, but read as milliseconds it is long past. An expiry given as text
    // or left out fails too.
    const QList<QByteArray> refused = {
        R"({"proof":")" + proof.left(42).toUtf8() + R"(","expiresAt":1700000060000})",
        R"({"proof":")" + proof.toUtf8() + R"(a","expiresAt":1700000060000})",
        R"({"proof":")" + proof.left(42).toUtf8() + R"(=","expiresAt":1700000060000})",
        R"({"proof":")" + proof.left(42).toUtf8() + R"(+","expiresAt":1700000060000})",
        R"({"proof":")" + proof.toUtf8() + R"(","expiresAt":1700000000000})",
        R"({"proof":")" + proof.toUtf8() + R"(","expiresAt":1700000060})",
        R"({"proof":")" + proof.toUtf8() + R"(","expiresAt":"1700000060000"})",
        R"({"proof":")" + proof.toUtf8() + R"("})",
    };
    for (const QByteArray &reply : refused) {
        SCOPED_TRACE(reply.toStdString());
        proofReply = reply;
        EXPECT_EQ(transportError(transport().issueCompanionPairingHostProof(hostId, challenge, "full")),
                  TarselTransportError::unreadable());
    }
    proofReply = R"({"error":"Not allowed"})";
    // The session still answers 200 here, so the 403 can only come from the proof request. Its
    // status and "error" sentence reach the caller unchanged.
    server.setHandler([](const RecordedRequest &request) {
        if (request.path() == "/api/auth/get-session")
            return ScriptedReply::json(200, R"({"session":{"userId":"u1"},"user":{"id":"u1"}})");
        return ScriptedReply::json(403, R"({"error":"Not allowed"})");
    });
    EXPECT_EQ(transportError(transport().issueCompanionPairingHostProof(hostId, challenge, "full")),
              TarselTransportError::server(403, QStringLiteral("Not allowed")));
}

} // namespace
