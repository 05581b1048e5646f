#include "support/MemoryKeychain.h"
#include "support/TaskRunner.h"

#include "TarselMacCore/Accounts/ProviderSecretStore.h"
#include "TarselMacCore/LocalServices/LocalServerGate.h"
#include "TarselMacCore/LocalServices/LocalServices.h"
#include "TarselMacCore/Transport/TarselTransportError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

// The local server's life as the application sees it, against stand-in servers on free ports: exits at
// every point of the start, a data migration that outlasts the ordinary wait, an unexpected death and its
// one restart, and a port that another program holds.

namespace {

using namespace TarselMacCore;
using TestSupport::runTask;
using TestSupport::waitUntil;
using Kind = LocalServicePhase::Kind;

// A stand-in server whose behaviour the environment picks:
//   FAIL_AT_ONCE    says why it cannot start and exits 1 before anything could answer;
//   FAIL_AFTER_MS   waits that long without listening, then says why and exits 1;
//   MIGRATE_MS      reports migration progress every 100 ms for that long before it listens;
//   STALL_MS        reports one progress line, then nothing for that long before it listens;
//   DIE_AFTER_MS    listens, then ends with status 3 that long later;
//   DIE_ONCE_FILE   with DIE_AFTER_MS: only the run that finds no such file dies (and creates it).
constexpr auto serverScript = R"JS(
const http = require('http');
const fs = require('fs');
const env = process.env;
process.on('SIGTERM', () => { console.log('TERM'); process.exit(0); });
function listen() {
  http.createServer((req, res) => {
    res.setHeader('content-type', 'application/json');
    res.end(JSON.stringify({ app: 'tarsel', pid: process.pid, static: true }));
  }).listen(Number(env.ZUV_PORT), '127.0.0.1', () => {
    console.log('listening');
    if (env.DIE_AFTER_MS) {
      const once = env.DIE_ONCE_FILE;
      if (once && fs.existsSync(once)) return;
      if (once) fs.writeFileSync(once, 'died');
      setTimeout(() => process.exit(3), Number(env.DIE_AFTER_MS));
    }
  });
}
function fail(reason) {
  console.error('[server] could not start: ' + reason);
  process.exit(1);
}
if (env.FAIL_AT_ONCE) fail(env.FAIL_AT_ONCE);
else if (env.FAIL_AFTER_MS) setTimeout(() => fail('EROFS: read-only file system, open \'server.lock\''), Number(env.FAIL_AFTER_MS));
else if (env.MIGRATE_MS) {
  const started = Date.now();
  const total = Number(env.MIGRATE_MS);
  const tick = setInterval(() => {
    const fraction = Math.min(1, (Date.now() - started) / total);
    console.log('[migration] progress ' + fraction.toFixed(3));
    if (fraction >= 1) { clearInterval(tick); console.log('[migration] done'); listen(); }
  }, 100);
} else if (env.STALL_MS) {
  console.log('[migration] progress 0.100');
  setTimeout(listen, Number(env.STALL_MS));
} else listen();
)JS";

QCoro::Task<> countCall(std::shared_ptr<int> count)
{
    ++*count;
    co_return;
}

int freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

class LocalServerLifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty())
            GTEST_SKIP() << "no node";
        ASSERT_TRUE(folder.isValid());
        QFile script(folder.filePath(QStringLiteral("server.js")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(serverScript);
        port = freePort();
    }

    std::unique_ptr<LocalServices> services(QMap<QString, QString> environment = {},
                                            int readinessAttempts = 100)
    {
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        LocalServiceLayout layout;
        layout.node = node;
        layout.serverEntry = folder.filePath(QStringLiteral("server.js"));
        layout.staticDir = folder.filePath(QStringLiteral("dist"));
        layout.userData = folder.filePath(QStringLiteral("user-data"));
        layout.dataRoot = folder.filePath(QStringLiteral("data"));
        LocalServices::Options options;
        options.environment = environment;
        options.secrets =
            std::make_shared<ProviderSecretStore>(std::make_shared<SystemProviderSecretStorage>(keychain));
        options.ports = {port};
        options.readinessAttempts = readinessAttempts;
        options.readinessPause = std::chrono::milliseconds(100);
        options.restartDelay = std::chrono::milliseconds(300);
        auto made = std::make_unique<LocalServices>(
            layout, std::nullopt, [this](const QString &line) { log << line; }, options);
        QObject::connect(made.get(), &LocalServices::serverChanged, made.get(),
                         [this, raw = made.get()] { phases << raw->server(); });
        return made;
    }

    QString logText() const { return log.join(u'\n'); }

    QString node;
    QTemporaryDir folder;
    int port = 0;
    QStringList log;
    QList<LocalServicePhase> phases;
    std::shared_ptr<TestSupport::MemoryKeychain> keychain = std::make_shared<TestSupport::MemoryKeychain>();
};

