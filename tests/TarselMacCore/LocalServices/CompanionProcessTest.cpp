/*
 * Runs LocalServices with real Node processes: a small fake server and a fake companion, written
 * to a temporary folder as scripts. The scripts leave files in a record folder (environment,
 * standard input, requests, terminations), and the tests compare these with the phases and errors
 * the controller publishes. Settings in the fixture are copied into the controller's options by
 * services(), so a test changes them first. Environment variables starting with FAKE_ choose how
 * the scripts misbehave. Tests end by stopping the children, because those are real processes that
 * would outlive the controller.
 */
#include "support/FreePorts.h"
#include "support/MemoryKeychain.h"
#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include "Platform/PlatformWords.h"
#include "Platform/SleepInhibitor.h"
#include "TarselMacCore/Accounts/NativeMigrationPayload.h"
#include "TarselMacCore/Accounts/ProviderSecretStore.h"
#include "TarselMacCore/Companion/CompanionPairingProofTransport.h"
#include "TarselMacCore/LocalServices/CompanionPreferences.h"
#include "TarselMacCore/LocalServices/LocalServices.h"
#include "TarselMacCore/LocalServices/LocalServicesOutcome.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "support/RequiredTools.h"
#include <cerrno>
#include <csignal>

namespace {

using namespace TarselMacCore;
using TestSupport::runTask;
using TestSupport::waitUntil;
using namespace std::chrono_literals;

// The local server as far as the companion needs it: it answers its health check and notes its pid. Like
// the real one it will not start in a data folder that another copy holds (a "LOCKED" file there).
constexpr auto serverScript = R"JS(
const http = require('http'), fs = require('fs');
if (fs.existsSync(process.env.ZUV_DATA_DIR + '/LOCKED')) process.exit(1);
if (process.env.FAKE_SERVER_IGNORE_TERM) process.on('SIGTERM', () => console.log('ignored TERM'));
else process.on('SIGTERM', () => process.exit(0));
fs.writeFileSync(process.env.FAKE_RECORD + '/server.pid', String(process.pid));
http.createServer((req, res) => {
  res.setHeader('content-type', 'application/json');
  res.end(JSON.stringify({ app: 'tarsel', pid: process.pid, static: true }));
}).listen(Number(process.env.ZUV_PORT), '127.0.0.1');
)JS";

// A companion that records what it was given (environment, standard input, requests, its termination) in
// FAKE_RECORD and serves the control API behind the token. FAKE_MODE: "serve" (default), "silent" (never
// listens), "exit" (ends at once). FAKE_ON_TAKEN=stay keeps it running when the control port is taken;
// FAKE_COMPANION_IGNORE_TERM keeps it running after SIGTERM (the termination is still recorded).
constexpr auto companionScript = R"JS(
const http = require('http'), fs = require('fs');
const record = process.env.FAKE_RECORD;
const mode = process.env.FAKE_MODE || 'serve';
const keys = ['ZUV_PORT', 'ZUV_COMPANION_PORT', 'ZUV_CONTROL_PORT', 'ZUV_COMPANION_DIR', 'ZUV_CONTROL_TOKEN',
  'TARSEL_COMPANION_UPSTREAM'];
const env = {};
for (const k of keys) if (k in process.env) env[k] = process.env[k];
const stdinKind = fs.fstatSync(0).isCharacterDevice() ? 'device' : 'pipe';
const chunks = [];
process.stdin.on('data', (d) => chunks.push(d));
process.stdin.on('end', () => {
  // Written aside and renamed, so that the test never reads half a record.
  fs.writeFileSync(`${record}/spawn-${process.pid}.json.part`,
    JSON.stringify({ env, stdinKind, stdin: Buffer.concat(chunks).toString('utf8') }));
  fs.renameSync(`${record}/spawn-${process.pid}.json.part`, `${record}/spawn-${process.pid}.json`);
  fs.appendFileSync(`${record}/spawns.log`, `${process.pid}\n`);
});
process.on('SIGTERM', () => {
  let serverAlive = false;
  try { process.kill(Number(fs.readFileSync(record + '/server.pid', 'utf8')), 0); serverAlive = true; } catch {}
  fs.writeFileSync(`${record}/term-${process.pid}.json`, JSON.stringify({ serverAlive }));
  if (!process.env.FAKE_COMPANION_IGNORE_TERM) process.exit(0);
});
if (mode === 'exit') process.exit(3);
setInterval(() => {}, 1000);
if (mode === 'serve') {
  let pairing;
  let deviceStatus = 200;
  const state = (full) => {
    if (!full) return { pid: process.pid, port: 8810, devices: [] };
    const s = { pid: process.pid, port: 8810, addresses: ['127.0.0.1'],
      devices: JSON.parse(process.env.FAKE_DEVICES || '[]') };
    if (!process.env.FAKE_NO_FINGERPRINT) s.tlsFingerprint = 'a'.repeat(64);
    if (pairing) s.pairing = pairing;
    return s;
  };
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      const ok = req.headers.authorization === 'Bearer ' + process.env.ZUV_CONTROL_TOKEN;
      fs.appendFileSync(`${record}/requests.log`, `${req.method} ${req.url} ${ok ? 'token' : 'none'} ${body}\n`);
      const send = (status, value) => { res.statusCode = status; res.setHeader('content-type', 'application/json'); res.end(JSON.stringify(value)); };
      // With a "hold-state" file the status is read now and answered once "release-state" appears.
      if (req.method === 'GET' && req.url === '/state' && fs.existsSync(record + '/hold-state')) {
        fs.unlinkSync(record + '/hold-state');
        const snapshot = state(ok);
        fs.appendFileSync(`${record}/held.log`, 'held\n');
        const wait = setInterval(() => {
          if (fs.existsSync(record + '/release-state')) { clearInterval(wait); send(200, snapshot); }
        }, 20);
        return;
      }
      if (req.method === 'GET' && req.url === '/state') return send(200, state(ok));
      if (!ok) return send(401, { error: 'token' });
      if (req.url === '/pairing' && req.method === 'POST') {
        const b = JSON.parse(body);
        pairing = { code: 'ABCD-EFGH', token: 'zuv_pair_' + 'x'.repeat(43), expiresAt: Date.now() + 120000,
          access: b.access, hostId: 'a'.repeat(64), challengeId: b.challengeId, hostProof: b.hostProof };
        return send(200, { ok: true });
      }
      if (req.url === '/pairing' && req.method === 'DELETE') { pairing = undefined; return send(200, { ok: true }); }
      // The test replaces the status file whole (written aside, then renamed); only a complete status
      // counts, anything else keeps the last one read.
      try {
        const text = fs.readFileSync(record + '/device-status', 'utf8');
        if (/^[1-5][0-9][0-9]$/.test(text)) deviceStatus = Number(text);
      } catch {}
      return send(deviceStatus, {});
    });
  });
  server.on('error', () => { if (process.env.FAKE_ON_TAKEN !== 'stay') process.exit(1); });
  server.listen(Number(process.env.ZUV_CONTROL_PORT), '127.0.0.1');
}
)JS";

