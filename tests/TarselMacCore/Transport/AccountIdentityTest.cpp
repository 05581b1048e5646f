// The identity read and the two account checks.
#include "TarselMacCore/Transport/AccountIdentityClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"
#include "ZuzodozizOrir/Assistant/AssistantAccountScope.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;

namespace {

// The two user ids are separate so that a test can make them disagree. They are pasted in
// unescaped, so they must not contain quotes or backslashes.
QByteArray sessionBody(const QByteArray &sessionUser, const QByteArray &user)
{
    return R"({"session":{"userId":")" + sessionUser + R"(","expiresAt":"x"},"user":{"id":")" + user +
           R"(","email":"a@b.c","name":"A"}})";
}

class AccountIdentityTest : public ::testing::Test {
protected:
    // Each test has a server of its own. A failed assertion here keeps the test's body from
    // running.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    TestHttpServer server;
};

TEST_F(AccountIdentityTest, ReadsTheConfirmedIdentity)
{
    server.enqueue(ScriptedReply::json(200, sessionBody("u-1", "u-1")));
    const AccountIdentityClient t(TransportCore(accountFor(server)));
    const AuthenticatedTarselAccount identity = runTask(t.authenticatedAccountIdentity());
    EXPECT_EQ(identity.userID(), "u-1");
    EXPECT_EQ(identity.origin().text, server.origin());
    // The scope is derived from the server's origin and the user id together, so the same id on
    // another server gives another scope.
    EXPECT_EQ(identity.accountScopeIdentifier(),
              ZuzodozizOrir::AssistantAccountScope::identifier(server.origin(), QStringLiteral("u-1")));
    const RecordedRequest seen = server.lastRequest();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/api/auth/get-session");
    EXPECT_EQ(seen.header("Cookie"), "better-auth.session_token=tok=en;v");
}

// Two kinds of refusal are kept apart: a body without the expected shape is unreadable, while a
// readable one that does not confirm a single user means no session.
TEST_F(AccountIdentityTest, MissingOrMismatchedIdentities)
{
    struct Case {
        QByteArray body;
        TarselTransportError expected;
    };
    // JSON null is a valid answer that says nobody is signed in; an empty body is no answer at
    // all. Ids are compared exactly, so the trailing space in "u-1 " already makes a mismatch.
    const QList<Case> cases = {
        {"null", TarselTransportError::noSession()},
        {"", TarselTransportError::unreadable()},
        {R"({"session":{"userId":"u"}})", TarselTransportError::unreadable()},
        {R"({"session":{"userId":"u"},"user":{"id":5}})", TarselTransportError::unreadable()},
        {sessionBody("   ", "   "), TarselTransportError::noSession()},
        {sessionBody("u-1", "u-2"), TarselTransportError::noSession()},
        {sessionBody("u-1", "u-1 "), TarselTransportError::noSession()},
        {sessionBody(" u-1", " u-1"), TarselTransportError::noSession()}, // the account scope refuses it
    };
    const AccountIdentityClient t(TransportCore(accountFor(server)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        // Queued just before its request, so each case gets its own body from the one client.
        server.enqueue(ScriptedReply::json(200, c.body));
        EXPECT_EQ(transportError(t.authenticatedAccountIdentity()), c.expected);
    }
    // An error status is reported as a server error that carries the message from the body, not as
    // a missing session.
    server.enqueue(ScriptedReply::json(401, R"({"message":"Signed out"})"));
    EXPECT_EQ(transportError(t.authenticatedAccountIdentity()),
              TarselTransportError::server(401, QStringLiteral("Signed out")));
}

TEST_F(AccountIdentityTest, VerifyAgainstAnIdentityOrAScope)
{
    // A standing handler instead of queued replies, because this test makes many requests and not
    // every check makes one.
    server.setHandler(
        [](const RecordedRequest &) { return ScriptedReply::json(200, sessionBody("u-1", "u-1")); });
    // Confirms the same user id from another origin, so the origin is all that tells the two
    // accounts apart.
    TestHttpServer other;
    ASSERT_TRUE(other.listen());
    other.setHandler(
        [](const RecordedRequest &) { return ScriptedReply::json(200, sessionBody("u-1", "u-1")); });

    const AccountIdentityClient t(TransportCore(accountFor(server)));
    const AuthenticatedTarselAccount identity = runTask(t.authenticatedAccountIdentity());
    EXPECT_EQ(
        runTask(AccountIdentityClient(TransportCore(accountFor(server))).authenticatedAccountIdentity()),
        identity);
    const AuthenticatedTarselAccount elsewhere =
        runTask(AccountIdentityClient(TransportCore(accountFor(other))).authenticatedAccountIdentity());
    EXPECT_NE(elsewhere, identity);

    runTask(t.verifyAssistantAccount(identity));
    // Counted after the successful check, so that only the two refusals below can change it.
    const int before = server.requestCount();
    EXPECT_EQ(transportError(t.verifyAssistantAccount(elsewhere)), TarselTransportError::noSession());
    // A copy of the account with a saved user id that differs from the "u-1" the server confirms.
    ZerezuvAccount known = accountFor(server);
    known.userID = QStringLiteral("u-9");
    EXPECT_EQ(transportError(AccountIdentityClient(TransportCore(known)).verifyAssistantAccount(identity)),
              TarselTransportError::noSession());
    EXPECT_EQ(server.requestCount(), before); // both refused without asking the server

    runTask(t.verifyAssistantAccount(identity.accountScopeIdentifier())); // no saved user id: scope only
    EXPECT_EQ(transportError(t.verifyAssistantAccount(elsewhere.accountScopeIdentifier())),
              TarselTransportError::noSession());
    // The scope itself is right for this server; the saved "u-9" is what refuses it.
    EXPECT_EQ(transportError(AccountIdentityClient(TransportCore(known))
                                 .verifyAssistantAccount(identity.accountScopeIdentifier())),
              TarselTransportError::noSession());
    // With the saved id equal to the confirmed one, the same scope is accepted.
    known.userID = QStringLiteral("u-1");
    runTask(AccountIdentityClient(TransportCore(known))
                .verifyAssistantAccount(identity.accountScopeIdentifier()));
}

} // namespace
