#include "support/FreePorts.h"
#include "support/MemoryKeychain.h"
#include "support/TaskRunner.h"

#include "Platform/Preferences.h"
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

#include "support/RequiredTools.h"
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
//   TERM_LOG        each SIGTERM appends a line to that file; the exit follows 300 ms later;
//   NOT_STATIC      answers "static": false.
// Like the real server it reports its data folder's fingerprint and refuses a data folder that holds a
// "LOCKED" file (another copy's lock), and says "a", an empty line, "b" and a line that is not UTF-8.
constexpr auto serverScript = R"JS(
const http = require('http');
const fs = require('fs');
const crypto = require('crypto');
const env = process.env;
if (env.TERM_LOG) process.on('SIGTERM', () => {
  fs.appendFileSync(env.TERM_LOG, 'TERM\n');
  setTimeout(() => process.exit(0), 300);
});
else process.on('SIGTERM', () => { console.log('TERM'); process.exit(0); });
const dataDir = env.ZUV_DATA_DIR;
if (fs.existsSync(dataDir + '/LOCKED')) {
  console.error('[server] could not start: another Tarsel server is using this data folder');
  process.exit(1);
}
fs.mkdirSync(dataDir, { recursive: true });
const fingerprint = crypto.createHash('sha256').update(fs.realpathSync(dataDir)).digest('hex');
process.stdout.write('a\n\nb\n');
process.stdout.write(Buffer.from([0x62, 0xff, 0x0a]));
function listen() {
  http.createServer((req, res) => {
    res.setHeader('content-type', 'application/json');
    res.end(JSON.stringify({ app: 'tarsel', pid: process.pid, static: !env.NOT_STATIC,
                             dataRootFingerprint: fingerprint }));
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

class LocalServerLifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty()) {
            if (TestSupport::toolsMustBePresent())
                FAIL() << "no node";
            GTEST_SKIP() << "no node";
        }
        ASSERT_TRUE(folder.isValid());
        QFile script(folder.filePath(QStringLiteral("server.js")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(serverScript);
        const QList<quint16> free = TestSupport::freePorts(2);
        port = free[0];
        secondPort = free[1];
        preferences = std::make_shared<Platform::Preferences>(folder.filePath(u"preferences.json"_qs));
    }

    std::unique_ptr<LocalServices> services(QMap<QString, QString> environment = {},
                                            int readinessAttempts = 100, QList<int> ports = {})
    {
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        LocalServiceLayout layout;
        layout.node = node;
        layout.serverEntry = folder.filePath(QStringLiteral("server.js"));
        layout.staticDir = folder.filePath(QStringLiteral("dist"));
        layout.userData = folder.filePath(QStringLiteral("user-data"));
        layout.dataRoot = dataRoot.isEmpty() ? folder.filePath(QStringLiteral("data")) : dataRoot;
        LocalServices::Options options;
        options.preferences = preferences;
        options.environment = environment;
        options.secrets =
            std::make_shared<ProviderSecretStore>(std::make_shared<SystemProviderSecretStorage>(keychain));
        options.ports = ports.isEmpty() ? QList<int>{port} : ports;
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
    int spawns() const { return int(log.filter(QRegularExpression(u"^spawned server pid="_qs)).size()); }

    QString node;
    QTemporaryDir folder;
    int port = 0;
    // The server's next port, for the tests that give it two.
    int secondPort = 0;
    QString dataRoot;
    std::shared_ptr<Platform::Preferences> preferences;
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
    // Asserts that no restart follows: a bounded wait gives a restart started by mistake time to show.
    QTest::qWait(600);
    EXPECT_TRUE(controller->server().is(Kind::failed)) << "no second restart by itself";

    runTask(controller->restartServer(), std::chrono::seconds(20));
    EXPECT_TRUE(controller->server().is(Kind::running)) << logText().toStdString();
    EXPECT_TRUE(runTask(controller->stopAll(), std::chrono::seconds(15)));
}

TEST_F(LocalServerLifecycle, aServerStoppedOnPurposeIsNotStartedAgain)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        auto controller = services();
        runTask(controller->startAtLaunch(), std::chrono::seconds(20));
        ASSERT_EQ(controller->server(), LocalServicePhase::running(port)) << logText().toStdString();
        ::kill(pid_t(*controller->serverProcessId()), signal);
        ASSERT_TRUE(
            waitUntil([&] { return controller->server().is(Kind::failed); }, std::chrono::seconds(5)));
        // Asserts that no restart follows: a bounded wait gives a restart started by mistake time to show.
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

// A program that answers on the first port, but not as a Tarsel server, is passed over: the start moves to
// the next port, and the sign-in never speaks to that program.
TEST_F(LocalServerLifecycle, aPortHeldByAnotherProgramIsNeverTakenForOurs)
{
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, quint16(port)));
    QObject::connect(&other, &QTcpServer::newConnection, &other, [&other] {
        QTcpSocket *socket = other.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                          "Connection: close\r\n\r\n{}");
            socket->disconnectFromHost();
        });
    });
    const int second = secondPort;
    auto controller = services({}, 100, {port, second});
    const QString origin = u"http://127.0.0.1:%1"_qs.arg(port);
    const auto spoken = std::make_shared<int>(0);
    const LocalServerGate::RequestCode request = [spoken](QString, QString) { return countCall(spoken); };
    const LocalServerGate gate(controller.get());

    // Before the start at launch has begun the port is already our server's: the first window's sign-in
    // form does not speak to whatever answers there.
    const QString starting = u"The local server is still starting. Try again in a moment."_qs;
    EXPECT_EQ(gate.refusal(origin), starting);
    try {
        runTask(gate.guard(request)(origin, u"a@b.example"_qs));
        ADD_FAILURE() << "the code request went through before the start";
    } catch (const TarselTransportError &error) {
        EXPECT_EQ(error.message(), starting);
    }
    EXPECT_EQ(*spoken, 0);

    runTask(controller->startAtLaunch(), std::chrono::seconds(30));
    ASSERT_EQ(controller->server(), LocalServicePhase::running(second)) << logText().toStdString();
    EXPECT_EQ(controller->otherProgramPorts(), QList<int>{port});
    EXPECT_EQ(spawns(), 2) << "the server spawned for the held port could not use it and was stopped";

    // The sign-in does not speak to it: the address names our port, so the gate answers instead.
    const QString sentence =
        u"Another program is using port %1, so Tarsel started its local server on port %2. "
        "Sign in at http://127.0.0.1:%2 instead."_qs.arg(port)
            .arg(second);
    EXPECT_EQ(gate.refusal(origin), sentence);
    EXPECT_EQ(gate.refusal(u" localhost:%1 "_qs.arg(port)), sentence);
    EXPECT_EQ(gate.refusal(u"http://127.0.0.1:%1"_qs.arg(second)), std::nullopt);
    EXPECT_EQ(gate.refusal(u"https://tarsel.example"_qs), std::nullopt);
    try {
        runTask(gate.guard(request)(origin, u"a@b.example"_qs));
        ADD_FAILURE() << "the code request went through";
    } catch (const TarselTransportError &error) {
        EXPECT_EQ(error.message(), sentence);
    }
    EXPECT_EQ(*spoken, 0);
    runTask(gate.guard(request)(u"http://127.0.0.1:%1"_qs.arg(second), u"a@b.example"_qs));
    EXPECT_EQ(*spoken, 1);

    // Once the port is free, "Restart" starts our own server on the first port again.
    other.close();
    runTask(controller->restartServer(), std::chrono::seconds(20));
    ASSERT_EQ(controller->server(), LocalServicePhase::running(port)) << logText().toStdString();
    EXPECT_EQ(gate.refusal(origin), std::nullopt);
    EXPECT_TRUE(runTask(controller->stopAll(), std::chrono::seconds(15)));
}

