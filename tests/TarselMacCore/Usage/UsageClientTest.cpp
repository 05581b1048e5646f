// The usage report against a loopback server: the two reads one after the other, and which failures count.
#include "TarselMacCore/Usage/UsageClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;

namespace {

// A fixed noon in UTC, so the days of the report depend neither on the date of the run nor on the
// machine's time zone.
const QDateTime now(QDate(2026, 3, 20), QTime(12, 0), QTimeZone::utc());

// The task was created at 00:00 UTC on the day of `now`, so it falls on the last day of the
// report. Its 1200 input and 300 output tokens make 1500, and "i1" is the instance whose billing
// is looked up.
const QByteArray bots = R"({"bots":[{"id":"b1","name":"Ada","modelSelection":{"instanceId":"i1"},
    "tasks":[{"createdAt":1773964800000,"usage":{"input":1200,"output":300,"costUsd":0.5,"turns":2}}]}]})";

class UsageClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    UsageClient client() const
    {
        return UsageClient(
            TransportCore(accountFor(server)), [] { return now; }, QTimeZone::utc());
    }
    TestHttpServer server;
};

} // namespace

TEST_F(UsageClientTest, ReadsTheTeammatesThenTheInstances)
{
    int inFlight = 0;
    int mostInFlight = 0;
    server.setHandler([&](const RecordedRequest &request) {
        mostInFlight = std::max(mostInFlight, ++inFlight);
        --inFlight;
        // `path()` leaves out the query, so this matches although the target checked below ends in
        // "?messages=0".
        if (request.path() == "/api/bots")
            return ScriptedReply::json(200, bots);
        return ScriptedReply::json(200,
                                   R"({"instances":[{"instanceId":"i1","snapshot":{"billing":"metered"}}]})");
    });
    // The temporary client lives until the end of this statement, and `runTask` finishes the task
    // within it.
    const UsageReport report = runTask(client().usageReport());
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/api/bots?messages=0");
    EXPECT_EQ(server.requests()[1].target, "/api/instances");
    EXPECT_FALSE(server.requests()[0].hasHeader("Content-Type"));
    EXPECT_EQ(mostInFlight, 1);
    ASSERT_EQ(report.rows.size(), 1);
    EXPECT_EQ(report.rows[0].billing, UsageBilling::metered);
    EXPECT_EQ(report.costCaption, QStringLiteral("Cost is billed to your API key."));
    // Days without usage are listed too: one task still gives 14 entries, with today last.
    ASSERT_EQ(report.byDay.size(), 14);
    EXPECT_EQ(report.byDay.last().tokens, 1500);
}

TEST_F(UsageClientTest, AFailedInstanceListOnlyLeavesTheBillingUnknown)
{
    // Three ways to fail: an error status, a body of the wrong shape and a dropped connection. The
    // report must survive each, with empty billing and the caption that names no payer.
    for (const ScriptedReply &instances :
         {ScriptedReply::json(500, R"({"error":"down"})"), ScriptedReply::json(200, R"({"instances":7})"),
          ScriptedReply::reset()}) {
        // Replies are used in the order of the reads, so the teammates must be queued before the
        // instances.
        server.enqueue(ScriptedReply::json(200, bots));
        server.enqueue(instances);
        const UsageReport report = runTask(client().usageReport());
        ASSERT_EQ(report.rows.size(), 1);
        EXPECT_EQ(report.rows[0].billing, std::nullopt);
        EXPECT_EQ(report.costCaption, QStringLiteral("Cost is as reported by the engine."));
    }
}

// Without the teammates there is nothing to report, so their error reaches the caller unchanged,
// with the server's sentence where there is one. Just one reply is queued per report.
TEST_F(UsageClientTest, AFailedTeammateListIsTheReportsFailureAndAsksNothingMore)
{
    server.enqueue(ScriptedReply::json(500, R"({"error":"The database is busy."})"));
    EXPECT_EQ(transportError(client().usageReport()),
              TarselTransportError::server(500, QStringLiteral("The database is busy.")));
    server.enqueue(ScriptedReply::json(200, R"({"bots":"many"})"));
    EXPECT_EQ(transportError(client().usageReport()), TarselTransportError::unreadable());
    // Two reports made two requests, so neither went on to ask for the instances.
    EXPECT_EQ(server.requestCount(), 2);
}
