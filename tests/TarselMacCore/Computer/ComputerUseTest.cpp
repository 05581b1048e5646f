#include "TarselMacCore/Computer/ComputerUse.h"

#include "support/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

// The computer-use controller with the test's stand-in driver and a probe that answers as told.

namespace {

using namespace TarselMacCore;
using namespace std::chrono_literals;
using TestSupport::runTask;
using TestSupport::waitUntil;

const QString fakeDriver = QStringLiteral(TARSEL_SOURCE_DIR "/tests/support/fake-jyx-driver");
const QString accessOff = u"computer-access-off"_qs;

// Answers from its two flags and logs each call in order, so tests can compare the exact sequence.
// A check that may prompt the user is logged under a different name from a silent one, which lets
// a test catch a prompt at the wrong moment.
class FakeProbe final : public Platform::DesktopPermissionProbe {
public:
    bool accessibilityGranted = true;
    bool screenGranted = true;
    QStringList calls;

    bool accessibility(bool prompt) override
    {
        calls << (prompt ? u"accessibility(prompt)"_qs : u"accessibility"_qs);
        return accessibilityGranted;
    }
    QCoro::Task<bool> screenRecording() override
    {
        calls << u"screenRecording"_qs;
        co_return screenGranted;
    }
    bool requestScreenRecording() override
    {
        calls << u"requestScreenRecording"_qs;
        return screenGranted;
    }
};

// The variables the stand-in driver reads are the test process's own: the driver gets this environment.
struct DriverBehaviour {
    // Passed on as text, so a test can also give "never" for a driver that does not open its
    // socket. The tests fill these fields by position: {"0", "1000", "3"} listens at once and
    // exits after 1000 ms with status 3.
    QByteArray listenAfterMs = "0";
    // Empty means the driver is not told to exit by itself, and exitStatus is then ignored.
    QByteArray exitAfterMs;
    QByteArray exitStatus;
};

struct Harness {
    explicit Harness(const DriverBehaviour &behaviour = {}, QString userData = {})
        : userData(userData.isEmpty() ? dir.filePath(u"data/Tarsel"_qs) : std::move(userData))
    {
        qputenv("FAKE_JYX_RECORD", record().toLocal8Bit());
        qputenv("FAKE_JYX_LISTEN_AFTER_MS", behaviour.listenAfterMs);
        // An earlier Harness in the same process may have set the exit delay, so it has to be
        // unset here, not merely left alone.
        if (behaviour.exitAfterMs.isEmpty()) {
            qunsetenv("FAKE_JYX_EXIT_AFTER_MS");
        } else {
            qputenv("FAKE_JYX_EXIT_AFTER_MS", behaviour.exitAfterMs);
            qputenv("FAKE_JYX_EXIT_STATUS", behaviour.exitStatus);
        }
        // This map is what the controller is given as its environment; it is separate from the
        // process variables set above. Tests add or replace entries before calling make(), which
        // hands it over.
        environment.insert(u"JYX_DRIVER_PATH"_qs, fakeDriver);
        environment.insert(u"XDG_CACHE_HOME"_qs, dir.filePath(u"cache"_qs));
    }

    // The application's own pause between checks unless a test counts them: the stand-in driver is a Node
    // program, and under a full run's load its start passed the two seconds that 50 ms checks allowed.
    ComputerUse &make(std::chrono::milliseconds pause = ComputerUse::Options{}.socketPause)
    {
        // The probe is shared with the controller, so a test can set its answers and read its
        // calls from outside. The controller stays owned by the Harness, and the returned
        // reference is valid only as long as it.
        ComputerUse::Options options;
        options.resources = dir.filePath(u"resources"_qs);
        options.probe = probe;
        options.socketPause = pause;
        computer = std::make_unique<ComputerUse>(
            userData, environment, [this](const QString &line) { log << line; }, options);
        return *computer;
    }

