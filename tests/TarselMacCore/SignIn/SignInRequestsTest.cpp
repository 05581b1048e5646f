// Sign-in, sign-up, e-mail code, the browser exchange and the capabilities read, end to end against a
// scripted server: each proves the session and registers this Mac.
#include "TarselMacCore/SignIn/SignInClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;

namespace {

// Upper case on purpose: the header checks compare against its lower-case form, so they also prove
// that the client lowers the id before sending it.
const QString installId = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
// The same id stands in session.userId and user.id, because sign-in fails with noSession when the
// two differ. It becomes the account's userID.
const QByteArray sessionUser = R"({"session":{"userId":"user-7"},"user":{"id":"user-7"}})";

// Parsed values are compared rather than bytes, so the key order the client writes does not
// matter. A body that is not JSON throws and fails the test.
nlohmann::json bodyOf(const RecordedRequest &request)
{
    return nlohmann::json::parse(request.body.toStdString());
}

// Runs the client against a local server whose answers are plain fields. A test sets signInReply,
// getSession or registerStatus, runs a call, then reads the recorded requests. The server keeps
// its records across calls within one test, so counts and indexes add up.
class SignInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running against a server that is not
        // listening.
        ASSERT_TRUE(server.listen());
        // The handler reads the fixture's fields when a request arrives, so a test may change a
        // reply between two calls without setting the handler again.
        server.setHandler([this](const RecordedRequest &request) { return route(request); });
    }

    // The session check and the device registration have fixed paths; any other path gets
    // signInReply. A wrong sign-in path would therefore still be answered, which is why the tests
    // check the target themselves.
    ScriptedReply route(const RecordedRequest &request)
    {
        const QByteArray path = request.path();
        if (path == "/api/auth/get-session")
            return ScriptedReply::json(200, getSession);
        // The error body goes out even with status 200, so a registration that passes does so by
        // its status.
        if (path == "/api/devices/register")
            return ScriptedReply::json(registerStatus, R"({"error":"device_registration_failed"})");
        ScriptedReply reply = signInReply;
        return reply;
    }

    // Adds one Set-Cookie header for each entry in list order, which the test with two cookies of
    // the same name relies on. Static, so the default signInReply below can be built with it.
    static ScriptedReply withCookies(ScriptedReply reply, const QList<QByteArray> &cookies)
    {
        for (const QByteArray &cookie : cookies)
            reply.header("Set-Cookie", cookie);
        return reply;
    }

    TestHttpServer server;
    QByteArray getSession = sessionUser;
    int registerStatus = 200;
    ScriptedReply signInReply =
        withCookies(ScriptedReply::json(200, R"({"token":"t"})"),
                    {"better-auth.session_token=abc.DEF; Path=/; HttpOnly; SameSite=Lax"});
};

// Follows one sign-in through its three requests: the sign-in yields a cookie, get-session proves
// it and names the user, and the registration then carries the same cookie.
TEST_F(SignInTest, PasswordSignInReturnsProvedAccountAndRegistersThisMac)
{
    registerStatus = 409; // a refused registration does not undo the sign-in
    // The outer spaces and the newline are dropped but the trailing slash is kept, so the
    // account's origin and the Origin header both end in "/".
    const QString typed = QStringLiteral("  ") + server.origin() + QStringLiteral("/\n");
    // The e-mail is trimmed and the password is not: a space can be part of a password, so " pass
    // word " must reach the server unchanged.
    const ZerezuvAccount account =
        runTask(SignInClient::signIn(typed, QStringLiteral(" a@b.co\n"), QStringLiteral(" pass word "),
                                     SignInClient::SignInMode::signIn, nullptr, installId));
    EXPECT_EQ(account, (ZerezuvAccount{server.origin() + "/", "better-auth.session_token", "abc.DEF",
                                       QStringLiteral("user-7")}));

    // Fatal on a mismatch, because the lines below index the three requests by position.
    ASSERT_EQ(server.requestCount(), 3);
    const RecordedRequest signIn = server.requests()[0];
    EXPECT_EQ(signIn.method, "POST");
    EXPECT_EQ(signIn.target, "/api/auth/sign-in/email");
    // A password sign-in sends a fixed name. Sign-up sends the e-mail address instead, and an
    // e-mail code sends the part before the "@".
    EXPECT_EQ(bodyOf(signIn),
              nlohmann::json({{"email", "a@b.co"}, {"password", " pass word "}, {"name", "Tarsel Desktop"}}));
    EXPECT_EQ(signIn.header("User-Agent"), "tarsel-mac");
    EXPECT_EQ(signIn.header("Origin"), (server.origin() + "/").toUtf8());
    EXPECT_EQ(signIn.header("Content-Type"), "application/json");
    EXPECT_FALSE(signIn.hasHeader("Cookie"));

    const RecordedRequest identity = server.requests()[1];
    EXPECT_EQ(identity.target, "/api/auth/get-session");
    // Only the name and value go back to the server; Path, HttpOnly and SameSite are instructions
    // to the client and must not appear in the Cookie header.
    EXPECT_EQ(identity.header("Cookie"), "better-auth.session_token=abc.DEF");

    const RecordedRequest registration = server.requests()[2];
    EXPECT_EQ(registration.method, "POST");
    EXPECT_EQ(registration.target, "/api/devices/register");
    EXPECT_EQ(registration.header("X-Tarsel-Install-Id"), installId.toLower().toLatin1());
    EXPECT_EQ(registration.header("Cookie"), "better-auth.session_token=abc.DEF");
    // The install id travels in its header alone, so the body is an empty JSON object.
    EXPECT_EQ(registration.body, "{}");
}

