// Request building, the three sends and their status handling, against the loopback test server.
#include "TarselMacCore/Transport/TransportTestSupport.h"
#include "support/FreePorts.h"

#include <QHostInfo>

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;

namespace {

// Drives TransportCore end to end: a test scripts a reply on the loopback server, builds a
// request, runs one of the three sends to its end, then looks at the result or at what the server
// recorded. The typed send decodes JSON, the raw send hands back status and bytes, and the bounded
// send also limits the body size. The fixture starts a server of its own for each test, and that
// server must be listening before an account for it is made.
QCoro::Task<nlohmann::json> sendBounded(const TransportCore &transport, TransportRequest request,
                                        qint64 limit)
{
    return transport.sendBounded<nlohmann::json>(std::move(request), limit,
                                                 [](const nlohmann::json &json) { return json; });
}

// The sends take a decoder; this one returns the JSON unchanged, so a failure in these tests comes
// from the transport and not from decoding into a type.
nlohmann::json identity(const nlohmann::json &json)
{
    return json;
}

class TransportTest : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so no test runs against a
    // server that is not listening.
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // The suffix is added to the server's origin, which lets a test use an origin with a final
    // "/".
    TransportCore transport(const QString &originSuffix = QString()) const
    {
        return TransportCore(accountFor(server, originSuffix));
    }
    // Hands on the task without awaiting it, so the transport passed by reference has to live
    // until the caller has run the task.
    QCoro::Task<nlohmann::json> sendJson(const TransportCore &t, TransportRequest request) const
    {
        return t.send<nlohmann::json>(std::move(request), identity);
    }

    TestHttpServer server;
};

TEST_F(TransportTest, RequestHeadCarriesCookieOriginAndJsonBody)
{
    server.enqueue(ScriptedReply::json(200, "{}"));
    const TransportCore t = transport("/");
    // The values hold characters with a meaning in a query. "+" must become %2B, since many
    // servers read a bare one as a space, and "&" and "=" must not split x&y=z into two items.
    const TransportRequest request =
        t.request("POST", "/api/things", {{"q", "a+b c"}, {"sort", "x&y=z"}}, nlohmann::json{{"name", "n"}},
                  {{"Content-Type", "text/plain"}, {"X-Extra", "1"}});
    // Milliseconds, set on the request without the caller asking for it.
    EXPECT_EQ(request.request.transferTimeout(), 20'000);
    const auto reply = runTask(t.sendRaw(request));
    EXPECT_EQ(reply.status, 200);

    const RecordedRequest seen = server.lastRequest();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path(), "/api/things"); // the origin's final "/" is replaced, not doubled
    EXPECT_EQ(seen.query(), "q=a%2Bb%20c&sort=x%26y%3Dz");
    // The cookie's "=" and ";" arrive unescaped, exactly as the account holds them.
    EXPECT_EQ(seen.header("Cookie"), "better-auth.session_token=tok=en;v");
    EXPECT_EQ(seen.header("Origin"), (server.origin() + "/").toUtf8()); // as validated, "/" kept
    EXPECT_EQ(seen.header("Content-Type"), "application/json");         // wins over the extra header
    EXPECT_EQ(seen.header("X-Extra"), "1");
    EXPECT_EQ(seen.body, R"({"name":"n"})");
}

TEST_F(TransportTest, RequestWithoutBodyOrQueryHasNeitherContentTypeNorQuestionMark)
{
    server.enqueue(ScriptedReply::json(200, "{}"));
    const TransportCore t = transport();
    runTask(t.sendRaw(t.request("GET", "/api/bots/a b/memory")));
    const RecordedRequest seen = server.lastRequest();
    // The space in the path is encoded, and without query items the target ends at the path.
    EXPECT_EQ(seen.target, "/api/bots/a%20b/memory");
    EXPECT_FALSE(seen.hasHeader("Content-Type"));
    EXPECT_TRUE(seen.body.isEmpty());
}

TEST_F(TransportTest, PathTextNeverBecomesQueryOrFragment)
{
    server.enqueue(ScriptedReply::json(200, "{}"));
    const TransportCore t = transport();
    // The path is taken as plain text, so its percent sign is encoded as well: %2F becomes %252F.
    // A caller must therefore pass the path unencoded, or it is encoded twice.
    runTask(t.sendRaw(t.request("GET", "/api/x?y#z%2F")));
    EXPECT_EQ(server.lastRequest().target, "/api/x%3Fy%23z%252F");
}