    QString record() const { return dir.filePath(u"driver-record.json"_qs); }
    // An empty object means no driver has written its record, which the tests take as proof that
    // none was launched. The path lies in this Harness's own folder, so a record from another one
    // cannot be mistaken for it.
    QJsonObject recorded() const
    {
        QFile file(record());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    // A missing file and an empty one both give an empty array. Tests delete the file and expect
    // this to stay empty to show that nothing was written again.
    QByteArray file() const
    {
        QFile f(QDir(userData).filePath(u"jyx-connection.json"_qs));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString reason() const { return computer->connection().reason.value_or(QString()); }

    // Must stay above userData, whose initializer calls dir.filePath(): members are initialized in
    // the order they are declared.
    QTemporaryDir dir;
    QString userData;
    QMap<QString, QString> environment;
    std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
    QStringList log;
    // Declared last so that it is destroyed first: its log callback writes to log through this
    // Harness, and its files lie in dir.
    std::unique_ptr<ComputerUse> computer;
};

TEST(ComputerUse, findsTheFirstExecutableDriverAmongItsCandidates)
{
    QTemporaryDir dir;
    const auto place = [&](const QString &path, bool executable) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::copy(fakeDriver, path);
        QFile::setPermissions(path, executable ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner);
        return path;
    };
    const QString plain = place(dir.filePath(u"plain/jyx-driver"_qs), false);
    const QString resourceDriver = place(dir.filePath(u"resources/jyx-driver"_qs), true);
    const QString repoDriver = place(dir.filePath(u"repo/dist-native/jyx-driver"_qs), true);
    ComputerUse::Options options;
    options.resources = dir.filePath(u"resources"_qs);
    options.probe = std::make_shared<FakeProbe>();
    // Builds a fresh controller for each lookup, so that no result can carry over from the one
    // before.
    const auto binary = [&](const QMap<QString, QString> &environment, std::optional<QString> resources) {
        ComputerUse::Options o = options;
        o.resources = resources;
        return ComputerUse(dir.filePath(u"data"_qs), environment, {}, o).driverBinary();
    };
    // The explicit path wins while it is usable. A file without the execute bit is passed over for
    // the one in the resources folder. A folder is passed over too, although folders normally
    // carry execute bits, and with no resources given the search reaches dist-native under the
    // repository root.
    EXPECT_EQ(binary({{u"JYX_DRIVER_PATH"_qs, fakeDriver}}, options.resources), fakeDriver);
    EXPECT_EQ(binary({{u"JYX_DRIVER_PATH"_qs, plain}}, options.resources), resourceDriver);
    EXPECT_EQ(
        binary({{u"JYX_DRIVER_PATH"_qs, dir.path()}, {u"TARSEL_REPO_ROOT"_qs, dir.filePath(u"repo"_qs)}},
               std::nullopt),
        repoDriver);
    EXPECT_EQ(binary({}, dir.filePath(u"nothing"_qs)), std::nullopt);
}

TEST(ComputerUse, initializesOnceAndStartsOnlyWhenOffAndIdle)
{
    Harness h;
    ComputerUse &computer = h.make();
    EXPECT_EQ(computer.connection(), JyxConnection::unavailable(accessOff));
    EXPECT_TRUE(h.file().isEmpty()) << "nothing is written at construction";
    computer.initialize();
    EXPECT_EQ(h.file(), JyxConnectionStore::encode(JyxConnection::unavailable(accessOff)));
    // The permission checks finish after initialize() has returned, so their two calls are waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return h.probe->calls.size() == 2; }));
    // With the file gone, a second initialization that wrote again would be seen. Events are
    // processed before looking, so that checks it might have queued get a chance to run.
    QFile::remove(QDir(h.userData).filePath(u"jyx-connection.json"_qs));
    computer.initialize();
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.file().isEmpty());
    // Still just the two calls, both silent: initializing must not raise a permission prompt.
    EXPECT_EQ(h.probe->calls, (QStringList{u"accessibility"_qs, u"screenRecording"_qs}));