// The three modes share the session check and the registration and differ in path and body. The
// counts run on through the test: 3 after sign-up, 6 after the code, 10 at the end.
TEST_F(SignInTest, SignUpAndEmailCodeBodiesAlsoRegisterThisMac)
{
    const ZerezuvAccount created =
        runTask(SignInClient::signIn(server.origin(), QStringLiteral(" new@b.co "), QStringLiteral("pw"),
                                     SignInClient::SignInMode::signUp, nullptr, installId));
    EXPECT_EQ(created.userID, QStringLiteral("user-7"));
    ASSERT_EQ(server.requestCount(), 3);
    EXPECT_EQ(server.requests()[0].target, "/api/auth/sign-up/email");
    EXPECT_EQ(bodyOf(server.requests()[0]),
              nlohmann::json({{"email", "new@b.co"}, {"password", "pw"}, {"name", "new@b.co"}}));
    EXPECT_EQ(server.requests()[2].target, "/api/devices/register");

    // The tab before the address is trimmed, while the code goes out as typed, with its spaces.
    const ZerezuvAccount byCode = runTask(
        SignInClient::signIn(server.origin(), QStringLiteral("\tcode@b.co"), QStringLiteral(" 123 456"),
                             SignInClient::SignInMode::emailCode, nullptr, installId));
    EXPECT_EQ(byCode, (ZerezuvAccount{server.origin(), "better-auth.session_token", "abc.DEF",
                                      QStringLiteral("user-7")}));
    ASSERT_EQ(server.requestCount(), 6);
    // Index 3 is the first request of the second sign-in, since sign-up used 0 to 2; index 5 is
    // its registration.
    EXPECT_EQ(server.requests()[3].target, "/api/auth/sign-in/email-otp");
    EXPECT_EQ(bodyOf(server.requests()[3]),
              nlohmann::json({{"email", "code@b.co"}, {"otp", " 123 456"}, {"name", "code"}}));
    EXPECT_EQ(server.requests()[5].header("X-Tarsel-Install-Id"), installId.toLower().toLatin1());

    // No install id, or one that is not a UUID: no registration.
    runTask(SignInClient::signIn(server.origin(), "a@b.co", "pw", SignInClient::SignInMode::signIn));
    // QUuid itself would read this braced form, so the client's check on the id is stricter than
    // Qt's.
    runTask(SignInClient::signIn(server.origin(), "a@b.co", "pw", SignInClient::SignInMode::signIn, nullptr,
                                 QStringLiteral("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}")));
    // Two sign-ins without a registration send two requests each: 6 + 2 + 2 = 10.
    EXPECT_EQ(server.requestCount(), 10);
}

// Asking for a code yields no account. The default reply is a success here, and the limit and the
// origin check follow.
TEST_F(SignInTest, RequestSignInCode)
{
    runTask(SignInClient::requestSignInCode(server.origin(), QStringLiteral(" a@b.co ")));
    EXPECT_EQ(server.lastRequest().target, "/api/auth/email-otp/send-verification-otp");
    EXPECT_EQ(bodyOf(server.lastRequest()), nlohmann::json({{"email", "a@b.co"}, {"type", "sign-in"}}));

    // The 42 from retryAfterSeconds must end up in the message shown to the user.
    signInReply = ScriptedReply::json(429, R"({"code":"RATE_LIMITED","retryAfterSeconds":42})");
    EXPECT_EQ(transportError(SignInClient::requestSignInCode(server.origin(), QStringLiteral("a@b.co"))),
              TarselTransportError::server(
                  429, QStringLiteral("Too many code requests. Please wait 42 seconds and try again.")));
    // Plain http is accepted for the test server but not for this host.
    EXPECT_EQ(transportError(SignInClient::requestSignInCode(QStringLiteral("http://example.com"),
                                                             QStringLiteral("a@b.co"))),
              TarselTransportError::badOrigin());
}

