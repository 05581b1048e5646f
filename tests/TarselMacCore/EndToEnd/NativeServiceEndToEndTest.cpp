// A packaged server runtime run by the service supervisor, as an installed program would carry it: a
// fixture runtime tree whose `bin/node` is a regular script that execs the real Node and whose server entry
// loads the real local server. The supervisor proves the server is its own child, and stops it; a stand-in
// server that answers 503 fails the start and is stopped.
#include "LocalServerProcess.h"
#include "TarselMacCore/LocalServices/NativeServiceBootstrap.h"
#include "TarselMacCore/LocalServices/NativeServiceHealthProbe.h"
#include "TarselMacCore/LocalServices/NativeServiceProcess.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "support/FreePorts.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

using namespace TarselMacCore;
using namespace TestSupport;
using EndToEnd::LocalServerProcess;

namespace {

// ASSERT_TRUE needs a function returning void and leaves only this one: a failed open marks the
// test as failed, but the caller carries on.
void writeFile(const QString &path, const QByteArray &contents, bool executable = false)
{
    // QFile does not create missing folders, so the parents are made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
}

// A runtime tree below `resources` whose server entry is `entry`.
void buildRuntime(const QString &resources, const QByteArray &entry)
{
    const QString runtime = resources + u"/TarselServiceRuntime"_qs;
    // `exec` replaces the shell with Node under the same process id. The check that the server's
    // pid equals the supervisor's child depends on that; without `exec` Node would be a child of
    // the shell.
    writeFile(runtime + u"/bin/node"_qs,
              "#!/bin/sh\nexec '" + LocalServerProcess::node().toUtf8() + "' \"$@\"\n", true);
    writeFile(runtime + u"/server/index.js"_qs, entry);
    writeFile(runtime + u"/web/index.html"_qs, "<!doctype html><title>Tarsel</title>\n");
    // These two files only fill their paths with short text. Neither entry script written by the
    // tests names them.
    writeFile(runtime + u"/server/_native/better-sqlite3/package.json"_qs, "{}\n");
    writeFile(runtime + u"/server/_native/better-sqlite3/build/Release/better_sqlite3.node"_qs, "add-on");
}

// A loopback port whose next port (the webhook port) is free too.
int freePortPair()
{
    // For example, 50000 is returned only if 50001 can be listened on as well. `next` closes at
    // the end of each pass, which frees that port for the server.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int port = TestSupport::freePort();
        QTcpServer next;
        if (port > 0 && port < 65534 && next.listen(QHostAddress::LocalHost, quint16(port + 1)))
            return port;
    }
    // Zero means that no pair was found; the tests check for it before starting anything.
    return 0;
}

bool processExists(qint32 pid)
{
    // Signal 0 delivers nothing and only asks whether the process can be signalled. An ended child
    // that its parent has not yet reaped still counts as existing.
    return ::kill(pid, 0) == 0;
}

struct Runtime {
    // Every folder given to the supervisor lies below this one, so a Runtime has to outlive the
    // supervisor it makes.
    QTemporaryDir root;
    // Picked once, so the supervisor and the addresses the tests build use the same port.
    int port = freePortPair();

    std::unique_ptr<NativeServiceSupervisor> supervisor(const QByteArray &entry)
    {
        buildRuntime(root.filePath(u"resources"_qs), entry);
        return NativeServiceBootstrap::makeSupervisor(
            QUrl::fromLocalFile(root.filePath(u"resources"_qs)),
            QUrl::fromLocalFile(root.filePath(u"support"_qs)), port,
            {{u"HOME"_qs, root.filePath(u"home"_qs)}, {u"XDG_STATE_HOME"_qs, root.filePath(u"state"_qs)}},
            std::make_shared<SystemNativeServiceProcessFactory>(),
            std::make_shared<NetworkNativeServiceHealthProbe>());
    }
};