    // A second start while the first runs returns at once.
    auto first = computer.start();
    // The first task is held unfinished here, so the flag has to be set by the call itself and not
    // on completion. The second start is then run to its end before the first is awaited.
    EXPECT_TRUE(computer.starting());
    runTask(computer.start());
    runTask(std::move(first));
    EXPECT_FALSE(computer.starting());
    ASSERT_EQ(computer.connection().mode, u"embedded"_qs) << h.reason().toStdString();
    const QString socket = computer.embeddedSocketPath();
    // The connection tells a client how to reach the driver: the same binary run with "mcp"
    // against the embedded socket. The driver process itself is launched with "serve", as its
    // record shows below.
    const JyxConnection on = computer.connection();
    EXPECT_EQ(on.socketPath, socket);
    EXPECT_EQ(on.mcpCommand, fakeDriver);
    EXPECT_EQ(on.mcpArgs, (QList<QString>{u"mcp"_qs, u"--embedded"_qs, u"--socket"_qs, socket}));
    EXPECT_EQ(on.mcpEnv,
              (QMap<QString, QString>{{u"JYX_DRIVER_EMBEDDED"_qs, u"1"_qs},
                                      {u"JYX_DRIVER_HOST_BUNDLE_ID"_qs, u"com.tarsel.app.native"_qs},
                                      {u"JYX_DRIVER_RS_TELEMETRY_ENABLED"_qs, u"0"_qs}}));
    EXPECT_EQ(h.file(), JyxConnectionStore::encode(on));

    const QJsonObject record = h.recorded();
    EXPECT_EQ(record.value(u"argv"_qs).toVariant().toStringList(),
              (QStringList{u"serve"_qs, u"--embedded"_qs, u"--socket"_qs, socket, u"--host-bundle-id"_qs,
                           u"com.tarsel.app.native"_qs, u"--parent-liveness-stdio"_qs}));
    const QJsonObject env = record.value(u"env"_qs).toObject();
    EXPECT_EQ(env.value(u"JYX_DRIVER_EMBEDDED"_qs).toString(), u"1"_qs);
    EXPECT_EQ(env.value(u"JYX_DRIVER_HOST_BUNDLE_ID"_qs).toString(), u"com.tarsel.app.native"_qs);
    EXPECT_EQ(env.value(u"JYX_DRIVER_RS_TELEMETRY_ENABLED"_qs).toString(), u"0"_qs);
    EXPECT_EQ(env.value(u"FAKE_JYX_RECORD"_qs).toString(), h.record()) << "the driver gets this environment";
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(socket).absolutePath()).constData(), &folder), 0);
    // The mask drops the file type and keeps the permission bits, including the set-id and sticky
    // ones, so the folder must be open to its owner and nobody else.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);

    // While on, a start does nothing.
    QFile::remove(QDir(h.userData).filePath(u"jyx-connection.json"_qs));
    // The file was removed just before, so a start that launched or saved again would bring it
    // back.
    runTask(computer.start());
    EXPECT_TRUE(h.file().isEmpty());
    EXPECT_EQ(computer.connection(), on);

    // Off: the driver sees its input end (or SIGTERM) and goes; its exit says nothing.
    computer.stop(accessOff);
    // The state is off as soon as stop() returns, while the driver may still be closing; its
    // socket is therefore polled for up to five seconds.
    EXPECT_EQ(computer.connection(), JyxConnection::unavailable(accessOff));
    EXPECT_TRUE(waitUntil([&] { return !ComputerUse::socketAlive(socket); }, 5s));
    // Asserts that the driver's exit changes nothing: a bounded wait lets its end be reported if it would be.
    QTest::qWait(500);
    EXPECT_EQ(computer.connection(), JyxConnection::unavailable(accessOff));
}

