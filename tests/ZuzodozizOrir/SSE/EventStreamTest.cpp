// The event stream end to end against loopback servers: chunked server-sent events in, typed frames out,
// with every way a connection can end.
#include "ZuzodozizOrir/SSE/EventStream.h"

#include "ZuzodozizOrir/Async/OperationErrors.h"
#include "ZuzodozizOrir/Async/TransferError.h"
#include "ZuzodozizOrir/CompanionLink/APIError.h"

#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"
#include "support/TlsTestServer.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;
using namespace TestSupport;
using namespace std::chrono_literals;

namespace {

struct Outcome {
    QList<StreamFrame> frames;
    std::exception_ptr error;

    QStringList kinds() const
    {
        QStringList kinds;
        for (const StreamFrame &f : frames) {
            if (const auto *unknown = f.frame.as<Frame::Unknown>())
                kinds << "unknown:" + unknown->kind;
            else if (const auto *hello = f.frame.as<Frame::Hello>())
                kinds << "hello:" + hello->cursor;
            else if (const auto *deleted = f.frame.as<Frame::BotDeleted>())
                kinds << "bot.deleted:" + deleted->botId;
            else if (f.frame.as<Frame::Config>())
                kinds << "config";
            else
                kinds << "other";
        }
        return kinds;
    }
    template <typename E> std::optional<E> errorAs() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E &e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

// Takes frames until the sequence ends; after `cancelAfter` frames it cancels `token` (or, with
// `dropAfter`, stops iterating and drops the sequence).
QCoro::Task<Outcome> consume(QCoro::AsyncGenerator<StreamFrame> stream, CancellationToken token,
                             int cancelAfter, int dropAfter)
{
    Outcome outcome;
    try {
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            outcome.frames.append(*it);
            if (outcome.frames.size() == dropAfter)
                co_return outcome; // the generator dies with this frame
            if (outcome.frames.size() == cancelAfter)
                token.cancel();
            co_await ++it;
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

Outcome read(QNetworkAccessManager &manager, const QNetworkRequest &request,
             const APIRedirectPolicy &policy = APIRedirectPolicy::shared(), CancellationToken token = {},
             int cancelAfter = -1, int dropAfter = -1)
{
    return runTask(consume(eventStream(request, &manager, policy, token), token, cancelAfter, dropAfter));
}

// Collects what the stream category logs.
QStringList streamLog;
void captureStreamLog(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (QByteArrayView(context.category) == "com.tarsel.companion.stream")
        streamLog.append(message);
}

class EventStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        streamLog.clear();
        previousHandler = qInstallMessageHandler(captureStreamLog);
    }
    void TearDown() override { qInstallMessageHandler(previousHandler); }

    QNetworkRequest request(const QString &path = "/api/events") const
    {
        QNetworkRequest request(server.url(path));
        request.setRawHeader("Accept", "text/event-stream");
        return request;
    }

    TestHttpServer server;
    QNetworkAccessManager manager;
    QtMessageHandler previousHandler = nullptr;
};

const QByteArray hello = R"({"kind":"hello","cursor":"c1","resumed":false,"seq":1})";

} // namespace

TEST_F(EventStream, FramesArriveInOrderAcrossChunksAndBadFramesAreSkipped)
{
    server.enqueue(ScriptedReply::stream({
        {": welcome\r\n\r\n"},
        {"id: 1\r\ndata: " + hello + "\r\n\r\n"},
        // A frame split over chunks, mid-line, arriving later.
        {"data: {\"kind\":\"bot.de", 20},
        {"leted\",\"botId\":\"b1\"}\n\n", 20},
        // A known kind missing its key, JSON that is no frame, and no JSON at all: skipped and logged.
        {"data: {\"kind\":\"bot\"}\n\n"},
        {"data: {}\n\n"},
        {"data: not json\n\n"},
        // JSON split between tokens over data lines decodes; split inside a string it does not.
        {"data: {\"kind\":\n"},
        {"data: \"config\"}\n\n"},
        {"data: {\"kind\":\"con\ndata: fig\"}\n\n"},
        // Invalid UTF-8 becomes U+FFFD before parsing; an unknown kind still decodes.
        {"data: {\"kind\":\"typing\xff\"}\n\n"},
        // A character cut off by the line's end is invalid too, so the frame no longer parses.
        {"data: {\"kind\":\"config\"}\xe2\x82\n\n"},
        // A kind from the server is logged on one line, its control characters escaped.
        {"data: {\"kind\":\"evil\\n[stream] forged\\u2028\\\\\",\"seq\":\"x\"}\n\n"},
        {"event: ignored\nretry: 5\ndata: {\"kind\":\"bot.deleted\",\"botId\":\"b2\"}\n\n"},
        // A last block without its blank line is dropped at the clean end.
        {"data: {\"kind\":\"config\"}\n"},
    }));
    QNetworkRequest req = request();
    req.setRawHeader("Cookie", "session=abc");
    req.setRawHeader("Last-Event-ID", "41");
    QNetworkCookieJar *jar = new QNetworkCookieJar(&manager);
    manager.setCookieJar(jar);
    jar->insertCookie(QNetworkCookie("jarred", "x"));
    QNetworkCookie jarred("jarred", "x");
    jarred.setDomain("127.0.0.1");
    jarred.setPath("/");
    jar->setCookiesFromUrl({jarred}, server.url("/"));

    const Outcome outcome = read(manager, req);

    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.kinds(), (QStringList{"hello:c1", "bot.deleted:b1", "config",
                                            "unknown:typing" + QString(QChar(0xFFFD)), "bot.deleted:b2"}));
    ASSERT_FALSE(outcome.frames.isEmpty());
    EXPECT_EQ(outcome.frames[0].seq, 1);
    EXPECT_EQ(outcome.frames[1].seq, std::nullopt);
    EXPECT_EQ(streamLog,
              (QStringList{"dropped an undecodable frame (kind: bot)",
                           "dropped an undecodable frame (kind: unknown)",
                           "dropped an undecodable frame (kind: unknown)",
                           "dropped an undecodable frame (kind: unknown)",
                           "dropped an undecodable frame (kind: unknown)",
                           "dropped an undecodable frame (kind: evil\\n[stream] forged\\u2028\\\\)"}));

