// The read-only fleet probe against a loopback server.
#include "TarselMacCore/Probe/ZerezuvProbe.h"

#include "ZuzodozizOrir/Json/DecodingError.h"
#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace TestSupport;

namespace {

// Each test gets a fresh server and manager, so request counts start at zero and no scripted reply
// carries over.
class ZerezuvProbeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // The suffix is put straight after the origin to vary how the base address is written. The
    // probe only gets a pointer to the manager, which the fixture owns.
    ZerezuvProbe probe(const QString &suffix = QString())
    {
        return {QUrl(server.origin() + suffix), &manager};
    }
    TestHttpServer server;
    QNetworkAccessManager manager;
};

TEST_F(ZerezuvProbeTest, AnythingButA200IsConnectionFailed)
{
    // A 204 is a success in HTTP and still counts as a failure here, because the probe accepts 200
    // alone.
    for (const ScriptedReply &reply : {ScriptedReply::empty(204), ScriptedReply::redirect(301, "/api/bots2"),
                                       ScriptedReply::json(401, R"({"error":"sign in"})")}) {
        server.enqueue(reply);
        try {
            runTask(probe().fleetSnapshot());
            ADD_FAILURE() << "no error for " << reply.status;
        } catch (const ZerezuvProbeError &error) {
            EXPECT_EQ(error.kind(), ZerezuvProbeError::Kind::connectionFailed) << reply.status;
        }
    }
    EXPECT_EQ(server.requestCount(), 3); // the redirect was not followed
}

TEST_F(ZerezuvProbeTest, ReadsTheFleetLeniently)
{
    server.enqueue(ScriptedReply::json(200, "{}"));
    // The base address ends in a slash here, and the target must still be /api/bots without a
    // doubled slash.
    const ZerezuvSnapshot empty = runTask(probe("/").fleetSnapshot());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(server.lastRequest().target, "/api/bots");
    EXPECT_EQ(server.lastRequest().method, "GET");
    EXPECT_FALSE(server.lastRequest().hasHeader("cookie"));

    server.enqueue(ScriptedReply::json(
        200,
        R"({"bots":[{"id":"b1","threadId":"t1","name":"Ana","title":"","description":"","notifications":false,)"
        R"("color":"red","unread":false,"createdAt":1,"modelSelection":{"instanceId":"i","model":"m"}},)"
        R"({"id":7}],"groups":null})"));
    // The entry whose id is a number is dropped without losing its neighbour, and null groups do
    // not fail the read.
    const ZerezuvSnapshot snapshot = runTask(probe().fleetSnapshot());
    EXPECT_EQ(server.lastRequest().target, "/api/bots");
    ASSERT_EQ(snapshot.fleet.bots.size(), 1);
    EXPECT_EQ(snapshot.fleet.bots[0].name, QStringLiteral("Ana"));
    EXPECT_EQ(snapshot.origin, QUrl(server.origin()));
    EXPECT_FALSE(snapshot.isEmpty());

    server.enqueue(ScriptedReply::text(200, "<html>"));
    // Leniency ends at a body that is not JSON. That surfaces as a decoding error, not as
    // connectionFailed.
    EXPECT_THROW(runTask(probe().fleetSnapshot()), ZuzodozizOrir::DecodingError);
}

TEST(ZerezuvProbe, RefusesEveryMethodButGet)
{
    // The comparison is exact: lower or mixed case and the empty string are refused as well.
    for (const char *method : {"get", "Get", "HEAD", "POST", "PUT", "PATCH", "DELETE", ""})
        EXPECT_TRUE(ZerezuvProbe::refusesMutation(QString::fromLatin1(method))) << method;
    EXPECT_FALSE(ZerezuvProbe::refusesMutation(QStringLiteral("GET")));
}

} // namespace