// The process object of a server that ended is released as soon as it ended; nothing may touch it after
// that, whenever the end comes. Each case ends with the server's own sentence.
TEST_F(LocalServerLifecycle, aServerThatEndsAtAnyPointOfTheStartLeavesItsOwnSentence)
{
    const struct {
        const char *when;
        QMap<QString, QString> environment;
        QString sentence;
    } cases[] = {
        {"before anything could answer",
         {{u"FAIL_AT_ONCE"_qs, u"providers.json is not valid JSON"_qs}},
         u"The local server could not start: providers.json is not valid JSON"_qs},
        {"during the readiness wait",
         {{u"FAIL_AFTER_MS"_qs, u"450"_qs}},
         u"The local server could not start: EROFS: read-only file system, open 'server.lock'"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.when);
        log.clear();
        auto controller = services(c.environment);
        runTask(controller->startAtLaunch(), std::chrono::seconds(20));
        EXPECT_EQ(controller->server(), LocalServicePhase::failed(c.sentence)) << logText().toStdString();
        EXPECT_FALSE(controller->serverProcessId().has_value());
        EXPECT_TRUE(log.contains(QRegularExpression(u"^local server pid=\\d+ exited with status 1$"_qs)))
            << logText().toStdString();
        // The released process object is really gone before anything else happens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(runTask(controller->stopAll(), std::chrono::seconds(5)));
        EXPECT_EQ(controller->server(), LocalServicePhase::stopped());
    }
}

TEST_F(LocalServerLifecycle, aRunningServerThatDiesIsLoggedStartedAgainOnceAndThenLeftToTheUser)
{
    auto controller = services({{u"DIE_AFTER_MS"_qs, u"300"_qs}});
    runTask(controller->startAtLaunch(), std::chrono::seconds(20));
    ASSERT_EQ(controller->server(), LocalServicePhase::running(port)) << logText().toStdString();
    const qint64 first = *controller->serverProcessId();

    // It dies: the exit is logged with its status and the server comes back by itself after the back-off.
    ASSERT_TRUE(waitUntil([&] { return controller->server().is(Kind::starting); }, std::chrono::seconds(5)));
    EXPECT_EQ(controller->server().text,
              u"The local server stopped (exit 3). Tarsel is starting it again."_qs);
    EXPECT_TRUE(log.contains(u"local server pid=%1 exited with status 3"_qs.arg(first)));
    ASSERT_TRUE(waitUntil([&] { return controller->server().is(Kind::running); }, std::chrono::seconds(10)))
        << logText().toStdString();
    const qint64 second = *controller->serverProcessId();
    EXPECT_NE(second, first);

    // The second death within the quiet period is not restarted: the user gets the sentence and a restart.
    ASSERT_TRUE(waitUntil([&] { return controller->server().is(Kind::failed); }, std::chrono::seconds(5)));
    EXPECT_EQ(controller->server(), LocalServicePhase::failed(u"The local server stopped (exit 3)."_qs));
    QTest::qWait(600);
    EXPECT_TRUE(controller->server().is(Kind::failed)) << "no second restart by itself";

    runTask(controller->restartServer(), std::chrono::seconds(20));
    EXPECT_TRUE(controller->server().is(Kind::running)) << logText().toStdString();
    EXPECT_TRUE(runTask(controller->stopAll(), std::chrono::seconds(15)));
}

TEST_F(LocalServerLifecycle, aServerStoppedOnPurposeIsNotStartedAgain)
{
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        auto controller = services();
        runTask(controller->startAtLaunch(), std::chrono::seconds(20));
        ASSERT_EQ(controller->server(), LocalServicePhase::running(port)) << logText().toStdString();
        ::kill(pid_t(*controller->serverProcessId()), signal);
        ASSERT_TRUE(
            waitUntil([&] { return controller->server().is(Kind::failed); }, std::chrono::seconds(5)));
        QTest::qWait(600);
        EXPECT_TRUE(controller->server().is(Kind::failed)) << controller->server().text.toStdString();
        EXPECT_TRUE(runTask(controller->stopAll(), std::chrono::seconds(5)));
    }
}