    // The request: the caller's headers as set, nothing from the cookie jar.
    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest sent = server.lastRequest();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.path(), "/api/events");
    EXPECT_EQ(sent.header("Cookie"), "session=abc");
    EXPECT_EQ(sent.header("Last-Event-ID"), "41");
    EXPECT_EQ(sent.header("Accept"), "text/event-stream");
}

TEST_F(EventStream, NoCookieIsTakenFromOrStoredInTheSession)
{
    auto *jar = new QNetworkCookieJar(&manager);
    manager.setCookieJar(jar);
    QNetworkCookie stored("stored", "1");
    stored.setDomain("127.0.0.1");
    stored.setPath("/");
    ASSERT_TRUE(jar->setCookiesFromUrl({stored}, server.url("/")));
    ScriptedReply reply = ScriptedReply::stream({{"data: {\"kind\":\"config\"}\n\n"}});
    reply.header("Set-Cookie", "fresh=2; Path=/");
    server.enqueue(reply);

    const Outcome outcome = read(manager, request());
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.frames.size(), 1);
    EXPECT_FALSE(server.lastRequest().hasHeader("Cookie"));
    const QList<QNetworkCookie> after = jar->cookiesForUrl(server.url("/"));
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0].name(), "stored");
}

TEST_F(EventStream, AnyStatusButOkEndsBeforeAnyFrame)
{
    const QString redirected =
        "The computer redirected this API request. Connect using its direct address and try again.";
    const struct {
        ScriptedReply reply;
        APIError expected;
    } cases[] = {
        {ScriptedReply::empty(204), APIError::status(204)},
        {ScriptedReply::text(401, "data: " + hello + "\n\n", "text/event-stream"), APIError::status(401)},
        {ScriptedReply::redirect(302, server.url("/api/events").toEncoded()),
         APIError::status(302, redirected)},
        {ScriptedReply::redirect(307, "/elsewhere"), APIError::status(307, redirected)},
        {ScriptedReply::text(500, "data: " + hello + "\n\n", "text/event-stream"), APIError::status(500)},
        {ScriptedReply::text(201, "data: " + hello + "\n\n", "text/event-stream"), APIError::status(201)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected.code());
        const int before = server.requestCount();
        server.enqueue(c.reply);
        const Outcome outcome = read(manager, request());
        EXPECT_TRUE(outcome.frames.isEmpty());
        const auto error = outcome.errorAs<APIError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, c.expected);
        EXPECT_EQ(server.requestCount(), before + 1); // a redirect is not followed
    }
    EXPECT_EQ(APIError::status(401).userText(), "This phone is not paired with that computer.");
}

