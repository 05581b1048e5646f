// The vault requests against a loopback server: paths, bodies, the jobs' longer time limits, strict replies.
#include "TarselMacCore/Vault/VaultClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

using namespace TarselMacCore;
using namespace TestSupport;
using namespace TransportTest;

namespace {

// Runs the real VaultClient against a small HTTP server in the same process, so the method,
// target, body and reply handling are all tested over an actual connection. A test first queues a
// scripted reply, then runs one request to its end, then looks at what the server received last.
// That order matters, because the request needs an answer waiting for it. The time limits are read
// from requests that are built but not sent.
class VaultClientTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no request goes to a server
    // that isn't listening.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // Built on each call and not held as a member, because members are constructed before SetUp
    // has started the server.
    TransportCore core() const { return TransportCore(accountFor(server)); }
    VaultClient client() const { return VaultClient(core()); }
    // Throws on a body that is not JSON, an empty one included, so it is meant for the POST
    // requests.
    nlohmann::json lastBody() const { return nlohmann::json::parse(server.lastRequest().body.toStdString()); }
    TestHttpServer server;
};

} // namespace

TEST_F(VaultClientTest, RequestsCarryTheirPathsBodiesAndTimeLimits)
{
    server.enqueue(
        ScriptedReply::json(200, R"({"paired":true,"unlocked":true,"fileCount":2,"lastSnapshot":"s2"})"));
    // The temporary client lives until the end of the full expression, which covers the whole run
    // of the task.
    EXPECT_EQ(runTask(client().vaultStatus()), (VaultStatus{true, true, 2, QStringLiteral("s2")}));
    EXPECT_EQ(server.lastRequest().method, "GET");
    EXPECT_EQ(server.lastRequest().target, "/api/vault/status");

    server.enqueue(ScriptedReply::json(200, R"({"files":[{"path":"a.txt","size":3,"snapshot":"s1"}]})"));
    EXPECT_EQ(runTask(client().vaultFiles()),
              (QList<VaultFile>{{QStringLiteral("a.txt"), 3, QStringLiteral("s1")}}));
    EXPECT_EQ(server.lastRequest().target, "/api/vault/files");

    server.enqueue(ScriptedReply::json(200, R"({"size":3,"chunks":1,"snapshot":"s3"})"));
    EXPECT_EQ(
        runTask(client().vaultBackup(QStringLiteral("/home/me/a b.txt"), QStringLiteral("a_b.txt"))).chunks,
        1);
    EXPECT_EQ(server.lastRequest().method, "POST");
    EXPECT_EQ(server.lastRequest().target, "/api/vault/backup");
    EXPECT_EQ(server.lastRequest().header("Content-Type"), "application/json");
    // JSON objects compare by content, so the order in which the keys were written doesn't matter.
    EXPECT_EQ(lastBody(), (nlohmann::json{{"localPath", "/home/me/a b.txt"}, {"vaultPath", "a_b.txt"}}));

    // The server answers with another file name than the one asked for. The client must hand on
    // the reply's path, since that is where the file really is.
    server.enqueue(ScriptedReply::json(200, R"({"path":"/home/me/out/a (1).txt","size":3})"));
    EXPECT_EQ(runTask(client().vaultRestore(QStringLiteral("a.txt"), QStringLiteral("/home/me/out"))).path,
              QStringLiteral("/home/me/out/a (1).txt"));
    EXPECT_EQ(server.lastRequest().target, "/api/vault/restore");
    EXPECT_EQ(lastBody(), (nlohmann::json{{"vaultPath", "a.txt"}, {"outDir", "/home/me/out"}}));

    server.enqueue(ScriptedReply::json(200, R"({"imported":2,"skippedUnchanged":0,"failed":1})"));
    EXPECT_EQ(runTask(client().vaultTakeout(QStringLiteral("/home/me/Takeout"))),
              (VaultTakeoutResult{2, 0, 1}));
    EXPECT_EQ(server.lastRequest().target, "/api/vault/takeout");
    EXPECT_EQ(lastBody(), (nlohmann::json{{"dirPath", "/home/me/Takeout"}}));

    // The limits are in milliseconds: 20 seconds for an ordinary request, 10 minutes for a backup
    // or restore and 30 minutes for a takeout import.
    EXPECT_EQ(core().request("GET", QStringLiteral("/api/vault/status")).request.transferTimeout(), 20'000);
    EXPECT_EQ(VaultClient::backupRequest(core(), {}, {}).request.transferTimeout(), 600'000);
    EXPECT_EQ(VaultClient::restoreRequest(core(), {}, {}).request.transferTimeout(), 600'000);
    EXPECT_EQ(VaultClient::takeoutRequest(core(), {}).request.transferTimeout(), 1'800'000);
}

TEST_F(VaultClientTest, FailuresKeepTheServersSentence)
{
    server.enqueue(ScriptedReply::json(403, R"({"error":"Only this server’s owner can use its vault."})"));
    EXPECT_EQ(
        transportError(client().vaultStatus()),
        TarselTransportError::server(403, QStringLiteral("Only this server’s owner can use its vault.")));
    // The second file lacks its snapshot, and that one gap makes the whole reply unreadable. A
    // shortened list would look as if a backed-up file were gone.
    server.enqueue(ScriptedReply::json(
        200, R"({"files":[{"path":"a","size":1,"snapshot":"s"},{"path":"b","size":1}]})"));
    EXPECT_EQ(transportError(client().vaultFiles()), TarselTransportError::unreadable());
    server.enqueue(ScriptedReply::json(200, R"([])"));
    EXPECT_EQ(transportError(client().vaultFiles()), TarselTransportError::unreadable());
}
