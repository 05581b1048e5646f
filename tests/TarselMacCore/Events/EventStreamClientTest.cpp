// Following the server's event stream: the request, the split between the two callbacks, ends and
// failures, and cancellation.
#include "TarselMacCore/Events/EventStreamClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

#include "ZuzodozizOrir/Async/CancellationToken.h"

#include <QTimer>

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;
using ZuzodozizOrir::StreamFrame;

namespace {

// The blank line ends the event; without it the reader would keep waiting for more of the same
// event.
QByteArray event(const QByteArray &json)
{
    return "data: " + json + "\n\n";
}

// Held through a shared pointer, because the callbacks and the test both need it while the stream
// runs.
struct Seen {
    QList<StreamFrame> events;
    QList<QPair<QString, bool>> hellos;
};

// All parameters are taken by value: the coroutine is suspended for as long as the stream lasts,
// and its frame must own the client, the token and the record until then.
QCoro::Task<> follow(EventStreamClient t, std::optional<QString> lastEventId, std::shared_ptr<Seen> seen,
                     ZuzodozizOrir::CancellationToken token = {})
{
    auto following = t.events(
        lastEventId, [seen](const StreamFrame &frame) { seen->events.append(frame); },
        [seen](const QString &cursor, bool resumed) {
            seen->hellos.append({cursor, resumed});
        },
        token);
    co_await std::move(following);
}

class EventStreamClientTest : public ::testing::Test {
protected:
    // The fixture is built anew for each test, so no replies or request counts carry over.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    TestHttpServer server;
};

TEST_F(EventStreamClientTest, HelloGoesToItsHandlerAndEveryOtherFrameToEvents)
{
    server.enqueue(ScriptedReply::stream({
        {event(R"({"kind":"hello","cursor":"c-9","resumed":true,"seq":1})")},
        {event(R"({"kind":"thread","threadId":"t1","seq":2})"), 10},
        {event(R"({"kind":"brand-new-kind","x":1})"), 10},
        {event("not json")},
        {event(R"({"kind":"config"})"), 10},
    }));
    auto seen = std::make_shared<Seen>();
    runTask(follow(EventStreamClient(TransportCore(accountFor(server))), QStringLiteral("c-7"), seen));

    // Five events are sent: the hello goes only to its own handler, the one that is not JSON is
    // lost, and three reach the events callback.
    ASSERT_EQ(seen->hellos.size(), 1);
    EXPECT_EQ(seen->hellos[0], qMakePair(QStringLiteral("c-9"), true));
    ASSERT_EQ(seen->events.size(), 3); // the undecodable event was dropped by the reader
    EXPECT_TRUE(seen->events[0].frame.as<ZuzodozizOrir::Frame::Thread>());
    EXPECT_EQ(seen->events[0].seq, 2);
    // A kind this client does not know is still delivered, with its name kept, and does not end
    // the stream.
    ASSERT_TRUE(seen->events[1].frame.as<ZuzodozizOrir::Frame::Unknown>());
    EXPECT_EQ(seen->events[1].frame.as<ZuzodozizOrir::Frame::Unknown>()->kind, "brand-new-kind");
    EXPECT_TRUE(seen->events[2].frame.as<ZuzodozizOrir::Frame::Config>());

    const RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/api/events");
    EXPECT_EQ(request.header("Accept"), "text/event-stream");
    // The cursor passed in, not the one from the hello that follows.
    EXPECT_EQ(request.header("Last-Event-ID"), "c-7");
    EXPECT_EQ(request.header("Cookie"), "better-auth.session_token=tok=en;v");
    EXPECT_EQ(request.header("Origin"), server.origin().toUtf8());
    EXPECT_FALSE(request.hasHeader("Content-Type"));
}

TEST_F(EventStreamClientTest, ResumeHeaderAndTimeLimit)
{
    const EventStreamClient t(TransportCore(accountFor(server)));
    // Zero turns off Qt's transfer timeout, which would otherwise abort a stream that is merely
    // quiet.
    EXPECT_EQ(t.eventsRequest(std::nullopt).request.transferTimeout(), 0);
    EXPECT_FALSE(t.eventsRequest(std::nullopt).request.hasRawHeader("Last-Event-ID"));
    EXPECT_FALSE(t.eventsRequest(QString()).request.hasRawHeader("Last-Event-ID"));
    // A cursor with a line break could start a header of its own, so it is left out altogether,
    // like a missing or empty one. The plain space below is allowed.
    EXPECT_FALSE(t.eventsRequest(QStringLiteral("c\r\nX: 1")).request.hasRawHeader("Last-Event-ID"));
    EXPECT_EQ(t.eventsRequest(QStringLiteral("a b")).request.rawHeader("Last-Event-ID"), "a b");
}

// The stream is refused like every other call: a redirect is never followed, and the refused body (here
// one that would read as a frame) reaches no callback.
TEST_F(EventStreamClientTest, StatusOtherThan200FailsBeforeAnyCallback)
{
    struct Case {
        int status;
        TarselTransportError expected;
    };
    // 204 is a success status but still not a stream, so it counts as unreadable. Error statuses
    // keep their number, and both redirects give the same refusal.
    const QList<Case> cases = {
        {401, TarselTransportError::server(401)},       {500, TarselTransportError::server(500)},
        {204, TarselTransportError::unreadable()},      {302, TarselTransportError::redirectRefused()},
        {307, TarselTransportError::redirectRefused()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        // The body is a valid hello, so a client that read it before checking the status would
        // fill `hellos`.
        ScriptedReply reply = ScriptedReply::text(
            c.status, event(R"({"kind":"hello","cursor":"c1","resumed":false})"), "text/event-stream");
        // Points back to this same server, so a redirect that was followed would raise its request
        // count.
        if (c.status == 302 || c.status == 307)
            reply.header("Location", server.url("/api/events").toEncoded());
        server.enqueue(reply);
        // The server is shared by all the cases, so each one compares with the count at its own
        // start.
        const int before = server.requestCount();
        auto seen = std::make_shared<Seen>();
        EXPECT_EQ(
            transportError(follow(EventStreamClient(TransportCore(accountFor(server))), std::nullopt, seen)),
            c.expected);
        EXPECT_TRUE(seen->hellos.isEmpty());
        EXPECT_TRUE(seen->events.isEmpty());
        EXPECT_EQ(server.requestCount(), before + 1); // nothing followed
    }
}

TEST_F(EventStreamClientTest, CancellationWhileIdleEndsQuietly)
{
    // The server keeps the connection open after the hello, so only the cancellation can end the
    // stream.
    server.enqueue(ScriptedReply::stream({{event(R"({"kind":"hello","cursor":"c1","resumed":false})")}},
                                         "text/event-stream", /*holdOpen=*/true));
    auto seen = std::make_shared<Seen>();
    ZuzodozizOrir::CancellationToken token;
    // Cancelled once the stream is open and idle, after its hello: a fixed 300 ms could come before the
    // hello under load.
    QTimer idle;
    // The lambda holds its own copy of the token, and cancelling through it has to reach the copy
    // given to follow().
    QObject::connect(&idle, &QTimer::timeout, [seen, token] {
        if (!seen->hellos.isEmpty())
            token.cancel();
    });
    // Started before runTask(), because the timer can only fire while that call runs the event
    // loop.
    idle.start(50);
    // Returning without an exception is the point: cancelling ends the stream normally, not as an
    // error.
    runTask(follow(EventStreamClient(TransportCore(accountFor(server))), std::nullopt, seen, token),
            std::chrono::seconds(20));
    EXPECT_EQ(seen->hellos.size(), 1);
    // The server notices the closed connection a little later, hence the wait; a client that only
    // stopped listening would leave the stream open.
    EXPECT_TRUE(waitUntil([this] { return server.openStreamCount() == 0; }, std::chrono::seconds(3)));
}

} // namespace