TEST_F(TransportTest, ExtraHeadersReplaceCookieAndOrigin)
{
    server.enqueue(ScriptedReply::json(200, "{}"));
    const TransportCore t = transport();
    // An extra Origin replaces the one from the account, unlike Content-Type, which the JSON body
    // decides. The cookie was not given here and still comes from the account.
    runTask(t.sendRaw(t.request("GET", "/api/x", {}, std::nullopt, {{"Origin", "https://other"}})));
    EXPECT_EQ(server.lastRequest().header("Origin"), "https://other");
    EXPECT_EQ(server.lastRequest().header("Cookie"), "better-auth.session_token=tok=en;v");
}

// Pins the edges of each range: 200 to 299 succeed, 300 to 399 are refused as redirects, even a
// 304, and from 400 on the status is kept with the server's message if the body has one.
TEST_F(TransportTest, StatusTableOfTheTypedAndRawSends)
{
    struct Case {
        int status;
        QByteArray body;
        std::optional<TarselTransportError> expected; // none: decodes
    };
    // An empty 204 is a success for the raw send but unreadable for the typed one, because there
    // is no JSON to decode.
    const QList<Case> cases = {
        {200, R"({"a":1})", std::nullopt},
        {299, R"({"a":1})", std::nullopt},
        {204, "", TarselTransportError::unreadable()},
        {200, "not json", TarselTransportError::unreadable()},
        {300, "", TarselTransportError::redirectRefused()},
        {302, "", TarselTransportError::redirectRefused()},
        {304, "", TarselTransportError::redirectRefused()},
        {399, "", TarselTransportError::redirectRefused()},
        {400, R"({"error":"Bad thing"})", TarselTransportError::server(400, QStringLiteral("Bad thing"))},
        {404, "", TarselTransportError::server(404)},
        {500, "oops", TarselTransportError::server(500)},
    };
    const TransportCore t = transport();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        ScriptedReply reply = ScriptedReply::json(c.status, c.body);
        // The target is a path on the same server, so a followed redirect would show up among the
        // recorded requests checked below.
        if (c.status == 302)
            reply.header("Location", server.url("/api/elsewhere").toEncoded());
        server.enqueue(reply);
        if (c.expected) {
            EXPECT_EQ(transportError(sendJson(t, t.request("GET", "/api/x"))), c.expected);
        } else {
            EXPECT_EQ(runTask(sendJson(t, t.request("GET", "/api/x"))), nlohmann::json({{"a", 1}}));
        }
    }
    // Nothing followed the redirect.
    for (const RecordedRequest &seen : server.requests())
        EXPECT_EQ(seen.path(), "/api/x");

    server.enqueue(ScriptedReply::empty(204));
    const auto raw = runTask(t.sendRaw(t.request("DELETE", "/api/x")));
    EXPECT_EQ(raw.status, 204);
    EXPECT_TRUE(raw.data.isEmpty());
    server.enqueue(ScriptedReply::json(409, R"({"error":"x"})"));
    // The raw send does not throw for a 409; its callers get the body and must look at the status
    // themselves.
    EXPECT_EQ(runTask(t.sendRaw(t.request("DELETE", "/api/x"))).data, R"({"error":"x"})");
    // A 307 asks the client to repeat the same method, here DELETE, at the new place. The raw send
    // refuses it like the typed one.
    server.enqueue(ScriptedReply::redirect(307, "/api/elsewhere"));
    EXPECT_EQ(transportError(t.sendRaw(t.request("DELETE", "/api/x"))),
              TarselTransportError::redirectRefused());
}

TEST_F(TransportTest, UnreachableServerIsAClientError)
{
    // Nothing listens on this port, so the connection is refused and no HTTP status exists. The
    // failure is therefore a TransferError and not a TarselTransportError.
    const quint16 port = TestSupport::freePort();
    const TransportCore t(ZerezuvAccount{QStringLiteral("http://127.0.0.1:%1").arg(port), QStringLiteral("c"),
                                         QStringLiteral("v"), std::nullopt});
    try {
        runTask(t.sendRaw(t.request("GET", "/api/x")));
        ADD_FAILURE() << "no error";
    } catch (const ZuzodozizOrir::TransferError &error) {
        EXPECT_EQ(error.code(), QNetworkReply::ConnectionRefusedError);
        EXPECT_FALSE(error.message().isEmpty());
    }
}