TEST_F(SignInTest, RefusalsAndMissingSessions)
{
    // Each call builds a new task, so the same sign-in can be run again after a reply has changed.
    // It passes no install id, so no registration mixes into the results.
    const auto signIn = [this] {
        return SignInClient::signIn(server.origin(), QStringLiteral("a@b.co"), QStringLiteral("pw"),
                                    SignInClient::SignInMode::signIn);
    };
    // Provider sign-in goes through the exchange instead. Here the mode is refused before anything
    // is sent, as the count of 0 shows.
    EXPECT_EQ(transportError(
                  SignInClient::signIn(server.origin(), "a@b.co", "pw", SignInClient::SignInMode::provider)),
              TarselTransportError::noSession());
    EXPECT_EQ(server.requestCount(), 0);

    // The wording follows the code in the reply, not the mode: this is a password sign-in, yet
    // INVALID_OTP gives the text about codes.
    signInReply = ScriptedReply::json(401, R"({"code":"INVALID_OTP"})");
    EXPECT_EQ(transportError(signIn()),
              TarselTransportError::server(
                  401, QStringLiteral("That code isn’t right. Check the latest code and try again.")));
    signInReply = ScriptedReply::redirect(302, "/elsewhere");
    EXPECT_EQ(transportError(signIn()), TarselTransportError::redirectRefused());

    // On plain http the "__Secure-" cookie is never taken.
    signInReply =
        withCookies(ScriptedReply::json(200, "{}"), {"__Secure-better-auth.session_token=s; Path=/"});
    EXPECT_EQ(transportError(signIn()), TarselTransportError::noSession());

    // An empty cookie is skipped; the next of that name is taken.
    signInReply = withCookies(ScriptedReply::json(200, "{}"), {"better-auth.session_token=; Path=/",
                                                               "better-auth.session_token=second; Path=/"});
    EXPECT_EQ(runTask(signIn()).cookieValue, "second");

    // The server must name the same user in session and user.
    getSession = R"({"session":{"userId":"user-7"},"user":{"id":"user-8"}})";
    // signInReply still hands out the good cookie "second", so this failure comes from the
    // identity check and not from a missing cookie.
    EXPECT_EQ(transportError(signIn()), TarselTransportError::noSession());
    getSession = "null";
    EXPECT_EQ(transportError(signIn()), TarselTransportError::noSession());
}

// Reuses the server and its routes; the exchange path falls through to signInReply like any other
// sign-in.
class ProviderExchangeTest : public SignInTest {
protected:
    // The first field is the origin as typed, here with a leading space, and the second is the
    // validated form. Keeping them apart lets a test see which one is used.
    NativeProviderHandoff handoff() const
    {
        return {QStringLiteral(" ") + server.origin(), TransportCore::validatedOrigin(server.origin()),
                NativeSignInProvider::google, QStringLiteral("state"), QStringLiteral("verifier-1")};
    }
    QCoro::Task<ZerezuvAccount> exchange(std::optional<QString> install = installId) const
    {
        return SignInClient::exchangeProviderSignIn(handoff(), QStringLiteral("one-time"), nullptr, install);
    }
    // A null version leaves the header out. The cases pass {} for that, since a reply without the
    // header must be told apart from one with a wrong version.
    static ScriptedReply exchangeReply(int status, const QByteArray &body, const QByteArray &version)
    {
        ScriptedReply reply =
            withCookies(ScriptedReply::json(status, body), {"better-auth.session_token=pv; Path=/"});
        if (!version.isNull())
            reply.header("X-Tarsel-Exchange-Version", version);
        return reply;
    }
};

TEST_F(ProviderExchangeTest, ExchangeRequestAndSuccess)
{
    signInReply = exchangeReply(200, R"({"ok":true})", "1");
    // The hand-off's origin text, not re-validated here, becomes the account's origin; the account
    // itself validates it again when its transport is made.
    NativeProviderHandoff h = handoff();
    h.originText = server.origin();
    const ZerezuvAccount account =
        runTask(SignInClient::exchangeProviderSignIn(h, QStringLiteral("one-time"), nullptr, installId));
    EXPECT_EQ(account,
              (ZerezuvAccount{server.origin(), "better-auth.session_token", "pv", QStringLiteral("user-7")}));

    const RecordedRequest request = server.requests()[0];
    EXPECT_EQ(request.target, "/api/native-auth/exchange");
    // The state is not sent; the server gets the one-time code and the verifier.
    EXPECT_EQ(bodyOf(request), nlohmann::json({{"code", "one-time"}, {"code_verifier", "verifier-1"}}));
    EXPECT_EQ(request.header("x-tarsel-exchange-version"), "1");
    EXPECT_EQ(request.header("X-Tarsel-Install-Id"), installId.toLower().toLatin1());
    EXPECT_EQ(request.header("User-Agent"), "tarsel-mac");
    EXPECT_EQ(request.header("Origin"), server.origin().toUtf8());
    EXPECT_FALSE(request.hasHeader("Cookie"));
    EXPECT_EQ(server.lastRequest().target, "/api/devices/register");

    // An id that is not a UUID drops the header but still gives a usable request.
    const TransportRequest withoutId =
        SignInClient::providerExchangeRequest(handoff(), QStringLiteral("c"), QStringLiteral("nope"));
    EXPECT_FALSE(withoutId.request.hasRawHeader("X-Tarsel-Install-Id"));
}

