// The workspace backup status records, read through their client.
#include "TarselMacCore/Transport/TransportTestSupport.h"
#include "TarselMacCore/Workspace/WorkspaceStatusClient.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;

namespace {

// Reads the records through the real client and transport, so a decoding fault shows up as the
// transport error a caller would get.
class WorkspaceStatusTest : public ::testing::Test {
protected:
    // The account is made from the running server, so listening has to come first.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    WorkspaceStatusClient transport() const
    {
        return WorkspaceStatusClient(TransportCore(accountFor(server)));
    }
    TestHttpServer server;
};

TEST_F(WorkspaceStatusTest, WorkspaceStatusRecords)
{
    // Left without its closing brace on purpose: each case adds its own keys and then the brace.
    const QByteArray google = R"({"capabilityVersion":2,"workspaceBackupAvailable":false,"drive":true,)"
                              R"("installationDrive":{"configured":true,"operationsAvailable":false},)"
                              R"("accountDrive":{"available":true,"connected":false})";
    server.enqueue(ScriptedReply::json(200, google + "}"));
    const WorkspaceGoogleStatus status = runTask(transport().workspaceGoogleStatus());
    EXPECT_EQ(server.lastRequest().target, "/api/workspace/google/status");
    EXPECT_EQ(status.capabilityVersion, 2);
    EXPECT_FALSE(status.unavailableReason);
    EXPECT_EQ(status.installationDrive, (WorkspaceGoogleStatus::InstallationDrive{true, false}));
    // A null reason reads the same as a missing one.
    server.enqueue(ScriptedReply::json(200, google + R"(,"unavailableReason":null})"));
    EXPECT_FALSE(runTask(transport().workspaceGoogleStatus()).unavailableReason);
    QByteArray noAccount = google;
    // The text must match the end of the record byte for byte, or nothing is removed. Without
    // accountDrive the whole status fails, so that part is required, unlike the reason.
    noAccount.replace(R"(,"accountDrive":{"available":true,"connected":false})", "");
    server.enqueue(ScriptedReply::json(200, noAccount + "}"));
    EXPECT_EQ(transportError(transport().workspaceGoogleStatus()), TarselTransportError::unreadable());

    // Builds a whole reply from raw fragments. health is either empty or a complete key with its
    // own trailing comma; without that comma the JSON would break before "runs". daily is text,
    // not a number, so that a case can put in a value of the wrong kind.
    const auto snapshot = [](const QByteArray &health, const QByteArray &runs,
                             const QByteArray &daily = "7") -> QByteArray {
        return R"({"policy":{"nightlyEnabled":true,"retention":{"recent":3,"daily":)" + daily +
               R"(,"weekly":4,"monthly":6}},"store":{"status":"available","hasPassphrase":true},)"
               R"("driveConnected":true,)" +
               health + R"("runs":)" + runs + R"(,"nextNightlyAt":1700000000000})";
    };
    server.enqueue(ScriptedReply::json(200, snapshot("", R"({"consecutiveFailures":0})")));
    const WorkspaceSnapshotStatus snap = runTask(transport().workspaceSnapshotStatus());
    EXPECT_EQ(server.lastRequest().target, "/api/workspace/snapshots/policy");
    // Leaving health out is allowed and gives an empty optional.
    EXPECT_FALSE(snap.health);
    // With zero failures and no last outcome, the decoded runs equal a default-built record.
    EXPECT_EQ(snap.runs, (WorkspaceSnapshotStatus::Runs{}));
    EXPECT_EQ(snap.nextNightlyAt, 1700000000000.0);
    EXPECT_EQ(snap.policy.retention.daily, 7);
    // The time may have a fraction: 5.5 must come through without rounding.
    server.enqueue(ScriptedReply::json(
        200, snapshot(R"("health":{"verifiedAt":5.5},)", R"({"lastOutcome":"ok","consecutiveFailures":2})")));
    const WorkspaceSnapshotStatus verified = runTask(transport().workspaceSnapshotStatus());
    EXPECT_EQ(verified.health, WorkspaceSnapshotStatus::Health{5.5});
    EXPECT_EQ(verified.runs.lastOutcome, QStringLiteral("ok"));
    // Each body breaks one rule: health is there but lacks verifiedAt, runs lacks its failure
    // count, or daily is 7.5 where a whole number is needed. One bad part fails the whole
    // snapshot.
    for (const QByteArray &body :
         {snapshot(R"("health":{},)", R"({"consecutiveFailures":0})"), snapshot("", R"({})"),
          snapshot("", R"({"consecutiveFailures":0})", "7.5")}) {
        server.enqueue(ScriptedReply::json(200, body));
        EXPECT_EQ(transportError(transport().workspaceSnapshotStatus()), TarselTransportError::unreadable());
    }
    // null means "no health", the same as leaving it out, while the empty object above is an
    // error.
    server.enqueue(ScriptedReply::json(200, snapshot(R"("health":null,)", R"({"consecutiveFailures":0})")));
    EXPECT_FALSE(runTask(transport().workspaceSnapshotStatus()).health);
}

} // namespace