TEST(ComputerUse, choosesStandaloneOnlyForExactlyOne)
{
    {
        Harness h;
        // Any value but "1" must leave the embedded mode in place, even one that reads as a yes.
        h.environment.insert(u"TARSEL_JYX_STANDALONE"_qs, u"true"_qs);
        ComputerUse &computer = h.make();
        runTask(computer.start());
        EXPECT_EQ(computer.connection().mode, u"embedded"_qs) << h.reason().toStdString();
        computer.stop(accessOff);
    }
    Harness h;
    h.environment.insert(u"TARSEL_JYX_STANDALONE"_qs, u"1"_qs);
    ComputerUse &computer = h.make();
    runTask(computer.start());
    EXPECT_EQ(h.reason(), u"no running jyx-driver daemon; start JyxDriver, then try again"_qs);
    EXPECT_TRUE(h.probe->calls.isEmpty()) << "the standalone driver acts under its own permissions";
    EXPECT_TRUE(h.recorded().isEmpty()) << "a standalone driver is never launched";

    const QString socket = computer.standaloneSocketPath();
    EXPECT_EQ(socket, h.dir.filePath(u"cache/jyx-driver/jyx-driver.sock"_qs));
    // A bare local server at the standalone path is enough to count as a running daemon, since the
    // controller only needs something that accepts a connection there. The start that failed above
    // is tried again on the same controller, so a failure must not block later attempts.
    QDir().mkpath(QFileInfo(socket).absolutePath());
    QLocalServer daemon;
    ASSERT_TRUE(daemon.listen(socket));
    runTask(computer.start());
    // Compared as a whole, so no embedded setting may slip in: "mcp" has no socket argument, and
    // the embedded flag and host bundle id are absent from the environment.
    JyxConnection expected;
    expected.mode = u"standalone"_qs;
    expected.socketPath = socket;
    expected.mcpCommand = fakeDriver;
    expected.mcpArgs = QList<QString>{u"mcp"_qs};
    expected.mcpEnv = QMap<QString, QString>{{u"JYX_DRIVER_RS_TELEMETRY_ENABLED"_qs, u"0"_qs}};
    EXPECT_EQ(computer.connection(), expected);
    // A restart leaves the daemon running.
    runTask(computer.restart());
    EXPECT_EQ(computer.connection(), expected);
    // The daemon was not launched by the controller, so a restart may reconnect to it but must not
    // end it.
    EXPECT_TRUE(daemon.isListening());
}

TEST(ComputerUse, reportsEachFailureOfAStartInItsOwnSentence)
{
    {
        Harness h;
        h.environment.insert(u"JYX_DRIVER_PATH"_qs, h.dir.filePath(u"missing"_qs));
        ComputerUse &computer = h.make();
        if (computer.driverBinary()) // a driver installed on this machine would be found
            GTEST_SKIP() << "a jyx-driver is installed here";
        runTask(computer.start());
        EXPECT_EQ(h.reason(), u"jyx-driver binary not found; install JyxDriver or set JYX_DRIVER_PATH"_qs);
        EXPECT_FALSE(computer.starting());
    }
    struct Gate {
        bool accessibility;
        bool screen;
        QStringList calls;
        QString names;
    };
    // Accessibility is asked for with a prompt, then screen recording is checked. If only
    // accessibility is missing, it ends there with two calls. If screen recording is missing, it
    // is requested and both are checked again silently, making five calls, so a grant given during
    // the request could still count. The sentence names just what is missing, accessibility first.
    const Gate gates[] = {
        {false, true, {u"accessibility(prompt)"_qs, u"screenRecording"_qs}, u"Accessibility"_qs},
        {false,
         false,
         {u"accessibility(prompt)"_qs, u"screenRecording"_qs, u"requestScreenRecording"_qs,
          u"accessibility"_qs, u"screenRecording"_qs},
         u"Accessibility and Screen Recording"_qs},
        {true,
         false,
         {u"accessibility(prompt)"_qs, u"screenRecording"_qs, u"requestScreenRecording"_qs,
          u"accessibility"_qs, u"screenRecording"_qs},
         u"Screen Recording"_qs},
    };
    for (const Gate &gate : gates) {
        // A new Harness for each gate gives an empty call list and no old driver record.
        Harness h;
        h.probe->accessibilityGranted = gate.accessibility;
        h.probe->screenGranted = gate.screen;
        ComputerUse &computer = h.make();
        runTask(computer.start());
        EXPECT_EQ(h.probe->calls, gate.calls) << gate.names.toStdString();
        // The answers are also kept for permissions(), even though the start failed.
        EXPECT_EQ(computer.permissions(), (Platform::DesktopPermissions{gate.accessibility, gate.screen}));
        EXPECT_EQ(h.reason(),
                  u"embedded host failed: "_qs + gate.names +
                      u" required for Tarsel (com.tarsel.app.native); turn on accessibility for your "
                      "desktop session, then try again"_qs);
        // Permissions are settled before the launch, so a refusal leaves no driver behind.
        EXPECT_TRUE(h.recorded().isEmpty());
    }
}