TEST(NativeServiceEndToEnd, theSupervisorRunsThePackagedServerAndStopsIt)
{
    TARSEL_REQUIRE_LOCAL_SERVER();
    Runtime runtime;
    ASSERT_GT(runtime.port, 0);
    // `import` takes a file URL, and the encoding turns a space in the path into %20. The server
    // is loaded from its own folder, so its relative imports resolve there.
    const QByteArray entry =
        "import(" + QByteArray("'") + QUrl::fromLocalFile(LocalServerProcess::entry()).toEncoded() + "');\n";
    auto supervisor = runtime.supervisor(entry);
    EXPECT_EQ(supervisor->state(), NativeServiceState::stopped());

    runTask(supervisor->start(), std::chrono::seconds(30));
    // A copy, so the pid is still at hand after `stop` has changed the supervisor's state.
    const NativeServiceState ready = supervisor->state();
    ASSERT_TRUE(ready.is(NativeServiceState::Kind::ready));
    ASSERT_TRUE(supervisor->ownedChild());
    EXPECT_EQ(ready.pid, supervisor->ownedChild()->processIdentifier())
        << "the server proved it is the child";
    EXPECT_EQ(ready.url, QUrl(u"http://127.0.0.1:%1/api/health"_qs.arg(runtime.port)));
    EXPECT_TRUE(processExists(ready.pid));
    EXPECT_TRUE(QFileInfo::exists(
        runtime.root.filePath(u"support/Tarsel/com.tarsel.app.native/server-data/server.sqlite"_qs)))
        << "the server keeps its data in the support folder";

    // An account can be made on it.
    const ZerezuvAccount account =
        runTask(SignInClient::signIn(u"http://127.0.0.1:%1"_qs.arg(runtime.port), u"packaged@example.test"_qs,
                                     u"correct horse battery"_qs, SignInClient::SignInMode::signUp));
    EXPECT_FALSE(account.cookieValue.isEmpty());

    runTask(supervisor->stop(), std::chrono::seconds(10));
    EXPECT_EQ(supervisor->state(), NativeServiceState::stopped());
    // The stopped state is the supervisor's own word; this asks the system whether the process is
    // gone.
    EXPECT_TRUE(waitUntil([&] { return !processExists(ready.pid); }, std::chrono::seconds(5)));
}

TEST(NativeServiceEndToEnd, aServerAnswering503FailsTheStartAndIsStopped)
{
    TARSEL_REQUIRE_LOCAL_SERVER();
    Runtime runtime;
    ASSERT_GT(runtime.port, 0);
    // The port is read from ZUV_PORT, so this server can be reached only if the supervisor passes
    // the port on. Environment values are text, hence `Number`.
    auto supervisor = runtime.supervisor(
        "require('http').createServer((req, res) => { res.statusCode = 503; res.end('{}'); })"
        ".listen(Number(process.env.ZUV_PORT), '127.0.0.1');\n");
    qint32 pid = 0;
    try {
        // The start is not waited for at once, because the child's pid can be read only while the
        // supervisor owns it; after the failure `ownedChild` is empty.
        auto starting = supervisor->start();
        waitUntil([&] {
            if (supervisor->ownedChild())
                pid = supervisor->ownedChild()->processIdentifier();
            return pid != 0;
        });
        runTask(std::move(starting), std::chrono::seconds(30));
        FAIL() << "the start succeeded";
    } catch (const NativeServiceFailure &failure) {
        EXPECT_EQ(failure, NativeServiceFailure::unexpectedHTTPStatus(503));
    }
    // The same failure is expected twice: thrown to the caller and kept in the state.
    EXPECT_EQ(supervisor->state(),
              NativeServiceState::failed(NativeServiceFailure::unexpectedHTTPStatus(503)));
    EXPECT_FALSE(supervisor->ownedChild());
    // With pid 0, `kill` would address the test's own process group and succeed, so the wait below
    // could never pass.
    ASSERT_NE(pid, 0);
    EXPECT_TRUE(waitUntil([&] { return !processExists(pid); }, std::chrono::seconds(5)));
}

} // namespace