TEST_F(EventStream, AnyContentTypeIsReadAndAByteOrderMarkIsKept)
{
    server.enqueue(ScriptedReply::stream({{"\xEF\xBB\xBF"
                                           "data: {\"kind\":\"config\"}\n\n"
                                           "data: " +
                                           hello + "\n\n"}},
                                         "application/json"));
    const Outcome outcome = read(manager, request());
    EXPECT_FALSE(outcome.error);
    // The mark spoils the first field name, so only the second event arrives.
    EXPECT_EQ(outcome.kinds(), QStringList{"hello:c1"});
}

TEST_F(EventStream, ConsumerCancellationAbortsTheTransfer)
{
    server.enqueue(ScriptedReply::stream({{"data: " + hello + "\n\n"}}, "text/event-stream", true));
    CancellationToken token;
    const Outcome outcome = read(manager, request(), APIRedirectPolicy::shared(), token, 1);
    EXPECT_EQ(outcome.kinds(), QStringList{"hello:c1"});
    EXPECT_TRUE(outcome.errorAs<OperationCancelled>());
    EXPECT_TRUE(waitUntil([this] { return server.clientAbortCount() == 1; }));
}

TEST_F(EventStream, DroppingTheSequenceAbortsTheTransfer)
{
    server.enqueue(ScriptedReply::stream({{"data: " + hello + "\n\n"}}, "text/event-stream", true));
    const Outcome outcome = read(manager, request(), APIRedirectPolicy::shared(), {}, -1, 1);
    EXPECT_EQ(outcome.kinds(), QStringList{"hello:c1"});
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(waitUntil([this] { return server.clientAbortCount() == 1; }));
}

TEST_F(EventStream, CancellingBeforeTheResponseSendsNothingFurther)
{
    ScriptedReply slow = ScriptedReply::stream({{"data: " + hello + "\n\n"}}, "text/event-stream", true);
    slow.headDelayMs = 300;
    server.enqueue(slow);
    CancellationToken token;
    // Cancel once the request is at the server and its answer is still held back, so the request
    // cannot arrive after the count below is taken.
    QObject::connect(&server, &TestHttpServer::requestReceived, &server, [token] { token.cancel(); });
    const Outcome outcome = read(manager, request(), APIRedirectPolicy::shared(), token);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(outcome.frames.isEmpty());
    EXPECT_TRUE(outcome.errorAs<OperationCancelled>());

    // Already cancelled: nothing is sent at all.
    const int before = server.requestCount();
    const Outcome again = read(manager, request(), APIRedirectPolicy::shared(), token);
    EXPECT_TRUE(again.errorAs<OperationCancelled>());
    // Asserts that nothing arrives: a bounded wait gives a request sent by mistake time to reach the server.
    QTest::qWait(50);
    EXPECT_EQ(server.requestCount(), before);
}

