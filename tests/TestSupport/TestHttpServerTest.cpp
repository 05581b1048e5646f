// The loopback server and the task runner are what every client test stands on, so they are checked
// against Qt's own client here.
#include "support/TestHttpServer.h"
#include "support/TaskRunner.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <gtest/gtest.h>

using namespace TestSupport;

namespace {

// Gives the status and body as one value, such as "200 {...}", so that one comparison checks both.
// The url is taken by value, so the coroutine keeps its own copy while suspended; the manager is
// only pointed to and must outlive the task.
QCoro::Task<QByteArray> fetch(QNetworkAccessManager *manager, QUrl url)
{
    QNetworkRequest request(url);
    // Without this Qt would follow the redirect itself and the 302 would never be seen.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(co_await manager->get(request));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    co_return QByteArray::number(status) + ' ' + reply->readAll();
}

QCoro::Task<int> sleepThenReturn(int ms)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
    co_return ms;
}

} // namespace

// Queued replies are used up in the order they were added. The third request finds the queue empty
// and gets a 404, but is still recorded, which is why the count is three.
TEST(TestHttpServer, RecordsRequestsAndAnswersInOrder)
{
    TestHttpServer server;
    ASSERT_TRUE(server.listen());
    server.enqueue(ScriptedReply::json(200, R"({"ok":true})"));
    server.enqueue(ScriptedReply::redirect(302, "/elsewhere"));
    QNetworkAccessManager manager;

    EXPECT_EQ(runTask(fetch(&manager, server.url("/api/health?x=%2B1"))), QByteArray("200 {\"ok\":true}"));
    EXPECT_EQ(runTask(fetch(&manager, server.url("/api/moved"))), QByteArray("302 "));
    EXPECT_EQ(runTask(fetch(&manager, server.url("/nothing"))).left(3), QByteArray("404"));

    ASSERT_EQ(server.requestCount(), 3);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].path(), "/api/health");
    // The query is kept as sent: "%2B" is not decoded to "+".
    EXPECT_EQ(server.requests()[0].query(), "x=%2B1");
    EXPECT_EQ(server.requests()[1].path(), "/api/moved");
}

TEST(TestHttpServer, HandlerSeesBodies)
{
    TestHttpServer server;
    ASSERT_TRUE(server.listen());
    server.setHandler(
        [](const RecordedRequest &request) { return ScriptedReply::text(201, "got " + request.body); });
    QNetworkAccessManager manager;
    QNetworkRequest request(server.url("/echo"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // Declared after the manager, so it is destroyed first; the manager is the reply's parent and
    // would otherwise delete it as well.
    std::unique_ptr<QNetworkReply> reply(manager.post(request, QByteArray(R"({"a":1})")));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->readAll(), QByteArray(R"(got {"a":1})"));
    EXPECT_EQ(server.lastRequest().header("content-type"), "application/json");
}

TEST(TestHttpServer, StreamsChunksThenHeldOpenData)
{
    TestHttpServer server;
    ASSERT_TRUE(server.listen());
    // Two scripted chunks, the second after a delay of 30, then the stream is held open for data
    // pushed later.
    server.enqueue(
        ScriptedReply::stream({{"data: one\n\n", 0}, {"data: two\n\n", 30}}, "text/event-stream", true));
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server.url("/api/events"))));
    QByteArray received;
    QObject::connect(reply.get(), &QIODevice::readyRead, [&] { received += reply->readAll(); });

    ASSERT_TRUE(waitUntil([&] { return server.openStreamCount() == 1; }));
    // Waiting for the last scripted chunk before pushing fixes the order that the final comparison
    // relies on.
    ASSERT_TRUE(waitUntil([&] { return received.contains("two"); }));
    server.pushToStreams("data: three\n\n");
    ASSERT_TRUE(waitUntil([&] { return received.contains("three"); }));
    // All the data has arrived, yet the reply must not end until the server finishes the stream.
    EXPECT_FALSE(reply->isFinished());
    server.finishStreams();
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(received, QByteArray("data: one\n\ndata: two\n\ndata: three\n\n"));
}

TEST(TestHttpServer, NoticesAClientThatGivesUp)
{
    TestHttpServer server;
    ASSERT_TRUE(server.listen());
    server.enqueue(ScriptedReply::stream({{"data: one\n\n", 0}}, "text/event-stream", true));
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server.url("/api/events"))));
    ASSERT_TRUE(waitUntil([&] { return server.openStreamCount() == 1; }));
    // The client leaves while the server still holds the stream open. The server has to count the
    // abort and also drop the stream from its open ones.
    reply->abort();
    ASSERT_TRUE(waitUntil([&] { return server.clientAbortCount() == 1; }));
    EXPECT_EQ(server.openStreamCount(), 0);
}

TEST(TaskRunner, ReturnsValuesRethrowsErrorsAndTimesOut)
{
    EXPECT_EQ(runTask(sleepThenReturn(5)), 5);
    // The exception is thrown after a suspension, so it can reach the caller only through the
    // task. The lambda captures nothing, as captures would live in the lambda object and not in
    // the coroutine's frame.
    auto failing = []() -> QCoro::Task<int> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw std::runtime_error("broken");
    };
    EXPECT_THROW(runTask(failing()), std::runtime_error);
    // The task needs 2000 ms and is allowed 50, so the time-out wins by a wide margin.
    EXPECT_THROW(runTask(sleepThenReturn(2000), std::chrono::milliseconds(50)), TaskTimedOut);
}
