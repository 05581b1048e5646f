// The request policy of the companion link: the pin rule, the response check, redirect refusal, and
// certificate pinning against a real TLS handshake on loopback.
#include "ZuzodozizOrir/CompanionLink/APIRedirectPolicy.h"
#include "ZuzodozizOrir/Async/Async.h"
#include "ZuzodozizOrir/Async/TransferError.h"
#include "ZuzodozizOrir/CompanionLink/APIError.h"

#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"
#include "support/TlsTestServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using namespace TestSupport;

namespace {

// The coroutine holds only the raw pointer, so the caller must keep the reply alive until the task
// ends; fetch does so with its ReplyHandle.
QCoro::Task<> finish(QNetworkReply *reply)
{
    co_await untilFinished(reply);
}

// Sends a GET through the policy and runs the task to its end before returning. Callers can
// therefore read the status, error and attributes at once, and they own the finished reply through
// the handle.
ReplyHandle fetch(QNetworkAccessManager &manager, const APIRedirectPolicy &policy, QNetworkRequest request)
{
    ReplyHandle reply(policy.get(manager, std::move(request)));
    runTask(finish(reply.get()));
    return reply;
}

} // namespace

TEST(APIRedirectPolicy, PinMustBeSixtyFourLowerCaseHexDigits)
{
    // 63 letters plus one digit make exactly 64 characters. The bad rows each break one thing: the
    // length by one either way, or the last character while the length stays 64.
    const QString good = QString(63, u'a') + u'0';
    const struct {
        std::optional<QString> pin;
        bool configured;
    } cases[] = {
        {good, true},
        {QString("0123456789abcdef").repeated(4), true},
        {std::nullopt, false},
        {QString(), false},
        {QString(63, u'a'), false},
        {QString(65, u'a'), false},
        {QString(63, u'a') + u'A', false},
        {QString(63, u'a') + u'g', false},
        {QString(63, u'a') + u' ', false},
        {QString(63, u'a') + QChar(0xFF10), false}, // a full-width digit
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pin.value_or("(none)").toStdString());
        EXPECT_EQ(APIRedirectPolicy(c.pin, true).hasConfiguredPin(), c.configured);
    }
    // The shared policy neither holds a pin nor demands one, which is why the plain HTTP requests
    // in the next test can use it.
    EXPECT_FALSE(APIRedirectPolicy::shared().hasConfiguredPin());
    EXPECT_FALSE(APIRedirectPolicy::shared().requiresPinnedTLS());
}

TEST(APIRedirectPolicy, CheckRefusesRedirectsAndNonHttpOnly)
{
    TestHttpServer server;
    ASSERT_TRUE(server.listen());
    QNetworkAccessManager manager;
    const QString redirected =
        "The computer redirected this API request. Connect using its direct address and try again.";

    // Error statuses such as 404 and 503 pass the check as well. It refuses redirects and non-HTTP
    // replies only, so callers still have to look at the status themselves.
    for (const int status : {200, 204, 299, 400, 401, 404, 409, 500, 503}) {
        SCOPED_TRACE(status);
        server.enqueue(ScriptedReply::json(status, "{}"));
        const ReplyHandle reply =
            fetch(manager, APIRedirectPolicy::shared(), QNetworkRequest(server.url("/x")));
        EXPECT_NO_THROW(APIRedirectPolicy::check(*reply.get()));
    }
    // The refusal covers the 3xx range up to its edges, 300 and 399, and not just the codes that
    // usually carry a Location. The error keeps the original status code next to the fixed
    // message.
    for (const int status : {300, 301, 302, 303, 307, 308, 399}) {
        SCOPED_TRACE(status);
        // The server's count keeps growing over the loop, so it is read afresh for each status.
        // One more request is the refused one itself; two more would mean that the redirect was
        // followed.
        const int before = server.requestCount();
        server.enqueue(ScriptedReply::redirect(status, server.url("/elsewhere").toEncoded()));
        const ReplyHandle reply =
            fetch(manager, APIRedirectPolicy::shared(), QNetworkRequest(server.url("/x")));
        try {
            APIRedirectPolicy::check(*reply.get());
            ADD_FAILURE() << "a redirect passed";
        } catch (const APIError &error) {
            EXPECT_EQ(error, APIError::status(status, redirected));
        }
        // Not followed: the redirect target was never asked for.
        EXPECT_EQ(server.requestCount(), before + 1);
    }

    // A reply that is not HTTP at all.
    const ReplyHandle data =
        fetch(manager, APIRedirectPolicy::shared(), QNetworkRequest(QUrl("data:,hello")));
    // A data: URL finishes without an HTTP status code, so the check reports a transport error
    // here and not a status error.
    try {
        APIRedirectPolicy::check(*data.get());
        ADD_FAILURE() << "a non-HTTP reply passed";
    } catch (const APIError &error) {
        EXPECT_EQ(error, APIError::transport("The computer returned an unrecognized HTTP response."));
    }
}