TEST_F(EventStream, ABrokenConnectionEndsWithTheTransferError)
{
    // Qt 6.4 reports a connection that breaks in the middle of a chunked body as the body's end (it
    // takes any close while reading data for the end of an unsized body), so the reader can only tell a
    // broken connection where Qt does: here, before the answer. Qt retries once; both attempts break.
    server.enqueue(ScriptedReply::reset());
    server.enqueue(ScriptedReply::reset());
    const Outcome outcome = read(manager, request());
    EXPECT_TRUE(outcome.frames.isEmpty());
    const auto error = outcome.errorAs<TransferError>();
    ASSERT_TRUE(error);
    EXPECT_NE(error->code(), QNetworkReply::NoError);
}

TEST_F(EventStream, HeldStreamDeliversPushedFramesThenEndsCleanly)
{
    server.enqueue(ScriptedReply::stream({}, "text/event-stream", true));
    // The pushes are timed from the request's arrival: timed from the test's start, a slow connect on a
    // loaded machine would open the stream after the first push and miss it.
    QObject::connect(&server, &TestHttpServer::requestReceived, &server, [this] {
        QTimer::singleShot(50, &server, [this] { server.pushToStreams("data: " + hello + "\n\n"); });
        QTimer::singleShot(100, &server, [this] { server.pushToStreams("data: {\"kind\":\"config\"}\n\n"); });
        QTimer::singleShot(150, &server, [this] { server.finishStreams(); });
    });
    const Outcome outcome = read(manager, request());
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.kinds(), (QStringList{"hello:c1", "config"}));
}

TEST_F(EventStream, AReplyThatIsNotHttpIsRefused)
{
    const Outcome outcome = read(manager, QNetworkRequest(QUrl("data:text/event-stream,data: {}%0A%0A")));
    const auto error = outcome.errorAs<APIError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, APIError::transport("The computer returned an unrecognized HTTP response."));
}

TEST(EventStreamPinning, PinnedEndpointIsAcceptedOnlyWithTheRightFingerprint)
{
    const TestCertificate certificate = makeSelfSignedCertificate();
    const QString pin = APIRedirectPolicy::fingerprint(certificate.certificate);
    const QByteArray body = "data: " + hello + "\n\n";
    QNetworkAccessManager manager;

    {
        SCOPED_TRACE("right pin");
        TlsTestServer server(certificate);
        ASSERT_TRUE(server.listen());
        server.setReply("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        const Outcome outcome =
            read(manager, QNetworkRequest(server.url("/api/events")), APIRedirectPolicy(pin, true));
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.kinds(), QStringList{"hello:c1"});
        EXPECT_EQ(server.requests().size(), 1);
    }
    const struct {
        const char *name;
        APIRedirectPolicy policy;
    } refusals[] = {
        {"wrong pin", APIRedirectPolicy(QString(pin).replace(0, 1, pin[0] == u'0' ? "1" : "0"), true)},
        {"no pinning", APIRedirectPolicy::shared()},
    };
    for (const auto &c : refusals) {
        SCOPED_TRACE(c.name);
        TlsTestServer server(certificate);
        ASSERT_TRUE(server.listen());
        const Outcome outcome = read(manager, QNetworkRequest(server.url("/api/events")), c.policy);
        EXPECT_TRUE(outcome.frames.isEmpty());
        const auto error = outcome.errorAs<TransferError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), QNetworkReply::SslHandshakeFailedError);
        EXPECT_TRUE(server.requests().isEmpty());
    }
    {
        SCOPED_TRACE("pin required but none configured");
        TlsTestServer server(certificate);
        ASSERT_TRUE(server.listen());
        const Outcome outcome =
            read(manager, QNetworkRequest(server.url("/api/events")), APIRedirectPolicy(pin.toUpper(), true));
        const auto error = outcome.errorAs<APIError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(*error,
                  APIError::transport("This saved HTTPS computer has no certificate pin. Scan its current "
                                      "pairing QR again."));
        // Asserts that nothing arrives: a bounded wait gives a request sent by mistake time to reach the
        // server.
        QTest::qWait(50);
        EXPECT_TRUE(server.requests().isEmpty());
    }
}