// Another Tarsel server (another user's, or another data folder's) holds the first port: ours runs on the
// next, and the sign-in at the first port's address is sent to ours instead of being offered nothing.
TEST_F(LocalServerLifecycle, theSignInFollowsOurServerPastAPortHeldByAnotherTarsel)
{
    dataRoot = folder.filePath(u"someone-else"_qs);
    auto someoneElse = services();
    runTask(someoneElse->startAtLaunch(), std::chrono::seconds(20));
    ASSERT_EQ(someoneElse->server(), LocalServicePhase::running(port)) << logText().toStdString();

    dataRoot.clear();
    const int second = secondPort;
    auto ours = services({}, 100, {port, second});
    runTask(ours->startAtLaunch(), std::chrono::seconds(30));
    ASSERT_EQ(ours->server(), LocalServicePhase::running(second)) << logText().toStdString();
    EXPECT_TRUE(ours->otherProgramPorts().isEmpty()) << "the holder is a Tarsel server";

    const LocalServerGate gate(ours.get());
    const QString own = u"http://127.0.0.1:%1"_qs.arg(second);
    EXPECT_EQ(gate.ownServerInstead(u"http://127.0.0.1:%1"_qs.arg(port)), own);
    EXPECT_EQ(gate.ownServerInstead(u" localhost:%1 "_qs.arg(port)), own);
    EXPECT_EQ(gate.ownServerInstead(own), std::nullopt);
    EXPECT_EQ(gate.ownServerInstead(u"https://tarsel.example"_qs), std::nullopt);
    EXPECT_EQ(gate.ownServerInstead(u"http://127.0.0.1:%1"_qs.arg(TestSupport::freePort())), std::nullopt)
        << "not one of our ports";
    EXPECT_EQ(gate.refusal(own), std::nullopt);

    EXPECT_TRUE(runTask(ours->stopAll(), std::chrono::seconds(15)));
    EXPECT_EQ(gate.ownServerInstead(u"http://127.0.0.1:%1"_qs.arg(port)), std::nullopt) << "ours is stopped";
    EXPECT_TRUE(runTask(someoneElse->stopAll(), std::chrono::seconds(15)));
}