TEST_F(ProviderExchangeTest, Outcomes)
{
    struct Case {
        ScriptedReply reply;
        TarselTransportError expected;
    };
    // A success needs status 200, version "1" and ok as the boolean true; "yes" or version "2" is
    // unreadable. For a 409 the message is the error text, or the message field when error is an
    // object, and device_registration_failed gives the device limit text.
    const QList<Case> cases = {
        {exchangeReply(409, R"({"error":"device_registration_failed"})", "1"),
         TarselTransportError::server(409, SignInClient::deviceLimitMessage)},
        {exchangeReply(409, R"({"error":"other"})", {}),
         TarselTransportError::server(409, QStringLiteral("other"))},
        {exchangeReply(409, R"({"error":{"x":1},"message":"m"})", {}),
         TarselTransportError::server(409, QStringLiteral("m"))},
        {exchangeReply(200, R"({"ok":true})", {}), TarselTransportError::unreadable()},
        {exchangeReply(200, R"({"ok":false})", "1"), TarselTransportError::unreadable()},
        {exchangeReply(200, R"({"ok":true})", "2"), TarselTransportError::unreadable()},
        {exchangeReply(200, R"({"ok":"yes"})", "1"), TarselTransportError::unreadable()},
        {ScriptedReply::redirect(303, "/x"), TarselTransportError::redirectRefused()},
    };
    for (const Case &c : cases) {
        // Names the expected error in a failure's output, since all the cases fail on the same
        // line.
        SCOPED_TRACE(c.expected.what());
        signInReply = c.reply;
        EXPECT_EQ(transportError(exchange()), c.expected);
    }
    // Counts UTF-8 bytes, not characters, so any edit that changes the encoded length shows up
    // here.
    EXPECT_EQ(SignInClient::deviceLimitMessage.toUtf8().size(), 137);
    // Status and body are both needed: the right body without a status is no device limit, and
    // neither is a 409 without that error.
    EXPECT_FALSE(SignInClient::deviceLimitRefusal(std::nullopt, R"({"error":"device_registration_failed"})"));
    EXPECT_FALSE(SignInClient::deviceLimitRefusal(409, "{}"));
}

// Unlike sign-in, this read reports trouble as an empty result, so a caller needs no error
// handling for a server that cannot answer.
TEST_F(SignInTest, AuthCapabilities)
{
    signInReply = ScriptedReply::json(
        200,
        R"({"socialProviders":["github","google"],"appleSignIn":true,"emailOtp":true,"passwordSignIn":"yes"})");
    const auto capabilities = runTask(SignInClient::authCapabilities(QStringLiteral(" ") + server.origin()));
    ASSERT_TRUE(capabilities);
    // "github" is unknown and dropped, apple is added from appleSignIn, and passwordSignIn counts
    // as false because "yes" is a string and not true.
    EXPECT_EQ(*capabilities,
              (NativeAuthCapabilities{
                  {NativeSignInProvider::google, NativeSignInProvider::apple}, true, false, false}));
    const RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.target, "/api/auth-capabilities");
    EXPECT_EQ(request.header("User-Agent"), "tarsel-mac");
    EXPECT_FALSE(request.hasHeader("Origin"));
    EXPECT_FALSE(request.hasHeader("Cookie"));

    // A redirect, a server error and JSON that is not an object each give no capabilities.
    for (const ScriptedReply &reply : {ScriptedReply::redirect(302, "/x"), ScriptedReply::json(500, "{}"),
                                       ScriptedReply::json(200, "[1]")}) {
        signInReply = reply;
        EXPECT_FALSE(runTask(SignInClient::authCapabilities(server.origin())));
    }
    EXPECT_FALSE(runTask(SignInClient::authCapabilities(QStringLiteral("http://example.com"))));
    // One entry that is not a string empties the whole list, so the valid "google" beside it is
    // lost too, while the parse itself still succeeds.
    EXPECT_EQ(NativeAuthCapabilities::parse(R"({"socialProviders":["google",1]})")->providers.size(), 0);
}

} // namespace