TEST(ComputerUse, launchesOnlyWhenTheSocketPathFits)
{
    // "<userData>/jyx/driver.sock" of 107 and of 108 bytes.
    for (const int length : {107, 108}) {
        QTemporaryDir base;
        // Counts the base path, the 16 bytes of "/jyx/driver.sock" and one slash before the
        // padding. With a base of 20 bytes that is 37, so a length of 107 needs 70 letters: 20 + 1
        // + 70 + 16 = 107. Bytes of the encoded path are counted, not characters, because the
        // limit is in bytes.
        const int fixed =
            int(QFile::encodeName(base.path()).size()) + int(sizeof("/jyx/driver.sock") - 1) + 1;
        const QString userData = base.path() + u'/' + QString(length - fixed, u'd');
        Harness h({}, userData);
        ComputerUse &computer = h.make();
        // Guards the arithmetic above: if the controller placed its socket elsewhere, both cases
        // would miss the boundary.
        ASSERT_EQ(QFile::encodeName(computer.embeddedSocketPath()).size(), length);
        runTask(computer.start());
        if (length == 107) {
            EXPECT_EQ(computer.connection().mode, u"embedded"_qs) << h.reason().toStdString();
            computer.stop(accessOff);
        } else {
            EXPECT_EQ(h.reason(), u"embedded host failed: socket path too long ("_qs +
                                      computer.embeddedSocketPath() + u')');
            // The length is checked before the launch, so the driver is never run with a path it
            // could not bind.
            EXPECT_TRUE(h.recorded().isEmpty());
        }
    }
}

TEST(ComputerUse, waitsFortyChecksForTheSocketAndCountsNoStaleOne)
{
    // The checks are 100 ms apart here: the fortieth comes about 3.9 s after the launch.
    {
        // 2.5 seconds falls well inside the roughly 3.9 seconds of checks, so the start must keep
        // polling and succeed.
        Harness h({"2500"});
        ComputerUse &computer = h.make(100ms);
        runTask(computer.start());
        EXPECT_EQ(computer.connection().mode, u"embedded"_qs) << h.reason().toStdString();
        computer.stop(accessOff);
    }
    {
        // Six seconds falls after the last check, so the controller gives up first.
        Harness h({"6000"});
        ComputerUse &computer = h.make(100ms);
        runTask(computer.start());
        EXPECT_EQ(h.reason(), u"embedded host failed: jyx-driver did not open its socket"_qs);
        // Unlike the refusals before a launch, this failure comes with a driver that did run.
        EXPECT_FALSE(h.recorded().isEmpty());
    }
    // A socket file left by a killed run is removed and never counts as an answer.
    Harness h({"never"});
    // Forty checks 20 ms apart take about 0.8 seconds, which is enough because this driver never
    // listens.
    ComputerUse &computer = h.make(20ms);
    const QString socket = computer.embeddedSocketPath();
    QDir().mkpath(QFileInfo(socket).absolutePath());
    {
        QLocalServer stale;
        stale.setSocketOptions(QLocalServer::UserAccessOption);
        ASSERT_TRUE(stale.listen(socket));
        // Closing a QLocalServer removes its socket file, which is why a plain file is put in its
        // place below.
        stale.close();
    }
    QFile leftover(socket);
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly)); // a file of the old run where the socket was
    leftover.close();
    runTask(computer.start());
    EXPECT_EQ(h.reason(), u"embedded host failed: jyx-driver did not open its socket"_qs);
    // The leftover must be gone even though the start failed; the driver did not create a new one.
    EXPECT_FALSE(QFile::exists(socket));
}