// Two windows start the server once; a second copy of the application on the same data folder finds it,
// names its port and pid, and spawns nothing.
TEST_F(LocalServerLifecycle, oneServerPerDataFolder)
{
    const int second = secondPort;
    auto first = services({}, 100, {port, second});
    auto firstLaunch = first->startAtLaunch();
    auto secondWindow = first->startAtLaunch();
    runTask(std::move(secondWindow), std::chrono::seconds(1));
    EXPECT_TRUE(first->server().isBusy()) << "the second window's call returns at once";
    runTask(std::move(firstLaunch), std::chrono::seconds(20));
    ASSERT_EQ(first->server(), LocalServicePhase::running(port)) << logText().toStdString();
    EXPECT_EQ(spawns(), 1);
    const qint64 pid = *first->serverProcessId();

    log.clear();
    auto copy = services({}, 100, {port, second});
    runTask(copy->startAtLaunch(), std::chrono::seconds(20));
    EXPECT_EQ(copy->server(),
              LocalServicePhase::failed(
                  u"Another Tarsel server is already using this data folder (port %1, pid %2). "
                  "Quit the other Tarsel app, then try again."_qs.arg(port)
                      .arg(pid)));
    EXPECT_EQ(spawns(), 0) << logText().toStdString();
    EXPECT_TRUE(runTask(first->stopAll(), std::chrono::seconds(15)));
}

TEST_F(LocalServerLifecycle, aKilledServerSaysSoAndIsStartedAgainOnce)
{
    auto controller = services();
    runTask(controller->startAtLaunch(), std::chrono::seconds(20));
    ASSERT_EQ(controller->server(), LocalServicePhase::running(port));
    phases.clear();
    ::kill(pid_t(*controller->serverProcessId()), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return !phases.isEmpty() && controller->server().is(Kind::running); },
                          std::chrono::seconds(10)))
        << logText().toStdString();
    ASSERT_GE(phases.size(), 2);
    EXPECT_EQ(phases.at(0), LocalServicePhase::failed(u"The local server stopped (exit 9)."_qs));
    EXPECT_EQ(phases.at(1), LocalServicePhase::starting(
                                u"The local server stopped (exit 9). Tarsel is starting it again."_qs));
    EXPECT_TRUE(log.contains(QRegularExpression(u"^local server pid=\\d+ ended by signal 9$"_qs)));
    EXPECT_TRUE(runTask(controller->stopAll(), std::chrono::seconds(15)));
}

// Output lines are logged one by one with the label; empty lines and lines that are not UTF-8 are not.
TEST_F(LocalServerLifecycle, theServersOutputIsLoggedLineByLine)
{
    auto controller = services();
    runTask(controller->startAtLaunch(), std::chrono::seconds(20));
    ASSERT_EQ(controller->server(), LocalServicePhase::running(port));
    const qsizetype a = log.indexOf(u"[server] a"_qs);
    ASSERT_GE(a, 0) << logText().toStdString();
    EXPECT_EQ(log.value(a + 1), u"[server] b"_qs);
    EXPECT_FALSE(log.contains(u"[server] "_qs));
    EXPECT_FALSE(logText().contains(u"[server] b\uFFFD"_qs));
    EXPECT_TRUE(runTask(controller->stopAll(), std::chrono::seconds(15)));
}

TEST_F(LocalServerLifecycle, aServerThatAnswersNotStaticIsNotReady)
{
    auto controller = services({{u"NOT_STATIC"_qs, u"1"_qs}});
    runTask(controller->startAtLaunch(), std::chrono::seconds(20));
    EXPECT_EQ(controller->server(),
              LocalServicePhase::failed(u"The local server did not start on ports %1."_qs.arg(port)));
    EXPECT_TRUE(log.contains(u"[server] TERM"_qs)) << "it was stopped at the first answer";
}