TEST_F(LocalServerLifecycle, aRestartStopsTheRunningServerAndStartsANewOne)
{
    auto controller = services();
    runTask(controller->startAtLaunch(), std::chrono::seconds(20));
    ASSERT_EQ(controller->server(), LocalServicePhase::running(port));
    const qint64 first = *controller->serverProcessId();
    runTask(controller->restartServer(), std::chrono::seconds(20));
    ASSERT_EQ(controller->server(), LocalServicePhase::running(port)) << logText().toStdString();
    EXPECT_NE(*controller->serverProcessId(), first);
    EXPECT_EQ(::kill(pid_t(first), 0), -1) << "the first server is gone";
    EXPECT_FALSE(phases.contains(LocalServicePhase::failed(u"The local server stopped (exit 0)."_qs)))
        << "a restart's own stop is not an unexpected end";
    EXPECT_TRUE(runTask(controller->stopAll(), std::chrono::seconds(15)));
}

TEST_F(LocalServerLifecycle, theWaitFollowsAMigrationThatOutlastsTheOrdinaryLimit)
{
    // The ordinary limit is 20 polls 100 ms apart (Node's own start counts against it too); the migration
    // takes more than twice as long.
    auto controller = services({{u"MIGRATE_MS"_qs, u"5000"_qs}}, 20);
    runTask(controller->startAtLaunch(), std::chrono::seconds(20));
    ASSERT_EQ(controller->server(), LocalServicePhase::running(port)) << logText().toStdString();
    QList<double> fractions;
    for (const LocalServicePhase &phase : phases) {
        if (phase.is(Kind::migrating))
            fractions << phase.progress;
    }
    ASSERT_GE(fractions.size(), 10) << logText().toStdString();
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_GT(fractions.last(), 0.8);
    EXPECT_TRUE(runTask(controller->stopAll(), std::chrono::seconds(15)));

    // Progress that stands still gets the ordinary limit: the start gives up and stops the server.
    phases.clear();
    auto stalled = services({{u"STALL_MS"_qs, u"8000"_qs}}, 20);
    runTask(stalled->startAtLaunch(), std::chrono::seconds(20));
    EXPECT_TRUE(phases.contains(LocalServicePhase::migrating(0.1)));
    EXPECT_EQ(stalled->server(),
              LocalServicePhase::failed(u"The local server did not start on ports %1."_qs.arg(port)));
    EXPECT_TRUE(log.contains(u"[server] TERM"_qs));
}

TEST_F(LocalServerLifecycle, aPortHeldByAnotherProgramIsNeverTakenForOurs)
{
    // Another program answers on the port; its answer is not a Tarsel server's.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, quint16(port)));
    QObject::connect(&other, &QTcpServer::newConnection, &other, [&other] {
        QTcpSocket *socket = other.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 15\r\n"
                          "Connection: close\r\n\r\n{\"app\":\"other\"}");
            socket->disconnectFromHost();
        });
    });
    auto controller = services();
    runTask(controller->startAtLaunch(), std::chrono::seconds(20));
    const QString sentence =
        u"Another program is using port %1, so Tarsel cannot start its local server there. "
        "Quit that program, then try again."_qs.arg(port);
    EXPECT_EQ(controller->server(), LocalServicePhase::failed(sentence));
    ASSERT_TRUE(controller->portHolder().has_value());
    EXPECT_FALSE(controller->portHolder()->isTarsel());
    EXPECT_FALSE(log.join(u'\n').contains(u"spawned"_qs)) << "nothing was started against it";

    // The sign-in does not speak to it: the address names our port, so the gate answers instead.
    const LocalServerGate gate(controller.get());
    const QString origin = u"http://127.0.0.1:%1"_qs.arg(port);
    EXPECT_EQ(gate.refusal(origin), sentence);
    EXPECT_EQ(gate.refusal(u" localhost:%1 "_qs.arg(port)), sentence);
    EXPECT_EQ(gate.refusal(u"http://127.0.0.1:%1"_qs.arg(port + 1)), std::nullopt);
    EXPECT_EQ(gate.refusal(u"https://tarsel.example"_qs), std::nullopt);
    const auto spoken = std::make_shared<int>(0);
    const LocalServerGate::RequestCode request = [spoken](QString, QString) { return countCall(spoken); };
    try {
        runTask(gate.guard(request)(origin, u"a@b.example"_qs));
        ADD_FAILURE() << "the code request went through";
    } catch (const TarselTransportError &error) {
        EXPECT_EQ(error.message(), sentence);
    }
    EXPECT_EQ(*spoken, 0);

    // Once the port is free, "Try again" starts our own server and the gate lets the sign-in through.
    other.close();
    runTask(controller->restartServer(), std::chrono::seconds(20));
    ASSERT_EQ(controller->server(), LocalServicePhase::running(port)) << logText().toStdString();
    EXPECT_EQ(gate.refusal(origin), std::nullopt);
    runTask(gate.guard(request)(origin, u"a@b.example"_qs));
    EXPECT_EQ(*spoken, 1);
    EXPECT_TRUE(runTask(controller->stopAll(), std::chrono::seconds(15)));
}

} // namespace