TEST_F(TransportTest, CookieWithLineBreakOrNulIsRefusedBeforeAnyHeader)
{
    // With the first value, an unchecked header would end after "a" and a second header, X-Evil,
    // would follow.
    const QStringList values = {QStringLiteral("a\r\nX-Evil: 1"), QStringLiteral("a\nb"),
                                QStringLiteral("a") + QChar(0)};
    for (const QString &value : values) {
        ZerezuvAccount account = accountFor(server);
        account.cookieValue = value;
        // Made outside the expectation: a bad cookie does not stop the transport from being built,
        // only a request from being made.
        const TransportCore t(account);
        EXPECT_THROW(
            {
                try {
                    t.request("GET", "/api/x");
                } catch (const TarselTransportError &error) {
                    EXPECT_EQ(error, TarselTransportError::noSession());
                    // The inner handler checks which error it is, then throws it on so that
                    // EXPECT_THROW can see it.
                    throw;
                }
            },
            TarselTransportError);
        // The value is made valid again so that only the bad name can cause the next refusal.
        account.cookieValue = QStringLiteral("v");
        account.cookieName = QStringLiteral("n\r");
        EXPECT_THROW(TransportCore(account).request("GET", "/api/x"), TarselTransportError);
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(TransportTest, PlainHttpNameThatDoesNotResolveToLoopbackIsNeverSent)
{
    const QString host = QStringLiteral("tarsel-nowhere.localhost");
    // Some systems resolve every name under .localhost to loopback. There the request would
    // rightly be sent, so the test has nothing to check.
    if (QHostInfo::fromName(host).error() == QHostInfo::NoError)
        GTEST_SKIP() << host.toStdString() << " resolves on this machine";
    // The name passes the origin rule, so building the transport and the request succeeds. The
    // refusal comes only at the send, once the name is looked up.
    const TransportCore t(ZerezuvAccount{QStringLiteral("http://%1:%2").arg(host).arg(server.port()),
                                         QStringLiteral("c"), QStringLiteral("secret"), std::nullopt});
    EXPECT_EQ(
        transportError(t.sendRaw(t.request("POST", "/api/auth/sign-in/email", {}, nlohmann::json::object()))),
        TarselTransportError::badOrigin());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(TransportTest, LocalhostByNameIsSentWhenItResolvesToLoopback)
{
    server.enqueue(ScriptedReply::json(200, "{}"));
    const TransportCore t(ZerezuvAccount{QStringLiteral("http://localhost:%1").arg(server.port()),
                                         QStringLiteral("c"), QStringLiteral("v"), std::nullopt});
    EXPECT_EQ(runTask(t.sendRaw(t.request("GET", "/api/x"))).status, 200);
}

TEST_F(TransportTest, BoundedSendLimits)
{
    const TransportCore t = transport();
    const qint64 limit = 65'536;
    // The two quotes count towards the size: 65,534 letters make a body of exactly 65,536 bytes,
    // and one letter more goes over the limit.
    const QByteArray exact = '"' + QByteArray(limit - 2, 'a') + '"';
    const QByteArray oneMore = '"' + QByteArray(limit - 1, 'a') + '"';
    // One path per reply: a retried or aborted request can never take another case's reply.
    QHash<QByteArray, ScriptedReply> replies;
    // Replies are looked up when a request arrives, so one added after this line is found too. An
    // unknown path gets a 404.
    server.setHandler([&replies](const RecordedRequest &request) {
        return replies.value(request.path(), ScriptedReply::empty(404));
    });
    const auto bounded = [&](const ScriptedReply &reply) {
        // The number of stored replies makes the path unique: the first is /api/frame/0. Entries
        // must stay in the table, or a number would be used twice.
        const QByteArray path = "/api/frame/" + QByteArray::number(replies.size());
        replies.insert(path, reply);
        return sendBounded(t, t.request("GET", QString::fromLatin1(path)), limit);
    };

    EXPECT_EQ(runTask(bounded(ScriptedReply::json(200, exact))).get<std::string>().size(), size_t(limit - 2));
    EXPECT_EQ(transportError(bounded(ScriptedReply::json(200, oneMore))), TarselTransportError::unreadable());

    // Without an announced length the body is read up to the limit.
    ScriptedReply unannounced = ScriptedReply::json(200, exact);
    unannounced.omitContentLength = true;
    EXPECT_EQ(runTask(bounded(unannounced)).get<std::string>().size(), size_t(limit - 2));
    ScriptedReply unannouncedLong = ScriptedReply::json(200, oneMore);
    unannouncedLong.omitContentLength = true;
    EXPECT_EQ(transportError(bounded(unannouncedLong)), TarselTransportError::unreadable());
    // Pieces of 40,000 and 25,537 bytes each fit the limit, but together they are one byte over
    // it, so the running total has to be checked.
    ScriptedReply chunked =
        ScriptedReply::stream({{oneMore.left(40'000)}, {oneMore.mid(40'000), 20}}, "application/json");
    EXPECT_EQ(transportError(bounded(chunked)), TarselTransportError::unreadable());

    // An announced length above the limit is refused from the head.
    EXPECT_EQ(transportError(bounded(ScriptedReply::json(200, QByteArray(70'000, ' ')))),
              TarselTransportError::unreadable());

    // A limit of zero admits no body, not even this single byte; it does not mean unlimited.
    replies.insert("/api/zero", ScriptedReply::json(200, "1"));
    EXPECT_EQ(transportError(sendBounded(t, t.request("GET", "/api/zero"), 0)),
              TarselTransportError::unreadable());

    EXPECT_EQ(transportError(bounded(ScriptedReply::redirect(302, "/api/other"))),
              TarselTransportError::redirectRefused());
}

TEST_F(TransportTest, BoundedSendReadsOnlySixteenKiBOfAnErrorBody)
{
    const TransportCore t = transport();
    // The limit of 100 is for successful bodies only. The JSON is complete within the first 16,384
    // bytes and the spaces after it are legal, so the message is still found.
    const QByteArray shortError = R"({"error":"Frame failed"})" + QByteArray(1 << 20, ' ');
    server.enqueue(ScriptedReply::json(500, shortError));
    EXPECT_EQ(transportError(sendBounded(t, t.request("GET", "/api/frame"), 100)),
              TarselTransportError::server(500, QStringLiteral("Frame failed")));

    // Here the cut falls inside the string, the JSON is incomplete, and only the status remains.
    const QByteArray longError = R"({"error":")" + QByteArray(1 << 20, 'x') + R"("})";
    server.enqueue(ScriptedReply::json(500, longError));
    EXPECT_EQ(transportError(sendBounded(t, t.request("GET", "/api/frame"), 100)),
              TarselTransportError::server(500));

    // Exactly 16,384 bytes still parse.
    const QByteArray prefix = R"({"error":")";
    // The prefix is 10 bytes and the ending 2, so 16,372 letters fill the limit exactly.
    const QByteArray exact = prefix + QByteArray(16'384 - prefix.size() - 2, 'y') + R"("})";
    // The word after the JSON would make it invalid, so the message is found only if reading stops
    // at the limit.
    server.enqueue(ScriptedReply::json(503, exact + "   trailing"));
    const auto error = transportError(sendBounded(t, t.request("GET", "/api/frame"), 100));
    ASSERT_TRUE(error);
    ASSERT_TRUE(error->message());
    EXPECT_EQ(error->message()->size(), 16'384 - prefix.size() - 2);
}

// Kind, status and message all count, so a comparison in the other tests cannot pass on the kind
// alone.
TEST(TransportValue, ErrorEquality)
{
    EXPECT_EQ(TarselTransportError::server(404), TarselTransportError::server(404));
    EXPECT_NE(TarselTransportError::server(404, QStringLiteral("m")), TarselTransportError::server(404));
    EXPECT_NE(TarselTransportError::server(404), TarselTransportError::server(500));
    EXPECT_EQ(TarselTransportError::badOrigin(), TarselTransportError::badOrigin());
    EXPECT_NE(TarselTransportError::badOrigin(), TarselTransportError::noSession());
    EXPECT_NE(TarselTransportError::badOrigin(), TarselTransportError::unreadable());
}

// The origin rule is applied in the constructor, so no transport exists for an address that it
// refuses.
TEST(TransportValue, RefusedOriginYieldsNoTransport)
{
    EXPECT_THROW(TransportCore(ZerezuvAccount{QStringLiteral("http://example.com"), QStringLiteral("c"),
                                              QStringLiteral("v"), std::nullopt}),
                 TarselTransportError);
}

} // namespace