TEST(APIRedirectPolicy, PinnedHandshakeAcceptsOnlyTheMatchingLeaf)
{
    const TestCertificate selfSigned = makeSelfSignedCertificate();
    const TestCertificate otherHost = makeSelfSignedCertificate({"elsewhere.test", false});
    const TestCertificate expired = makeSelfSignedCertificate({"tarsel.test", true, -30, -1});
    const QString wrongPin = QString(64, u'0');

    enum class Policy { shared, rightPin, wrongPin, upperCasePin, noPin };
    const struct {
        const char *name;
        // The table holds references, so the three certificates above must outlive it.
        const TestCertificate &certificate;
        bool trustedBySystem; // stands in for a publicly trusted certificate
        Policy policy;
        bool accepted;
    } cases[] = {
        {"self-signed, right pin", selfSigned, false, Policy::rightPin, true},
        {"self-signed, wrong pin", selfSigned, false, Policy::wrongPin, false},
        {"self-signed, upper-case pin", selfSigned, false, Policy::upperCasePin, false},
        {"self-signed, pin required but missing", selfSigned, false, Policy::noPin, false},
        {"self-signed, no pinning", selfSigned, false, Policy::shared, false},
        {"trusted, wrong pin", selfSigned, true, Policy::wrongPin, false},
        {"trusted, right pin", selfSigned, true, Policy::rightPin, true},
        {"trusted, no pinning", selfSigned, true, Policy::shared, true},
        {"other host name, right pin", otherHost, false, Policy::rightPin, true},
        {"expired, right pin", expired, false, Policy::rightPin, false},
    };
    // The rows separate three questions: whether the pin matches, whether the system trusts the
    // certificate, and whether pinning is required at all. A matching pin makes up for an
    // untrusted issuer and for another host name, but not for expiry. System trust in turn does
    // not make up for a wrong pin.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TlsTestServer server(c.certificate);
        ASSERT_TRUE(server.listen());
        const QString fingerprint = APIRedirectPolicy::fingerprint(c.certificate.certificate);
        // Stops here if the fingerprint has the wrong length, since the pin rows would then be
        // refused for their format and prove nothing about the comparison.
        ASSERT_EQ(fingerprint.size(), 64);
        APIRedirectPolicy policy;
        switch (c.policy) {
        case Policy::shared:
            policy = APIRedirectPolicy::shared();
            break;
        case Policy::rightPin:
            policy = APIRedirectPolicy(fingerprint, true);
            break;
        case Policy::wrongPin:
            policy = APIRedirectPolicy(wrongPin, true);
            break;
        // The same digits in upper case do not count as a configured pin, so this row is refused
        // although the certificate is the right one.
        case Policy::upperCasePin:
            policy = APIRedirectPolicy(fingerprint.toUpper(), true);
            break;
        // Pinning is required but no pin is given. The connection must fail here and not fall back
        // to ordinary certificate checking.
        case Policy::noPin:
            policy = APIRedirectPolicy(std::nullopt, true);
            break;
        }
        QNetworkRequest request(server.url("/api/state"));
        if (c.trustedBySystem) {
            // The certificate is added to a copy of the default configuration and set on this
            // request alone, so the trust does not leak into later rows.
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.addCaCertificate(c.certificate.certificate);
            request.setSslConfiguration(configuration);
        }
        // A new manager for each row keeps an open connection or TLS state from an earlier row
        // from deciding the outcome of this one.
        QNetworkAccessManager manager;
        const ReplyHandle reply = fetch(manager, policy, request);
        if (c.accepted) {
            EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
            EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            EXPECT_EQ(server.requests().size(), 1);
        } else {
            EXPECT_NE(reply->error(), QNetworkReply::NoError);
            // Checking the exact code shows that the refusal came from the handshake and not from
            // a lost connection or a timeout, which would also satisfy the line above.
            EXPECT_EQ(TransferError::fromReply(*reply.get()).code(), QNetworkReply::SslHandshakeFailedError);
            // Refused before a byte of the request was sent.
            EXPECT_TRUE(server.requests().isEmpty());
        }
    }
}

TEST(APIRedirectPolicy, AReusedConnectionIsCheckedAgainstTheNewPin)
{
    // Both requests go through one manager to one server with one certificate; only the pin
    // differs, the right one first and then 64 zeros.
    const TestCertificate certificate = makeSelfSignedCertificate();
    const QString pin = APIRedirectPolicy::fingerprint(certificate.certificate);
    TlsTestServer server(certificate);
    ASSERT_TRUE(server.listen());
    server.setKeepAlive(true);
    // Content-Length marks where the body ends and there is no "Connection: close", so the client
    // can keep the connection open for the second request.
    server.setReply("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    QNetworkAccessManager manager;

    const ReplyHandle first = fetch(manager, APIRedirectPolicy(pin, true), QNetworkRequest(server.url("/a")));
    EXPECT_EQ(first->error(), QNetworkReply::NoError);
    const ReplyHandle second =
        fetch(manager, APIRedirectPolicy(QString(64, u'0'), true), QNetworkRequest(server.url("/b")));
    // The second request went out on the first one's connection, so no new handshake could refuse it;
    // its response is refused instead.
    EXPECT_EQ(server.connectionCount(), 1);
    // The refusal carries the same code as a failed handshake, so callers can treat both kinds of
    // pin mismatch alike.
    EXPECT_EQ(TransferError::fromReply(*second.get()).code(), QNetworkReply::SslHandshakeFailedError);
}
