// The two stop calls on the wire, against the loopback test server.
#include "TarselMacCore/LiveSession/StopReplyClient.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "TarselMacCore/Transport/TransportCore.h"
#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace TestSupport;

namespace {

// Every test gets a fresh fixture and so its own server, with no replies queued and no requests
// recorded.
class StopReplyClientTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp skips the test body, so no test runs without a listening server.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // Built on each call because the server's origin is needed, and that is known only once it
    // listens.
    TransportCore transport() const
    {
        return TransportCore(ZerezuvAccount{server.origin(), "sid", "cookie-value", std::nullopt});
    }
    TestHttpServer server;
};

// Has the form the client accepts as a receipt, unlike the ABC used further down.
const QString receipt = QString(64, u'c');

TEST_F(StopReplyClientTest, requestsCarryExactBodiesAndATenSecondLimit)
{
    // Only builds the request, so the limit, in milliseconds, can be read without sending
    // anything.
    const TransportRequest stop = StopReplyClient::interruptRequest(transport(), u"bot-1"_qs);
    EXPECT_EQ(stop.request.transferTimeout(), 10'000);
    EXPECT_EQ(StopReplyClient::cleanupRequest(transport(), u"bot-1"_qs, receipt).request.transferTimeout(),
              10'000);

    server.enqueue(ScriptedReply::json(200, R"({"ok":true})"));
    EXPECT_EQ(runTask(StopReplyClient::interrupt(transport(), u"bot-1"_qs)), StopReplyOutcome::stopped());
    RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/bots/bot-1/interrupt");
    EXPECT_EQ(request.body, "{}");
    EXPECT_TRUE(request.header("Content-Type").startsWith("application/json"));
    EXPECT_EQ(request.header("Cookie"), "sid=cookie-value");

    // A failed cleanup is an outcome, not an exception, and it hands back the same receipt so the
    // cleanup can be tried again.
    server.enqueue(ScriptedReply::json(502, ""));
    EXPECT_EQ(runTask(StopReplyClient::retryStopCleanup(transport(), u"bot-1"_qs, receipt)),
              StopReplyOutcome::cleanupPending(receipt, StopReplyCopy::retryFailed()));
    request = server.lastRequest();
    EXPECT_EQ(request.target, "/api/bots/bot-1/stop-cleanup");
    EXPECT_EQ(request.body, R"({"receipt":")" + receipt.toUtf8() + R"("})");
}

TEST_F(StopReplyClientTest, refusalsSendNothingAnd401IsThrown)
{
    EXPECT_THROW(runTask(StopReplyClient::interrupt(transport(), u"../x"_qs)), TarselTransportError);
    // The same bad id throws above but not here, which shows that the receipt is checked before
    // the id.
    EXPECT_EQ(runTask(StopReplyClient::retryStopCleanup(transport(), u"../x"_qs, u"ABC"_qs)),
              StopReplyOutcome::failed(StopReplyCopy::stale()))
        << "a receipt that is not one is never sent, whatever the id";
    EXPECT_TRUE(server.requests().isEmpty());

    // The status wins over the body: ok is true here, and the call must still throw.
    server.enqueue(ScriptedReply::json(401, R"({"ok":true,"error":"ignored"})"));
    // A try block instead of EXPECT_THROW, so the error's value can be compared as well as its
    // type.
    try {
        runTask(StopReplyClient::interrupt(transport(), u"bot-1"_qs));
        FAIL() << "401 must throw";
    } catch (const TarselTransportError &error) {
        EXPECT_EQ(error, TarselTransportError::server(401));
    }
    // Unlike the 502 above, a 401 must not turn into a pending cleanup.
    server.enqueue(ScriptedReply::json(401, "{}"));
    EXPECT_THROW(runTask(StopReplyClient::retryStopCleanup(transport(), u"bot-1"_qs, receipt)),
                 TarselTransportError);
}

} // namespace