TEST(ComputerUse, reportsTheDriversOwnExitButNotOneItCaused)
{
    {
        // The driver must come up before it exits, so that the start succeeds and the exit hits a
        // working connection.
        Harness h({"0", "1000", "3"});
        ComputerUse &computer = h.make();
        runTask(computer.start());
        ASSERT_EQ(computer.connection().mode, u"embedded"_qs) << h.reason().toStdString();
        ASSERT_TRUE(waitUntil([&] { return !computer.connection().isReady(); }, 5s));
        EXPECT_EQ(h.reason(), u"computer access stopped (jyx-driver exit 3); turn it on again"_qs);
        // The saved file has to follow the change as well, or its readers would go on using a
        // driver that is gone.
        EXPECT_EQ(h.file(), JyxConnectionStore::encode(computer.connection()));
    }
    Harness h({"0", "1000", "3"});
    ComputerUse &computer = h.make();
    runTask(computer.start());
    ASSERT_EQ(computer.connection().mode, u"embedded"_qs);
    // Stopped well before the driver's own exit is due, so the reason given here must remain and
    // "exit 3" must not replace it.
    computer.stop(accessOff);
    // Asserts that nothing changes: the driver would have exited with its code a second after it started, so
    // a bounded wait past that lets a wrongly reported exit arrive.
    QTest::qWait(1500);
    EXPECT_EQ(computer.connection(), JyxConnection::unavailable(accessOff));
}

TEST(ComputerUse, aFailedWriteStopsTheDriver)
{
    Harness h;
    ComputerUse &computer = h.make();
    // The connection file's place is taken by a folder that cannot be replaced.
    QDir().mkpath(QDir(h.userData).filePath(u"jyx-connection.json/kept"_qs));
    // The folder at the file's path is not empty, so a file cannot be renamed over it and the save
    // fails. The driver has already been launched by then, as its record shows below, so the start
    // has to undo that launch as well as report the error.
    runTask(computer.start());
    EXPECT_EQ(computer.connection().mode, u"unavailable"_qs);
    // Only the beginning is compared, because the rest is the reason for the failed write and may
    // differ between systems.
    EXPECT_TRUE(h.reason().startsWith(u"could not save computer access state: "_qs))
        << h.reason().toStdString();
    ASSERT_FALSE(h.log.isEmpty());
    EXPECT_TRUE(h.log.last().startsWith(u"could not write jyx-connection.json: "_qs));
    // The driver that was started goes away.
    EXPECT_FALSE(h.recorded().isEmpty());
    // No stop() is called in this test: the socket must go quiet through the failed start alone.
    ASSERT_TRUE(waitUntil([&] { return !ComputerUse::socketAlive(computer.embeddedSocketPath()); }, 5s));
}

TEST(ComputerUse, keepsTheDriverFolderPrivate)
{
    {
        // The folder already exists and others may read it, so the start has to tighten its mode
        // to 0700; creating it with the right mode would not be enough.
        Harness h;
        ComputerUse &computer = h.make();
        const QString folder = QFileInfo(computer.embeddedSocketPath()).absolutePath();
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        runTask(computer.start());
        EXPECT_EQ(computer.connection().mode, u"embedded"_qs);
        struct stat info {};
        ::stat(QFile::encodeName(folder).constData(), &info);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        computer.stop(accessOff);
    }
    // Only the ownership part below is skipped for ordinary users; the mode check above has
    // already run.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    Harness h;
    ComputerUse &computer = h.make();
    const QString folder = QFileInfo(computer.embeddedSocketPath()).absolutePath();
    QDir().mkpath(folder);
    // The test runs as root here, so any other owner id makes the folder a foreign one.
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    runTask(computer.start());
    // A folder of another user is refused with its path in the message, not taken over, and no
    // driver is launched in it.
    EXPECT_EQ(h.reason(), u"embedded host failed: the folder "_qs + folder + u" belongs to another user"_qs);
    EXPECT_TRUE(h.recorded().isEmpty());
}

} // namespace