// Host proofs handed out by the test: at once, after the test releases them, or refused.
class TestProofs final : public CompanionPairingProofTransport {
public:
    enum class Mode { immediate, held, refused };
    explicit TestProofs(Mode mode)
        : m_mode(mode)
    {
    }
    QCoro::Task<QString> issueCompanionPairingHostProof(QString hostId, QString challengeId,
                                                        QString access) const override
    {
        // Passes copies of the shared pointers to a static coroutine, so that a proof still
        // waiting does not depend on this object. The three parts are joined by spaces, and the
        // pairing test splits them again.
        return issueIn(m_mode, release, calls, hostId + u' ' + challengeId + u' ' + access);
    }
    // Finished by the test to let a held proof continue; shared so that the waiting coroutine
    // keeps it alive.
    std::shared_ptr<LocalServicesOutcome> release = std::make_shared<LocalServicesOutcome>();
    // Behind a pointer because the overridden method is const and yet has to note each call.
    std::shared_ptr<QStringList> calls = std::make_shared<QStringList>();

private:
    static QCoro::Task<QString> issueIn(Mode mode, std::shared_ptr<LocalServicesOutcome> release,
                                        std::shared_ptr<QStringList> calls, QString call)
    {
        *calls << call;
        // The call is already noted at this point, so a test can tell a proof that was asked for
        // from one that never was, even while it waits or after it is refused.
        if (mode == Mode::held)
            co_await release->result();
        if (mode == Mode::refused)
            throw std::runtime_error("refused");
        // 43 characters that the pairing test looks for unchanged in the request body.
        co_return QString(43, u'p');
    }
    Mode m_mode;
};