// A stop asked for twice at once (a restart and a quit) signals the child once; a quit during a start ends
// that start without publishing anything of it.
TEST_F(LocalServerLifecycle, overlappingStopsShareOneSignal)
{
    const QString terms = folder.filePath(u"terms.log"_qs);
    auto controller = services({{u"TERM_LOG"_qs, terms}});
    runTask(controller->startAtLaunch(), std::chrono::seconds(20));
    ASSERT_EQ(controller->server(), LocalServicePhase::running(port));
    auto restart = controller->restartServer();
    auto quit = controller->stopAll();
    EXPECT_TRUE(runTask(std::move(quit), std::chrono::seconds(15)));
    runTask(std::move(restart), std::chrono::seconds(15));
    QFile file(terms);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("TERM\n"));
    EXPECT_EQ(controller->server(), LocalServicePhase::stopped());
    EXPECT_FALSE(controller->serverProcessId().has_value());

    phases.clear();
    auto slow = services({{u"STALL_MS"_qs, u"3000"_qs}}, 100, {port, secondPort});
    auto start = slow->startAtLaunch();
    ASSERT_TRUE(waitUntil([&] { return slow->serverProcessId().has_value(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(runTask(slow->stopAll(), std::chrono::seconds(15)));
    runTask(std::move(start), std::chrono::seconds(15));
    EXPECT_EQ(slow->server(), LocalServicePhase::stopped());
    EXPECT_FALSE(phases.contains(LocalServicePhase::running(port)));
    EXPECT_EQ(spawns(), 2) << "the quit ended the start: no port after the first was tried";
}

// The server moves to another existing data folder and the choice is remembered; when another copy holds
// the new folder it goes back to the old one and the remembered choice stays as it was.
TEST_F(LocalServerLifecycle, aDataFolderSwitchAndItsRollback)
{
    const QString key = u"nativeDataRootPath"_qs;
    preferences->setString(key, u"/earlier/choice"_qs);
    auto controller = services();
    runTask(controller->startAtLaunch(), std::chrono::seconds(20));
    ASSERT_EQ(controller->server(), LocalServicePhase::running(port));

    const QString locked = folder.filePath(u"locked-data"_qs);
    QDir().mkpath(locked);
    QFile(locked + u"/LOCKED"_qs).open(QIODevice::WriteOnly);
    const qint64 before = *controller->serverProcessId();
    try {
        runTask(controller->switchToExistingDataRoot(locked, false), std::chrono::seconds(30));
        ADD_FAILURE() << "the switch to a locked folder succeeded";
    } catch (const LocalServiceEnvironmentError &error) {
        EXPECT_EQ(error.description(),
                  u"Tarsel could not start with the selected data folder, so it restored the previous folder "
                  "setting. Quit any other Tarsel app using that folder and try again."_qs);
    }
    EXPECT_EQ(controller->server(), LocalServicePhase::running(port)) << logText().toStdString();
    EXPECT_NE(*controller->serverProcessId(), before);
    EXPECT_EQ(controller->dataRootPath(), folder.filePath(u"data"_qs));
    EXPECT_EQ(preferences->stringValue(key), u"/earlier/choice"_qs);

    const QString chosen = folder.filePath(u"chosen-data"_qs);
    QDir().mkpath(chosen);
    runTask(controller->switchToExistingDataRoot(chosen, false), std::chrono::seconds(30));
    EXPECT_EQ(controller->server(), LocalServicePhase::running(port));
    EXPECT_EQ(controller->dataRootPath(), chosen);
    EXPECT_EQ(preferences->stringValue(key), chosen);
    EXPECT_TRUE(log.contains(u"moving the local server to "_qs + chosen));

    // The same folder again only remembers it; a file is not a data folder.
    const qint64 running = *controller->serverProcessId();
    preferences->remove(key);
    runTask(controller->switchToExistingDataRoot(chosen + u"/"_qs, false), std::chrono::seconds(5));
    EXPECT_EQ(*controller->serverProcessId(), running);
    EXPECT_EQ(preferences->stringValue(key), chosen);
    try {
        runTask(controller->switchToExistingDataRoot(locked + u"/LOCKED"_qs, false), std::chrono::seconds(5));
        ADD_FAILURE() << "a file was taken for a folder";
    } catch (const LocalServiceEnvironmentError &error) {
        EXPECT_EQ(error.kind(), LocalServiceEnvironmentError::Kind::invalidDataRoot);
    }
    EXPECT_TRUE(runTask(controller->stopAll(), std::chrono::seconds(15)));
}

} // namespace