// Gives each test its own folder, ports, scripts and in-memory keychain. The controller's
// callbacks refer back to this object, so a controller has to be gone before the fixture is; as a
// local variable of the test it is.
class CompanionProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        node = QStandardPaths::findExecutable(u"node"_qs);
        if (node.isEmpty()) {
            // Where the tools are required a missing node is a failure; elsewhere the tests are
            // skipped, since none of them can start a script.
            if (TestSupport::toolsMustBePresent())
                FAIL() << "no node";
            GTEST_SKIP() << "no node";
        }
        ASSERT_TRUE(folder.isValid());
        for (const auto &[name, text] :
             {std::pair{"server.js", serverScript}, {"companion.js", companionScript}}) {
            QFile script(folder.filePath(QLatin1String(name)));
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(text);
        }
        // Has to exist before a script starts: the fake server writes its pid there before it
        // listens.
        ASSERT_TRUE(QDir().mkpath(record()));
        const QList<quint16> free = TestSupport::freePorts(3);
        serverPort = free[0];
        controlPort = free[1];
        sparePort = free[2];
    }

    QString record() const { return folder.filePath(u"record"_qs); }
    QString preferencesPath() const { return folder.filePath(u"user-data/companion-settings.json"_qs); }

    // Names the folders without making them. Of these, user-data comes into being when preferences
    // are written.
    LocalServiceLayout layout() const
    {
        LocalServiceLayout layout;
        layout.node = node;
        layout.serverEntry = folder.filePath(u"server.js"_qs);
        layout.companionEntry = folder.filePath(u"companion.js"_qs);
        layout.staticDir = folder.filePath(u"dist"_qs);
        layout.userData = folder.filePath(u"user-data"_qs);
        layout.dataRoot = folder.filePath(u"data"_qs);
        layout.companionData = folder.filePath(u"companion"_qs);
        return layout;
    }

    // Builds a controller but starts nothing. The values inserted here replace any the caller gave
    // under the same names, so a test can add FAKE_ variables but not redirect the record folder.
    std::unique_ptr<LocalServices> services(QMap<QString, QString> environment = {})
    {
        environment.insert(u"PATH"_qs, qEnvironmentVariable("PATH"));
        environment.insert(u"FAKE_RECORD"_qs, record());
        // The application's own environment may name an upstream; only the followed account decides.
        environment.insert(u"TARSEL_COMPANION_UPSTREAM"_qs, u"https://inherited.example"_qs);
        LocalServices::Options options;
        options.environment = environment;
        options.secrets =
            std::make_shared<ProviderSecretStore>(std::make_shared<SystemProviderSecretStorage>(keychain));
        // The order counts: the server tries its ports from the front, which the restart test uses
        // to push it onto the second.
        options.ports = ports.isEmpty() ? QList<int>{serverPort} : ports;
        options.probePorts = options.ports;
        options.sendSignal = sendSignal;
        options.companionControlPort = controlPort;
        // With the pause of 100 ms below, the default 40 attempts allow at least four seconds for
        // Node to start.
        options.companionReadinessAttempts = readinessAttempts;
        options.companionReadinessPause = 100ms;
        // Short, so that repeated reads during an open invitation show up within the time a test
        // waits.
        options.companionPairingPollInterval = 100ms;
        options.keepAwake = keepAwake;
        // Reads the member at each pairing and not once here, so a test can put in another
        // TestProofs while the controller lives.
        options.pairingProofs = [this](const ZerezuvAccount &) { return proofs; };
        return std::make_unique<LocalServices>(
            layout(), std::nullopt, [this](const QString &line) { log << line; }, options);
    }

    void writePreferences(bool enabled, bool keepAwakeOn)
    {
        CompanionPreferences::writePrivate(CompanionPreferences{enabled, keepAwakeOn}.encode(),
                                           preferencesPath());
    }

    // What the companion with this pid was started with.
    QJsonObject spawnRecord(qint64 pid) const
    {
        QFile file(record() + u"/spawn-%1.json"_qs.arg(pid));
        // No file yet gives an empty object, which is what the tests poll for before they look
        // inside.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    QStringList lines(const QString &name) const
    {
        QFile file(record() + u'/' + name);
        // A log that was never created reads as no lines, so "nothing was sent" and "nothing was
        // started" can be checked directly.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    QStringList requests(const QString &prefix) const
    {
        // The prefix is a regular expression anchored to the line start, so a question mark in an
        // address must be escaped by the caller.
        return lines(u"requests.log"_qs).filter(QRegularExpression(u'^' + prefix));
    }

    // Starts the server and an enabled companion with keep-awake off, and hands over the
    // controller once both have settled. Changes to ports, signals or proof mode that concern the
    // start must come before this call.
    std::unique_ptr<LocalServices> running(QMap<QString, QString> environment = {})
    {
        writePreferences(true, false);
        auto controller = services(std::move(environment));
        runTask(controller->startAtLaunch(), 30s);
        // An expectation and not an assertion, because googletest's ASSERT macros need a function
        // that returns void. 8810 is the port the fake companion reports, not the one its control
        // API listens on.
        EXPECT_EQ(controller->companion(), LocalServicePhase::running(8810)) << log.join(u'\n').toStdString();
        return controller;
    }

    QString log_() const { return log.join(u'\n'); }

    // Whether the server was still there when the companion with this pid was asked to stop.
    std::optional<bool> serverAliveAtTermination(qint64 pid) const
    {
        QFile file(record() + u"/term-%1.json"_qs.arg(pid));
        // Nothing means the companion never recorded a SIGTERM, which is kept apart from false,
        // "asked to stop after the server had gone".
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QJsonDocument::fromJson(file.readAll()).object()[u"serverAlive"_qs].toBool();
    }

    QString node;
    QTemporaryDir folder;
    QStringList log;
    int serverPort = 0;
    int controlPort = 0;
    // For a test that gives the server a second port.
    int sparePort = 0;
    // The server's ports in order; empty means only serverPort.
    QList<int> ports;
    // Empty unless a test replaces it to make a signal fail.
    std::function<int(qint64, int)> sendSignal;
    // Times the 100 ms pause, this bounds how long a silent companion is waited for.
    int readinessAttempts = 40;
    std::shared_ptr<TestSupport::MemoryKeychain> keychain = std::make_shared<TestSupport::MemoryKeychain>();
    // No bus here: the lock is only asked for, which is what the rule decides.
    std::shared_ptr<Platform::SleepInhibitor> keepAwake =
        std::make_shared<Platform::SleepInhibitor>(QDBusConnection(u"none"_qs), nullptr);
    // Answers at once by default; tests that need a late or refused proof swap the object.
    std::shared_ptr<TestProofs> proofs = std::make_shared<TestProofs>(TestProofs::Mode::immediate);
};

TEST_F(CompanionProcess, startsAfterTheServerWithItsEnvironmentAndTokenAndIsReadyByPid)
{
    // Written before the controller is made, because the two wishes are checked before anything
    // starts.
    writePreferences(true, true);
    auto controller = services();
    EXPECT_TRUE(controller->companionWanted());
    EXPECT_TRUE(controller->keepAwake());
    runTask(controller->startAtLaunch(), 30s);
    ASSERT_EQ(controller->companion(), LocalServicePhase::running(8810)) << log_().toStdString();
    const qint64 pid = controller->companionProcessId().value_or(0);
    ASSERT_TRUE(controller->companionStatus());
    // The pid in the answer must be that of the process just started; an answer on the port alone
    // could come from some other companion.
    EXPECT_EQ(controller->companionStatus()->pid, pid);
    // The script leaves the fingerprint out of an answer to a request without the right token.
    EXPECT_TRUE(controller->companionStatus()->tlsFingerprint) << "the status was read with the token";
    EXPECT_TRUE(keepAwake->isWanted());

    // The record is written when standard input ends, which need not come before the control API
    // answers, so readiness does not prove that the file is there.
    ASSERT_TRUE(waitUntil([&] { return !spawnRecord(pid).isEmpty(); }));
    const QJsonObject spawned = spawnRecord(pid);
    const QJsonObject env = spawned[u"env"_qs].toObject();
    EXPECT_EQ(env[u"ZUV_PORT"_qs].toString(), QString::number(serverPort));
    EXPECT_EQ(env[u"ZUV_COMPANION_PORT"_qs].toString(), u"8810"_qs);
    EXPECT_EQ(env[u"ZUV_CONTROL_PORT"_qs].toString(), QString::number(controlPort));
    EXPECT_EQ(env[u"ZUV_COMPANION_DIR"_qs].toString(), layout().companionData);
    EXPECT_TRUE(QRegularExpression(u"\\A[0-9a-f]{64}\\z"_qs)
                    .match(env[u"ZUV_CONTROL_TOKEN"_qs].toString())
                    .hasMatch());
    EXPECT_FALSE(env.contains(u"TARSEL_COMPANION_UPSTREAM"_qs)) << "no account: no upstream";
    // With no account there is nothing to hand over, so standard input is the null device and not
    // a pipe.
    EXPECT_EQ(spawned[u"stdinKind"_qs].toString(), u"device"_qs);
    EXPECT_EQ(requests(u"GET /state none"_qs), QStringList{}) << "every control request carries the token";

    // An explicit stop also takes back the saved wish, while the keep-awake choice stays saved as
    // true although the lock itself is released.
    runTask(controller->stopCompanion(), 15s);
    EXPECT_EQ(controller->companion(), LocalServicePhase::stopped());
    EXPECT_FALSE(controller->companionStatus());
    EXPECT_FALSE(keepAwake->isWanted());
    EXPECT_EQ(CompanionPreferences::read(preferencesPath()), (CompanionPreferences{false, true}));
    // Signal 0 sends nothing and just asks whether the process exists. A child that ended but was
    // not yet waited for would still count, so -1 also shows that it was collected.
    EXPECT_EQ(::kill(pid_t(pid), 0), -1);
    runTask(controller->stopAll(), 15s);
}

TEST_F(CompanionProcess, carriedOverPreferencesAreSavedAndStartOrStopTheCompanion)
{
    // There is no preferences file yet, which reads as both switches off.
    auto controller = services();
    runTask(controller->startAtLaunch(), 30s);
    ASSERT_EQ(controller->companion(), LocalServicePhase::stopped()) << "not wanted: not started";
    runTask(controller->resumeCompanionIfWanted(), 15s);
    EXPECT_EQ(controller->companion(), LocalServicePhase::stopped()) << "still not wanted";

    // Unlike the resume call above, this both saves the values and acts on them: a true first
    // value starts the companion, a false one further down stops it.
    runTask(controller->applyMigratedCompanionPreferences({true, true}), 30s);
    ASSERT_EQ(controller->companion(), LocalServicePhase::running(8810)) << log_().toStdString();
    EXPECT_TRUE(controller->companionWanted());
    EXPECT_TRUE(keepAwake->isWanted());
    EXPECT_EQ(CompanionPreferences::read(preferencesPath()), (CompanionPreferences{true, true}));

    runTask(controller->applyMigratedCompanionPreferences({false, false}), 15s);
    EXPECT_EQ(controller->companion(), LocalServicePhase::stopped());
    EXPECT_FALSE(keepAwake->isWanted());
    EXPECT_EQ(CompanionPreferences::read(preferencesPath()), (CompanionPreferences{false, false}));
    runTask(controller->stopAll(), 15s);
}

// No server was started here. The wish is saved all the same, so a later launch can act on it, and
// the user is told what is missing.
TEST_F(CompanionProcess, switchedOnWithoutAServerItOnlyRemembersTheWish)
{
    auto controller = services();
    runTask(controller->setCompanionEnabled(true));
    EXPECT_EQ(controller->companionError(), u"Start the local server first."_qs);
    EXPECT_EQ(controller->companion(), LocalServicePhase::stopped());
    EXPECT_EQ(CompanionPreferences::read(preferencesPath()), (CompanionPreferences{true, false}));
    controller->setKeepAwake(true);
    // The saved choice and the held lock are separate: the choice is stored at once, the lock
    // needs a companion process.
    EXPECT_FALSE(keepAwake->isWanted()) << "no companion process: nothing held";
    EXPECT_EQ(CompanionPreferences::read(preferencesPath()), (CompanionPreferences{true, true}));
}

TEST_F(CompanionProcess, anotherCompanionOnTheControlPortIsNamedByItsPid)
{
    TestSupport::TestHttpServer foreign;
    // Takes the control port before our companion starts, so our own script cannot listen there
    // and the readiness check reaches this server.
    ASSERT_TRUE(foreign.listen(quint16(controlPort)));
    foreign.setHandler([](const TestSupport::RecordedRequest &) {
        return TestSupport::ScriptedReply::json(200, R"({"pid":12345,"port":8810,"devices":[]})");
    });
    const QString port = QString::number(controlPort);
    // Ours keeps running: it is stopped, and the user is told to quit the other one.
    {
        writePreferences(true, false);
        // With "stay" the script survives the failed listen. The answer's pid 12345 does not match
        // the child's, which is how the controller knows that it is talking to someone else.
        auto controller = services({{u"FAKE_ON_TAKEN"_qs, u"stay"_qs}});
        runTask(controller->startAtLaunch(), 30s);
        EXPECT_EQ(controller->companion(),
                  LocalServicePhase::failed(
                      u"Port "_qs + port +
                      u" is already used by another companion (pid 12345). Quit it and try again."_qs))
            << log_().toStdString();
        // Our own child must not be left running behind the error.
        EXPECT_FALSE(controller->companionProcessId());
        runTask(controller->stopAll(), 15s);
    }
    // Ours ended (the port was taken) before the other one's answer came.
    foreign.setHandler([](const TestSupport::RecordedRequest &) {
        auto reply = TestSupport::ScriptedReply::json(200, R"({"pid":12345,"port":8810,"devices":[]})");
        reply.headDelayMs = 2500; // long enough for even a slow Node to have ended by then
        return reply;
    });
    {
        // The preferences written in the first block still say enabled. This child ends by itself,
        // so the sentence names the other companion but does not ask the user to quit it.
        auto controller = services({{u"FAKE_MODE"_qs, u"exit"_qs}});
        runTask(controller->startAtLaunch(), 30s);
        EXPECT_EQ(controller->companion(),
                  LocalServicePhase::failed(u"Port "_qs + port +
                                            u" is already used by another companion (pid 12345)."_qs))
            << log_().toStdString();
        runTask(controller->stopAll(), 15s);
    }
}

TEST_F(CompanionProcess, aCompanionThatNeverAnswersOrEndsBeforeItIsReadyFails)
{
    // Five rounds of 100 ms are enough to give up on a companion that never listens. The exit row
    // needs a generous limit, so that the child's end and not the timeout decides which sentence
    // appears.
    const struct {
        QString mode;
        int attempts;
        QString sentence;
    } cases[] = {
        {u"silent"_qs, 5, u"The companion did not come up in time."_qs},
        // It ends before it was ready (its port was taken, say): that is a failure with a reason, not "off".
        // Enough rounds for a slow start of Node to end.
        {u"exit"_qs, 100, u"The companion could not start — check the log for [LocalServices] lines."_qs},
    };
    for (const auto &c : cases) {
        readinessAttempts = c.attempts;
        // Written anew each round, so that no row depends on what the previous controller left in
        // the file.
        writePreferences(true, false);
        auto controller = services({{u"FAKE_MODE"_qs, c.mode}});
        runTask(controller->startAtLaunch(), 30s);
        EXPECT_EQ(controller->companion(), LocalServicePhase::failed(c.sentence)) << c.mode.toStdString();
        EXPECT_FALSE(controller->companionProcessId());
        EXPECT_FALSE(keepAwake->isWanted());
        runTask(controller->stopAll(), 15s);
    }
}

TEST_F(CompanionProcess, aStartDuringAStopIsLeftToTheStopWhichStartsItAgain)
{
    auto controller = running();
    const qint64 first = controller->companionProcessId().value_or(0);
    // QCoro tasks run at once up to their first wait, so the stop is already under way when the
    // start on the next line arrives. Swapping the two lines would test something else.
    auto stop = controller->stopCompanion();
    auto start = controller->startCompanion();
    // The start returns without launching anything itself; it leaves its wish to the running stop.
    runTask(std::move(start));
    runTask(std::move(stop), 30s);
    // The new companion may become ready after both tasks have returned, so its phase is waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return controller->companion().is(LocalServicePhase::Kind::running); }, 20s))
        << log_().toStdString();
    // The fallback is the old pid, so a missing process fails this check as surely as an unchanged
    // one.
    EXPECT_NE(controller->companionProcessId().value_or(first), first);
    // The stop alone would have cleared the wish; the later start wins.
    EXPECT_TRUE(controller->companionWanted());
    EXPECT_EQ(::kill(pid_t(first), 0), -1);
    runTask(controller->stopAll(), 15s);
}

TEST_F(CompanionProcess, twoQuickAccountChangesEndOnTheSecondUpstream)
{
    auto controller = running();
    const ZerezuvAccount first{u"https://one.example"_qs, u"session"_qs, u"first"_qs, {}};
    const ZerezuvAccount second{u"https://two.example:8443/"_qs, u"session"_qs, u"second"_qs, {}};
    auto followFirst = controller->followAccountServer(first);
    // Begun before the first change is waited for, so it overlaps the restart which that one
    // caused.
    auto followSecond = controller->followAccountServer(second);
    runTask(std::move(followFirst), 60s);
    runTask(std::move(followSecond), 60s);
    ASSERT_EQ(controller->companion(), LocalServicePhase::running(8810)) << log_().toStdString();
    EXPECT_EQ(controller->companionUpstreamOrigin(), u"https://two.example:8443"_qs);
    const qint64 pid = controller->companionProcessId().value_or(0);
    ASSERT_TRUE(waitUntil([&] { return !spawnRecord(pid).isEmpty(); }));
    const QJsonObject spawned = spawnRecord(pid);
    EXPECT_EQ(spawned[u"env"_qs].toObject()[u"TARSEL_COMPANION_UPSTREAM"_qs].toString(),
              u"https://two.example:8443"_qs);
    // The account's cookie travels through standard input and is absent from the expected
    // environment. The script records it when the input ends, so the controller has to close the
    // pipe after writing.
    EXPECT_EQ(spawned[u"stdinKind"_qs].toString(), u"pipe"_qs);
    EXPECT_EQ(spawned[u"stdin"_qs].toString(),
              u"{\"cookieName\":\"session\",\"cookieValue\":\"second\"}\n"_qs);
    // The count is the first start plus one restart for each account; it may be smaller if the
    // first change is overtaken before its companion is launched.
    EXPECT_LE(lines(u"spawns.log"_qs).size(), 3) << "at most two restarts";

    // Signing out restarts it without an upstream; following the same account again restarts nothing.
    runTask(controller->followAccountServer(std::nullopt), 30s);
    const qint64 signedOut = controller->companionProcessId().value_or(0);
    ASSERT_TRUE(waitUntil([&] { return !spawnRecord(signedOut).isEmpty(); }));
    EXPECT_FALSE(spawnRecord(signedOut)[u"env"_qs].toObject().contains(u"TARSEL_COMPANION_UPSTREAM"_qs));
    EXPECT_EQ(spawnRecord(signedOut)[u"stdinKind"_qs].toString(), u"device"_qs);
    runTask(controller->followAccountServer(std::nullopt));
    // The same pid shows that nothing was restarted.
    EXPECT_EQ(controller->companionProcessId(), signedOut);
    runTask(controller->stopAll(), 15s);
}

// The origin is worked out from the account right away, while no companion is launched to use it.
TEST_F(CompanionProcess, withTheCompanionOffAFollowedAccountOnlyChangesTheShownOrigin)
{
    auto controller = services();
    runTask(controller->followAccountServer(ZerezuvAccount{u"https://one.example"_qs, u"s"_qs, u"v"_qs, {}}));
    EXPECT_EQ(controller->companionUpstreamOrigin(), u"https://one.example"_qs);
    EXPECT_TRUE(lines(u"spawns.log"_qs).isEmpty());
}

TEST_F(CompanionProcess, aRestartStopsTheCompanionFirstAndStartsItAgainWithTheServersNewPort)
{
    const int secondPort = sparePort;
    // Set before running(), because services() copies the list into the options when it builds the
    // controller.
    ports = {serverPort, secondPort};
    auto controller = running();
    const qint64 first = controller->companionProcessId().value_or(0);
    // Between the stop and the start another program takes the server's first port: the server comes back
    // on the second.
    TestSupport::TestHttpServer other;
    other.setHandler([](const TestSupport::RecordedRequest &) {
        // Answers under another app name, so the controller cannot take this program for its own
        // server and has to move on to the next port.
        return TestSupport::ScriptedReply::json(200, R"({"app":"other"})");
    });
    bool taken = false;
    QObject::connect(controller.get(), &LocalServices::serverChanged, controller.get(), [&] {
        // Listens when the stopped phase is announced, the moment at which the port is free and
        // the new server is not yet there. The flag keeps later signals from trying again.
        if (!taken && controller->server() == LocalServicePhase::stopped())
            taken = other.listen(quint16(serverPort));
    });
    runTask(controller->restartServer(), 60s);
    // If the port was never taken, the server would simply return to it and the checks below would
    // mean nothing.
    ASSERT_TRUE(taken);
    ASSERT_EQ(controller->server(), LocalServicePhase::running(secondPort)) << log_().toStdString();
    ASSERT_EQ(controller->companion(), LocalServicePhase::running(8810)) << log_().toStdString();
    const qint64 second = controller->companionProcessId().value_or(0);
    EXPECT_NE(second, first);
    EXPECT_EQ(::kill(pid_t(first), 0), -1);
    // The companion tests the server's pid with signal 0 while handling SIGTERM, so true shows the
    // order of the two stops.
    EXPECT_EQ(serverAliveAtTermination(first), true) << "the companion went before the server";
    ASSERT_TRUE(waitUntil([&] { return !spawnRecord(second).isEmpty(); }));
    // Restarting the companion is what brings it the new port, since its environment is fixed when
    // it is launched.
    EXPECT_EQ(spawnRecord(second)[u"env"_qs].toObject()[u"ZUV_PORT"_qs].toString(),
              QString::number(secondPort));
    runTask(controller->stopAll(), 15s);
}

// A companion that cannot be confirmed gone leaves the server as it was, and says so, whichever operation
// needed it gone.
TEST_F(CompanionProcess, aCompanionThatCannotBeConfirmedStoppedKeepsTheServerAsItWas)
{
    // It shrugs off the polite signal, and this user may not send it the forced one.
    qint64 refused = -1;
    sendSignal = [&refused](qint64 pid, int signal) {
        if (pid == refused) {
            // EPERM is what kill reports when the sender lacks permission. Unlike ESRCH it does
            // not say that the process is gone, so the controller cannot confirm the stop.
            errno = EPERM;
            return -1;
        }
        return ::kill(pid_t(pid), signal);
    };
    auto controller = running({{u"FAKE_COMPANION_IGNORE_TERM"_qs, u"1"_qs}});
    // Set after the start has finished, so the refusal applies to the stops tested below and not
    // to anything done while starting.
    refused = controller->companionProcessId().value_or(0);
    const qint64 server = controller->serverProcessId().value_or(0);
    const std::optional<QString> dataRoot = controller->dataRootPath();

    runTask(controller->restartServer(), 30s);
    EXPECT_EQ(controller->companion(),
              LocalServicePhase::failed(
                  u"Tarsel could not confirm that the companion stopped, so the server stayed running."_qs));
    EXPECT_FALSE(controller->companionStatus());
    EXPECT_EQ(controller->server(), LocalServicePhase::running(serverPort));
    // The same pid as before: the server was not stopped and started again, it was never touched.
    EXPECT_EQ(controller->serverProcessId(), server);

    const QString other = folder.filePath(u"other-data"_qs);
    ASSERT_TRUE(QDir().mkpath(other));
    try {
        runTask(controller->switchToExistingDataRoot(other, true), 30s);
        // Reached when no exception came, which would mean that the folder was changed.
        ADD_FAILURE() << "the folder changed under a companion that may still run";
    } catch (const LocalServiceEnvironmentError &error) {
        EXPECT_EQ(error.kind(), LocalServiceEnvironmentError::Kind::dataRootRestartFailed);
    }
    // The same failed stop gets a sentence for each operation that needed it, here about the data
    // folder.
    EXPECT_EQ(controller->companion(),
              LocalServicePhase::failed(u"Tarsel could not confirm that the companion stopped, so it kept "
                                        "using the current data folder."_qs));
    EXPECT_EQ(controller->dataRootPath(), dataRoot);
    EXPECT_EQ(controller->serverProcessId(), server);

    // Quitting differs from the two operations above: it reports false for the companion but stops
    // the server all the same.
    EXPECT_FALSE(runTask(controller->stopAll(), 30s));
    EXPECT_EQ(
        controller->companion(),
        LocalServicePhase::failed(u"Tarsel could not confirm that the companion stopped before quit."_qs));
    EXPECT_EQ(controller->server(), LocalServicePhase::stopped());
    EXPECT_EQ(::kill(pid_t(refused), 0), 0) << "it is still there";
}

// The companion stops before the server moves; afterwards it is started again when the caller asks for it
// or someone asked for it meanwhile, and after a move that went back.
TEST_F(CompanionProcess, aDataFolderSwitchStopsTheCompanionFirstAndStartsItAgainWhenAsked)
{
    auto controller = running();
    // Makes the folder first, because the call switches to a root that exists. It then waits for
    // the whole move, including any companion start.
    const auto moveTo = [&](const QString &name, bool restartCompanion) {
        const QString path = folder.filePath(name);
        QDir().mkpath(path);
        auto move = controller->switchToExistingDataRoot(path, restartCompanion);
        runTask(std::move(move), 60s);
    };

    // Not asked for: the companion stays stopped, still wanted for the next start.
    const qint64 first = controller->companionProcessId().value_or(0);
    moveTo(u"one"_qs, false);
    EXPECT_EQ(controller->dataRootPath(), folder.filePath(u"one"_qs));
    EXPECT_EQ(serverAliveAtTermination(first), true) << "the companion went before the server";
    // Stopped and not failed: the move took the companion down on purpose, and the wish checked
    // below was not cleared as it is by stopCompanion().
    EXPECT_EQ(controller->companion(), LocalServicePhase::stopped());
    EXPECT_FALSE(controller->companionProcessId());
    EXPECT_TRUE(controller->companionWanted());

    // Asked for by the caller.
    moveTo(u"two"_qs, true);
    ASSERT_EQ(controller->companion(), LocalServicePhase::running(8810)) << log_().toStdString();

    // Asked for from the companion's switch while the move ran.
    const qint64 second = controller->companionProcessId().value_or(0);
    const QString three = folder.filePath(u"three"_qs);
    QDir().mkpath(three);
    auto move = controller->switchToExistingDataRoot(three, false);
    // Arrives while the move is suspended. The move was told not to restart the companion, so the
    // running phase afterwards comes from this request.
    auto start = controller->startCompanion();
    runTask(std::move(start));
    runTask(std::move(move), 60s);
    ASSERT_EQ(controller->companion(), LocalServicePhase::running(8810)) << log_().toStdString();
    const qint64 third = controller->companionProcessId().value_or(0);
    EXPECT_NE(third, second);

    // A folder another copy holds: back to the previous one, with the companion.
    const QString locked = folder.filePath(u"locked"_qs);
    QDir().mkpath(locked);
    // Opening the temporary QFile for writing creates an empty file. The fake server exits with 1
    // when it finds that name in its data folder.
    QFile(locked + u"/LOCKED"_qs).open(QIODevice::WriteOnly);
    // The move is asked not to restart the companion, and yet it is back below: a switch that
    // failed restores what was running, server, folder and companion.
    EXPECT_THROW(moveTo(u"locked"_qs, false), LocalServiceEnvironmentError);
    EXPECT_EQ(controller->dataRootPath(), three);
    EXPECT_EQ(controller->server(), LocalServicePhase::running(serverPort));
    ASSERT_EQ(controller->companion(), LocalServicePhase::running(8810)) << log_().toStdString();
    // A new pid, so the companion was stopped for the attempt and launched again, not merely left
    // alone.
    EXPECT_NE(controller->companionProcessId().value_or(third), third);
    runTask(controller->stopAll(), 15s);
}

TEST_F(CompanionProcess, aQuitSignalsBothChildrenAtOnce)
{
    // The server shrugs off the polite signal, so it is still there when a one-after-the-other stop
    // would only then reach the companion.
    auto controller = running({{u"FAKE_SERVER_IGNORE_TERM"_qs, u"1"_qs}});
    const qint64 pid = controller->companionProcessId().value_or(0);
    const qint64 serverPid = controller->serverProcessId().value_or(0);
    // True although the server ignored the polite signal: the stop goes on until both children are
    // gone.
    EXPECT_TRUE(runTask(controller->stopAll(), 30s));
    QFile term(record() + u"/term-%1.json"_qs.arg(pid));
    ASSERT_TRUE(term.open(QIODevice::ReadOnly));
    // Had the server been stopped first, it would have been gone by the time the companion looked,
    // and this would read false.
    EXPECT_TRUE(QJsonDocument::fromJson(term.readAll()).object()[u"serverAlive"_qs].toBool());
    EXPECT_EQ(::kill(pid_t(pid), 0), -1);
    EXPECT_EQ(::kill(pid_t(serverPid), 0), -1);
    EXPECT_EQ(controller->companion(), LocalServicePhase::stopped());
}

TEST_F(CompanionProcess, openingAnInvitationNeedsAnAccountAndTheIdentityAndSendsTheProof)
{
    auto controller = running();
    // Without an account the opening ends in this sentence before any proof is asked for; the
    // count of one proof call below confirms it.
    runTask(controller->setPairing(true, false, std::nullopt));
    EXPECT_EQ(controller->pairingError(),
              Platform::PlatformWords::local(
                  u"Sign in to your Tarsel account on this Mac before pairing a phone."_qs));
    const ZerezuvAccount account{u"https://one.example"_qs, u"s"_qs, u"v"_qs, {}};
    // With the second argument true, the proof and the request both ask for "approvals".
    runTask(controller->setPairing(true, true, account));
    EXPECT_EQ(controller->pairingError(), std::nullopt);
    // Both levels are checked before the lines below reach through them.
    ASSERT_TRUE(controller->companionStatus() && controller->companionStatus()->pairing);
    EXPECT_EQ(controller->companionStatus()->pairing->access, u"approvals"_qs);
    ASSERT_EQ(proofs->calls->size(), 1);
    const QStringList call = proofs->calls->first().split(u' ');
    // The host id is the TLS fingerprint from the companion's status, 64 times "a" in the script.
    EXPECT_EQ(call[0], QString(64, u'a'));
    // The challenge id has the form of a UUID in lower case without braces.
    EXPECT_TRUE(QRegularExpression(u"\\A[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\z"_qs)
                    .match(call[1])
                    .hasMatch());
    EXPECT_EQ(call[2], u"approvals"_qs);
    const QStringList posts = requests(u"POST /pairing token"_qs);
    ASSERT_EQ(posts.size(), 1);
    // The request must carry the very challenge the proof was issued for. The keys are in
    // alphabetical order because nlohmann::json sorts them, so the whole body can be compared as
    // text.
    EXPECT_TRUE(posts[0].endsWith(u"{\"access\":\"approvals\",\"challengeId\":\""_qs + call[1] +
                                  u"\",\"hostProof\":\""_qs + QString(43, u'p') + u"\"}"_qs))
        << posts[0].toStdString();

    // While the invitation is open the status is read often; once it is closed, rarely.
    const auto reads = [&] { return requests(u"GET /state"_qs).size(); };
    const qsizetype before = reads();
    // At 100 ms between reads, three more take about a third of a second; five seconds leave room
    // for a slow machine.
    EXPECT_TRUE(waitUntil([&] { return reads() >= before + 3; }, 5s));

    runTask(controller->setPairing(false, false, std::nullopt));
    EXPECT_FALSE(controller->companionStatus()->pairing);
    EXPECT_EQ(requests(u"DELETE /pairing token"_qs).size(), 1);
    const qsizetype closed = reads();
    // Asserts how seldom the status is read: a rate is counted over a bounded time.
    QTest::qWait(1000);
    // One read may still have been on its way or due. Polling at the open rate would have added
    // about ten in this second.
    EXPECT_LE(reads(), closed + 1);

    // A refused proof ends in the fixed sentence.
    proofs = std::make_shared<TestProofs>(TestProofs::Mode::refused);
    runTask(controller->setPairing(true, false, account));
    EXPECT_EQ(controller->pairingError(),
              u"Tarsel could not verify this account for pairing. Sign in again and try once more."_qs);
    runTask(controller->stopAll(), 15s);
}

// The host id comes from the fingerprint, so without one the opening stops before the account's
// server is involved, and the call list stays empty.
TEST_F(CompanionProcess, withoutAFingerprintNoProofIsAskedFor)
{
    auto controller = running({{u"FAKE_NO_FINGERPRINT"_qs, u"1"_qs}});
    runTask(
        controller->setPairing(true, false, ZerezuvAccount{u"https://one.example"_qs, u"s"_qs, u"v"_qs, {}}));
    EXPECT_EQ(controller->pairingError(),
              u"The companion is still preparing its verified TLS identity. Try again in a moment."_qs);
    EXPECT_TRUE(proofs->calls->isEmpty());
    runTask(controller->stopAll(), 15s);
}

TEST_F(CompanionProcess, aCloseBeforeTheProofArrivesDropsTheOpen)
{
    proofs = std::make_shared<TestProofs>(TestProofs::Mode::held);
    auto controller = running();
    // Runs until it waits for the held proof, so the close on the next line comes after the
    // opening has begun but before anything was sent to the companion.
    auto open =
        controller->setPairing(true, false, ZerezuvAccount{u"https://one.example"_qs, u"s"_qs, u"v"_qs, {}});
    auto close = controller->setPairing(false, false, std::nullopt);
    runTask(std::move(close));
    // The proof now arrives although the invitation has been closed. The opening has to notice
    // this when it resumes; otherwise it would send its POST and reopen what the user closed.
    proofs->release->finish(true);
    runTask(std::move(open));
    EXPECT_TRUE(requests(u"POST"_qs).isEmpty());
    // The close is sent even though the companion had not yet heard of an invitation.
    EXPECT_EQ(requests(u"DELETE /pairing"_qs).size(), 1);
    EXPECT_EQ(controller->pairingError(), std::nullopt);

    // Signing out withdraws an open invitation without waiting for it.
    proofs = std::make_shared<TestProofs>(TestProofs::Mode::immediate);
    runTask(
        controller->setPairing(true, false, ZerezuvAccount{u"https://one.example"_qs, u"s"_qs, u"v"_qs, {}}));
    ASSERT_TRUE(controller->companionStatus() && controller->companionStatus()->pairing);
    // Gives no task to wait for, so the effect is seen by polling the status until the invitation
    // is gone.
    controller->cancelPairingForSignOut();
    ASSERT_TRUE(waitUntil([&] { return !controller->companionStatus()->pairing; }));
    EXPECT_EQ(requests(u"DELETE /pairing"_qs).size(), 2);
    runTask(controller->stopAll(), 15s);
}

// A status read that left before an invitation was opened and answers after the read that followed the
// opening does not take the invitation off the page.
TEST_F(CompanionProcess, aStatusAnswerOvertakenByALaterOneIsNotShown)
{
    auto controller = running();
    // Creates an empty marker file. The script deletes it on the next status read, so exactly that
    // read is held and later ones are answered as usual.
    QFile(record() + u"/hold-state"_qs).open(QIODevice::WriteOnly);
    auto late = controller->refreshCompanion();
    // The line in held.log is written after the companion took its snapshot, so from here on the
    // held answer is certain to lack the invitation.
    ASSERT_TRUE(waitUntil([&] { return !lines(u"held.log"_qs).isEmpty(); }));
    runTask(
        controller->setPairing(true, false, ZerezuvAccount{u"https://one.example"_qs, u"s"_qs, u"v"_qs, {}}));
    ASSERT_TRUE(controller->companionStatus() && controller->companionStatus()->pairing);
    // Lets the old answer go, after the newer status with the invitation has already been shown.
    QFile(record() + u"/release-state"_qs).open(QIODevice::WriteOnly);
    runTask(std::move(late));
    ASSERT_TRUE(controller->companionStatus());
    // The controller has to order the answers by when their reads began, not by when they arrive.
    EXPECT_TRUE(controller->companionStatus()->pairing) << "the older answer had no invitation";
    runTask(controller->stopAll(), 15s);
}

TEST_F(CompanionProcess, unpairAndAccessChangesPublishTheirOutcome)
{
    auto controller = running();
    // Replaced atomically: the companion never sees a truncated or half-written status.
    const auto answer = [&](int status) {
        // QSaveFile writes to a temporary file, and commit() renames it over the old one.
        QSaveFile file(record() + u"/device-status"_qs);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(status));
        ASSERT_TRUE(file.commit());
    };
    const std::optional<QString> none;
    const QString unpairFailed = Platform::PlatformWords::local(
        u"The companion couldn't save the unpair, so this device still has access to this Mac. Try again."_qs);
    const QString refused =
        u"The companion refused that access change. The device may no longer be paired, or "
        "an Apple Watch can't have more access than its iPhone."_qs;
    const QString accessFailed = u"The companion couldn't save that access change, so this device keeps its "
                                 "previous access. Try again."_qs;
    // A 404 means different things to the two requests: for an unpair the device is gone, which is
    // what was wanted, while for an access change there is nothing left to change, so it counts as
    // refused. A 500 fails both, each with its own sentence.
    const struct {
        int status;
        std::optional<QString> unpair;
        std::optional<QString> access;
    } cases[] = {
        {200, none, none},
        {404, none, refused},
        {500, unpairFailed, accessFailed},
    };
    for (const auto &c : cases) {
        answer(c.status);
        runTask(controller->revoke(u"phone-1"_qs));
        EXPECT_EQ(controller->deviceChangeError(), c.unpair) << c.status;
        // As with the invitation, true asks for the limited access; the request log below shows
        // access=approvals.
        runTask(controller->setAccess(u"phone-1"_qs, true));
        EXPECT_EQ(controller->deviceChangeError(), c.access) << c.status;
    }
    // One for each status in the table; the refused ids after this must leave the number at three.
    EXPECT_EQ(requests(u"DELETE /devices/phone-1 token"_qs).size(), 3);
    // The doubled backslash escapes the question mark, since the prefix is used as a regular
    // expression.
    EXPECT_EQ(requests(u"PUT /devices/phone-1/access\\?access=approvals token"_qs).size(), 3);
    // Ids that could leave the path are never sent.
    for (const QString &id : {u""_qs, u"a/b"_qs, u".."_qs, QString(65, u'a')})
        runTask(controller->revoke(id));
    EXPECT_EQ(requests(u"DELETE /devices"_qs).size(), 3);
    // The sentence is still that of the last table row, status 500.
    EXPECT_EQ(controller->deviceChangeError(), accessFailed) << "a refused id publishes nothing";

    runTask(controller->stopAll(), 15s);
}

TEST_F(CompanionProcess, aCompanionThatEndsAfterItRanIsOffWithoutATextAndReleasesKeepAwake)
{
    auto controller = running();
    controller->setKeepAwake(true);
    EXPECT_TRUE(keepAwake->isWanted());
    // Read before the kill, because the controller gives up the pid when the process ends. SIGKILL
    // cannot be handled, so the script ends without any goodbye.
    const qint64 pid = controller->companionProcessId().value_or(0);
    ::kill(pid_t(pid), SIGKILL);
    // Stopped and not failed, because it had been ready once; the same end before readiness is
    // reported as a failure.
    ASSERT_TRUE(waitUntil([&] { return controller->companion() == LocalServicePhase::stopped(); }));
    EXPECT_FALSE(controller->companionStatus());
    EXPECT_EQ(controller->companionError(), std::nullopt);
    EXPECT_FALSE(keepAwake->isWanted());
    // Nobody switched it off, so the wish stays and a later launch would start it again.
    EXPECT_TRUE(controller->companionWanted());
    runTask(controller->stopAll(), 15s);
}

} // namespace
