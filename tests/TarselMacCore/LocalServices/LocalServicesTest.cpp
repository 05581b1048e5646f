/*
 * Drives the LocalServices controller through real starts, stops and restarts, then checks the
 * parts it relies on with fixed input. The process tests spawn Node on the real ports 8799, 18799
 * and 8810, so they cannot run beside another local server or beside each other. A test starts the
 * controller with startAtLaunch(), waits in runTask(), reads the published phase and process id,
 * and ends with stopAll() when something was started. The later tests start no program and cover
 * the failure sentences, the firewall question, the server's environment, the Node search and the
 * development layout.
 */
#include "Platform/PlatformWords.h"
#include "support/MemoryKeychain.h"
#include "support/OtherUserListener.h"
#include "support/TaskRunner.h"

#include "support/TestHttpServer.h"

#include "TarselMacCore/Accounts/ProviderSecretStore.h"
#include "TarselMacCore/LocalServices/CompanionPreferences.h"
#include "TarselMacCore/LocalServices/LocalServices.h"
#include "TarselMacCore/SignIn/SignInClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

#include "support/RequiredTools.h"
#include <csignal>

namespace {

using namespace TarselMacCore;
using TestSupport::runTask;
using TestSupport::waitUntil;

// A stand-in server: answers "/api/health" with its pid on ZUV_PORT. With IGNORE_TERM it shrugs off SIGTERM.
constexpr auto serverScript = R"JS(
const http = require('http');
if (process.env.IGNORE_TERM) process.on('SIGTERM', () => console.log('ignored TERM'));
else process.on('SIGTERM', () => { console.log('TERM'); process.exit(0); });
http.createServer((req, res) => {
  res.setHeader('content-type', 'application/json');
  res.end(JSON.stringify({ app: 'tarsel', pid: process.pid, static: true }));
}).listen(Number(process.env.ZUV_PORT), '127.0.0.1', () => console.log('listening\nready'));
)JS";

// Gives each test its own folder, log and keychain, with the small script in place of the server.
// Controllers are made by services() and live in the test body, so they are gone before the log
// and folder they use.
class LocalServicesServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The real Node is required, since the script has to listen and receive signals. Without
        // it the test is skipped on a developer's computer but fails where the tools are
        // mandatory. Either outcome in SetUp keeps the test body from running.
        node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty()) {
            if (TestSupport::toolsMustBePresent())
                FAIL() << "no node";
            GTEST_SKIP() << "no node";
        }
        ASSERT_TRUE(folder.isValid());
        QFile script(folder.filePath(QStringLiteral("server.js")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script reaches the disk when `script` is closed at the end of SetUp, before any test
        // can start it.
        script.write(serverScript);
    }

    LocalServiceLayout layout() const
    {
        // Only the server's side is filled in. No companion entry is set, so these tests concern
        // the server alone. The data folders are named here but not created.
        LocalServiceLayout layout;
        layout.node = node;
        layout.serverEntry = folder.filePath(QStringLiteral("server.js"));
        layout.staticDir = folder.filePath(QStringLiteral("dist"));
        layout.userData = folder.filePath(QStringLiteral("user-data"));
        layout.dataRoot = folder.filePath(QStringLiteral("data"));
        return layout;
    }

    std::unique_ptr<LocalServices> services(QMap<QString, QString> environment = {})
    {
        // The controller gets this map as its environment, so the child sees PATH and what a test
        // adds, such as IGNORE_TERM, instead of everything the test process inherited.
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        LocalServices::Options options;
        options.environment = environment;
        // The secrets come from the keychain in memory. The start reads them, and this keeps it
        // away from the user's real keychain.
        options.secrets =
            std::make_shared<ProviderSecretStore>(std::make_shared<SystemProviderSecretStorage>(keychain));
        // The log callback writes into the fixture, which is what lets a test compare the
        // controller's own messages and the server's output in one list.
        return std::make_unique<LocalServices>(
            layout(), std::nullopt, [this](const QString &line) { log << line; }, options);
    }

    QString node;
    QTemporaryDir folder;
    QStringList log;
    // Shared with the secret store, so a test can make reads fail through this pointer while the
    // controller holds the same object.
    std::shared_ptr<TestSupport::MemoryKeychain> keychain = std::make_shared<TestSupport::MemoryKeychain>();
};

TEST_F(LocalServicesServer, startsOnceOnItsPortAndStopsWithOneTermination)
{
    auto controller = services();
    runTask(controller->startAtLaunch(), std::chrono::seconds(30));
    // Asserted and not merely expected, because the lines below read the process id and would have
    // none after a failed start.
    ASSERT_EQ(controller->server(), LocalServicePhase::running(8799)) << log.join(u'\n').toStdString();
    ASSERT_TRUE(controller->serverProcessId().has_value());
    EXPECT_EQ(controller->serverURL(), QUrl(QStringLiteral("http://127.0.0.1:8799")));
    EXPECT_TRUE(log.contains(QStringLiteral("spawned server pid=%1").arg(*controller->serverProcessId())));
    // The script prints "listening" and "ready" in a single call. The output has to be split at
    // the line break, with the prefix put on each part.
    EXPECT_TRUE(log.contains(QStringLiteral("[server] listening")));
    EXPECT_TRUE(log.contains(QStringLiteral("[server] ready")));

    // Kept in a variable, because the controller forgets the id once the server has stopped and
    // the check on the process comes after that.
    const qint64 pid = *controller->serverProcessId();
    runTask(controller->startAtLaunch());
    EXPECT_EQ(controller->serverProcessId(), pid) << "a second start does nothing";

    // Two quit requests at once share one stop: one SIGTERM.
    auto first = controller->stopAll();
    auto second = controller->stopAll();
    EXPECT_TRUE(runTask(std::move(first), std::chrono::seconds(15)));
    EXPECT_TRUE(runTask(std::move(second), std::chrono::seconds(15)));
    EXPECT_EQ(controller->server(), LocalServicePhase::stopped());
    EXPECT_FALSE(controller->serverProcessId().has_value());
    // Signal 0 delivers nothing and only asks whether the process exists. A child that has exited
    // but was not yet reaped would still be found, so -1 also shows that its exit was collected.
    EXPECT_EQ(::kill(pid_t(pid), 0), -1) << "the child is gone";
    EXPECT_EQ(log.count(QStringLiteral("[server] TERM")), 1);
}

// Another user of this computer holds the first port with a listener that never answers: it is not asked
// anything, the server starts on the next port at once, and that is said once.
TEST_F(LocalServicesServer, anotherUsersListenerOnTheFirstPortIsPassedOverAndSaidOnce)
{
    // Opening a port as someone else needs root, so the check comes before anything is started.
    if (!TestSupport::OtherUserListener::available()) {
        if (TestSupport::toolsMustBePresent())
            FAIL() << "another user can be played only as root";
        GTEST_SKIP() << "another user can be played only as root";
    }
    TestSupport::OtherUserListener other(8799);
    ASSERT_TRUE(other.listening());
    auto controller = services();
    // Any request to the listener would wait for an answer that never comes.
    runTask(controller->startAtLaunch(), std::chrono::seconds(60));
    // 18799 is the next candidate after 8799. The generous limit above is for a slow start; a port
    // held by another user is recognised by its owner and costs no request.
    ASSERT_EQ(controller->server(), LocalServicePhase::running(18799)) << log.join(u'\n').toStdString();
    // An absent note becomes an empty string, so the comparisons below fail with a readable
    // message instead of reading an empty optional.
    const QString note = controller->portNote().value_or(QString());
    EXPECT_TRUE(note.startsWith(u"Port 8799 is held by another user of this computer (uid 65534"_qs) &&
                note.endsWith(u"), so the local server runs on port 18799."_qs))
        << note.toStdString();
    EXPECT_EQ(log.count(note), 1) << log.join(u'\n').toStdString();
    // Health requests normally tell what holds a port. Here no bytes at all may arrive, since the
    // listener belongs to a different user.
    EXPECT_EQ(other.received(), QByteArray()) << "nothing was sent to the other user's listener";
    EXPECT_TRUE(runTask(controller->stopAll(), std::chrono::seconds(15)));
}

TEST_F(LocalServicesServer, aServerThatIgnoresTerminationIsKilledAfterTheGracePeriod)
{
    // With this variable the script's handler only logs, and having a handler turns off Node's
    // default exit on SIGTERM. Nothing but a forced kill can end the process.
    auto controller = services({{QStringLiteral("IGNORE_TERM"), QStringLiteral("1")}});
    runTask(controller->startAtLaunch(), std::chrono::seconds(30));
    ASSERT_EQ(controller->server(), LocalServicePhase::running(8799)) << log.join(u'\n').toStdString();
    const qint64 pid = *controller->serverProcessId();
    // The grace period and the kill both have to fit into these 15 seconds. stopAll() still
    // reports success, because the process is gone in the end.
    EXPECT_TRUE(runTask(controller->stopAll(), std::chrono::seconds(15)));
    EXPECT_EQ(::kill(pid_t(pid), 0), -1);
    // The logged line shows that the polite signal was sent first and that the kill was not
    // immediate.
    EXPECT_TRUE(log.contains(QStringLiteral("[server] ignored TERM")));
}

TEST_F(LocalServicesServer, aKeychainThatCannotBeReadStartsNothing)
{
    // The failure is set before the start, as the credentials are read ahead of spawning the
    // server. A server started without them would run with connected apps silently missing.
    keychain->failWith(TestSupport::MemoryKeychain::Operation::read,
                       Platform::KeychainStatus::internalComponent);
    auto controller = services();
    runTask(controller->startAtLaunch());
    EXPECT_EQ(controller->server(),
              LocalServicePhase::failed(Platform::PlatformWords::local(
                  u"Tarsel could not read a saved connected-app credential from Keychain."_qs)));
    EXPECT_FALSE(controller->serverProcessId().has_value());
    // An empty log means that not even the "spawned" line was written, so no process existed for a
    // moment either.
    EXPECT_TRUE(log.isEmpty());
}

// The phone's status line for one command of the test phone (the companion tab's window test's own).
QString testPhone(const QStringList &arguments)
{
    // Each call is a separate run of the helper script. Waiting here blocks this thread, which
    // does no harm because the server and companion answer from processes of their own. A helper
    // that cannot be started also returns "timeout", since waitForFinished() is false in that case
    // too.
    QProcess process;
    process.setProgram(QStandardPaths::findExecutable(u"node"_qs));
    process.setArguments(QStringList{QStringLiteral(TARSEL_SOURCE_DIR) +
                                     u"/tests/TarselMac/Settings/companion-test-device.mjs"_qs} +
                         arguments);
    process.start();
    if (!process.waitForFinished(30000))
        return u"timeout"_qs;
    const QString error = QString::fromUtf8(process.readAllStandardError()).trimmed();
    const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    // Anything on the error stream is appended, so a warning alone makes a comparison with "200"
    // fail and shows its text.
    return error.isEmpty() ? out : out + u" / "_qs + error;
}

// The real server and companion on this computer's own ports: a phone paired with the companion still
// reaches the server after a restart that brought the server back on another of its ports.
TEST(LocalServerRestart, aPairedPhoneReachesTheServerThroughTheCompanionAfterItMovedPorts)
{
    const QString repo = QStringLiteral(TARSEL_SOURCE_DIR);
    const QString node = QStandardPaths::findExecutable(u"node"_qs);
    const QString serverEntry = repo + u"/dist-server/index.js"_qs;
    const QString companionEntry = repo + u"/dist-companion/index.js"_qs;
    // The built server and companion are needed as well as Node. They are build output, so a plain
    // checkout may lack them.
    if (node.isEmpty() || !QFileInfo::exists(serverEntry) || !QFileInfo::exists(companionEntry)) {
        if (TestSupport::toolsMustBePresent())
            FAIL() << "node, dist-server or dist-companion is missing (run npm run build)";
        GTEST_SKIP() << "node, dist-server or dist-companion is missing (run npm run build)";
    }
    // Declared before the controller and therefore removed after it, when the processes no longer
    // use the folder.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    LocalServiceLayout layout;
    layout.node = node;
    layout.serverEntry = serverEntry;
    layout.companionEntry = companionEntry;
    layout.staticDir = folder.filePath(u"static"_qs);
    layout.userData = folder.filePath(u"user-data"_qs);
    layout.dataRoot = folder.filePath(u"data"_qs);
    layout.companionData = folder.filePath(u"companion"_qs);
    // The companion's settings must be on disk before the controller starts, because this test
    // expects the companion to come up at launch without being switched on by hand.
    CompanionPreferences::writePrivate(CompanionPreferences{true, false}.encode(),
                                       QDir(layout.userData).filePath(u"companion-settings.json"_qs));
    LocalServices::Options options;
    // HOME points into the temporary folder, so whatever the programs look up there stays out of
    // the real home folder.
    options.environment = {{u"PATH"_qs, qEnvironmentVariable("PATH")}, {u"HOME"_qs, folder.path()}};
    options.secrets = std::make_shared<ProviderSecretStore>(
        std::make_shared<SystemProviderSecretStorage>(std::make_shared<TestSupport::MemoryKeychain>()));
    // The callback holds a reference to the list, so the list has to outlive the controller and is
    // declared first.
    QStringList log;
    LocalServices services(
        layout, std::nullopt, [&log](const QString &line) { log << line; }, options);
    runTask(services.startAtLaunch(), std::chrono::seconds(60));
    ASSERT_EQ(services.server(), LocalServicePhase::running(8799)) << log.join(u'\n').toStdString();
    ASSERT_EQ(services.companion(), LocalServicePhase::running(8810)) << log.join(u'\n').toStdString();

    // The data folder is new, so the account is created by signing up. Pairing needs a signed-in
    // account, which makes this step come before setPairing().
    const ZerezuvAccount account =
        runTask(SignInClient::signIn(services.serverURL()->toString(), u"restart@example.test"_qs,
                                     u"correct horse battery staple"_qs, SignInClient::SignInMode::signUp),
                std::chrono::seconds(30));
    runTask(services.setPairing(true, false, account), std::chrono::seconds(30));
    // Checks both the status and the pairing inside it, as the link below is built from the
    // status.
    ASSERT_TRUE(services.companionStatus() && services.companionStatus()->pairing)
        << services.pairingError().value_or(QString()).toStdString();
    const std::optional<QUrl> link = services.companionStatus()->pairingLink(u"Restart test"_qs);
    ASSERT_TRUE(link);
    // This file is what carries the pairing from one helper run to the next: "pair" is given its
    // path to fill, and "call" is given the same path later.
    const QString phone = folder.filePath(u"phone.json"_qs);
    ASSERT_EQ(testPhone({u"pair"_qs, link->toString(QUrl::FullyEncoded), phone}), u"200"_qs);
    // A successful call before the restart is the baseline. Without it, a failure afterwards could
    // not be put down to the changed port.
    ASSERT_EQ(testPhone({u"call"_qs, phone, u"GET"_qs, u"/api/bots"_qs}), u"200"_qs);

    // Another program takes 8799 while the server is down.
    TestSupport::TestHttpServer other;
    // The answer names a different app, so the controller sees a foreign program on the port and
    // neither adopts it nor treats it as its own server.
    other.setHandler([](const TestSupport::RecordedRequest &) {
        return TestSupport::ScriptedReply::json(200, R"({"app":"other"})");
    });
    bool taken = false;
    // The port is free only between the old server's exit and the new one's start. Listening from
    // inside the change signal uses that gap, and `taken` keeps later signals from trying again
    // once it has worked.
    QObject::connect(&services, &LocalServices::serverChanged, &services, [&] {
        if (!taken && services.server() == LocalServicePhase::stopped())
            taken = other.listen(8799);
    });
    // Remembered to show later that the companion was replaced and did not merely keep running.
    const qint64 companion = services.companionProcessId().value_or(0);
    runTask(services.restartServer(), std::chrono::seconds(90));
    ASSERT_TRUE(taken);
    // The old port now belongs to the other program, so the server has to fall back to 18799.
    ASSERT_EQ(services.server(), LocalServicePhase::running(18799)) << log.join(u'\n').toStdString();
    // The companion has to come back on its previous port, because that is the address the phone
    // stored when it was paired.
    ASSERT_EQ(services.companion(), LocalServicePhase::running(8810)) << log.join(u'\n').toStdString();
    // The old id is the fallback value, so a companion without a process id fails this check
    // instead of passing it.
    EXPECT_NE(services.companionProcessId().value_or(companion), companion);
    // The same phone file is used without pairing again. The answer shows that the pairing
    // survived and that the new companion forwards to 18799.
    EXPECT_EQ(testPhone({u"call"_qs, phone, u"GET"_qs, u"/api/bots"_qs}), u"200"_qs)
        << "the phone's request reached the server on its new port";
    EXPECT_TRUE(runTask(services.stopAll(), std::chrono::seconds(30)));
}

TEST(LocalServices, withoutALayoutTheStartFailsWithTheDiscoverySentence)
{
    const NodeRuntime runtime{u"/usr/bin/node"_qs, NodeVersion{20, 0, 0}, NodeRuntime::Source::processPath};
    // The layout and the Node report are left empty, and only the issue is filled. The controller
    // must take its sentence from there.
    LocalServiceDiscovery discovery{
        std::nullopt, std::nullopt,
        LocalServiceDiscoveryIssue{LocalServiceDiscoveryIssue::ServerFilesMissing{runtime}}};
    // The third argument is an empty log callback, so a start that fails this early has to work
    // without one.
    LocalServices withIssue(std::nullopt, discovery, {});
    runTask(withIssue.startAtLaunch());
    EXPECT_EQ(withIssue.server(), LocalServicePhase::failed(discovery.issue->message()));
    LocalServices withoutDiscovery(std::nullopt, std::nullopt, {});
    runTask(withoutDiscovery.startAtLaunch());
    // With no discovery to explain the failure, a general sentence takes the place of the specific
    // one.
    EXPECT_EQ(withoutDiscovery.server(),
              LocalServicePhase::failed(u"Tarsel could not find its Node runtime or server files."_qs));
    EXPECT_TRUE(runTask(withoutDiscovery.stopAll())) << "nothing running is stopped at once";
}

// The firewall is asked about the companion port only when a Node runtime is known, off the main thread,
// and its verdict is published.
TEST(LocalServices, publishesTheFirewallVerdictForTheCompanionPort)
{
    // Atomic because the check writes both values on a worker thread and the test reads them on
    // its own.
    std::atomic<int> asked{0};
    std::atomic<bool> offMainThread{false};
    const auto check = [&](int port) {
        ++asked;
        // The application object belongs to the main thread, so comparing with its thread tells
        // whether the question left it.
        offMainThread = QThread::currentThread() != QCoreApplication::instance()->thread();
        return FirewallStatus::notAllowed(u"port %1/tcp"_qs.arg(port), false);
    };
    // Neither a layout nor a discovery is given, so no Node path is known, and a verdict about an
    // executable would have no subject.
    LocalServices unknown(std::nullopt, std::nullopt, {});
    runTask(unknown.refreshFirewallStatus(check));
    EXPECT_EQ(unknown.firewall(), std::nullopt);
    EXPECT_EQ(asked, 0) << "no Node executable, no question";

    const NodeRuntime runtime{u"/usr/bin/node"_qs, NodeVersion{23, 4, 0}, NodeRuntime::Source::system};
    // The server files are missing here but the Node report has a runtime. That is enough for the
    // firewall question, which does not depend on a complete layout.
    LocalServiceDiscovery discovery{
        std::nullopt, NodeRuntimeReport{runtime, NodeRequirement::repositoryDefault(), {}},
        LocalServiceDiscoveryIssue{LocalServiceDiscoveryIssue::ServerFilesMissing{runtime}}};
    LocalServices known(std::nullopt, discovery, {});
    EXPECT_EQ(known.nodeRuntime(), runtime);
    EXPECT_EQ(known.unavailableReason(), discovery.issue->message());
    int changes = 0;
    QObject::connect(&known, &LocalServices::firewallChanged, &known, [&] { ++changes; });
    runTask(known.refreshFirewallStatus(check));
    // The check was handed port 8810, the companion's usual port, although no companion is
    // running.
    EXPECT_EQ(known.firewall(), FirewallStatus::notAllowed(u"port 8810/tcp"_qs, false));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(offMainThread);
    // One refresh with a new verdict signals exactly once.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(known.companion(), LocalServicePhase::stopped());
}

TEST(LocalServicesEnvironment, setsTheFoldersPortAndSwitchesAndChecksTheCredentials)
{
    // The starting map holds what a user's shell could pass on: a credential, a broker address and
    // a blank sign-in switch. The results below show which of these survive.
    const QMap<QString, QString> base{{u"PATH"_qs, u"/usr/bin"_qs},
                                      {u"COMPOSIO_API_KEY"_qs, u"inherited"_qs},
                                      {u"ZUV_COMPOSIO_BROKER_URL"_qs, u"http://localhost:9000"_qs},
                                      {u"ZUV_PASSWORD_SIGNIN"_qs, u"  "_qs}};
    // The last argument is false for a packaged run. No stored credentials are given, so anything
    // secret in the result would have come from the inherited map.
    const auto env =
        LocalServices::makeServerEnvironment(base, u"/s"_qs, u"/u"_qs, u"/d"_qs, 8799, {}, false);
    EXPECT_EQ(env.value(u"ZUV_STATIC_DIR"_qs), u"/s"_qs);
    EXPECT_EQ(env.value(u"ZUV_USER_DATA"_qs), u"/u"_qs);
    EXPECT_EQ(env.value(u"ZUV_DATA_DIR"_qs), u"/d"_qs);
    EXPECT_EQ(env.value(u"ZUV_PORT"_qs), u"8799"_qs);
    EXPECT_EQ(env.value(u"ZUV_DESKTOP_APP"_qs), u"true"_qs);
    // A switch of blanks counts as not set, so it is turned on. An explicit "off" is respected
    // further down.
    EXPECT_EQ(env.value(u"ZUV_PASSWORD_SIGNIN"_qs), u"on"_qs);
    EXPECT_FALSE(env.contains(u"COMPOSIO_API_KEY"_qs)) << "a packaged run drops inherited credentials";
    EXPECT_EQ(env.value(u"PATH"_qs), u"/usr/bin"_qs);

    // The same call as a development run, where the inherited credential is kept.
    const auto development =
        LocalServices::makeServerEnvironment(base, u"/s"_qs, u"/u"_qs, u"/d"_qs, 8799, {}, true);
    EXPECT_EQ(development.value(u"COMPOSIO_API_KEY"_qs), u"inherited"_qs);

    // A broker token is accepted in this form: 64 characters in lower case. The failing cases
    // below use 63 characters and capitals.
    const QByteArray token(64, 'a');
    // Stored credentials win over inherited ones, so "inherited" gives way to "key". Its line
    // break is passed on untouched, not trimmed.
    const auto brokered = LocalServices::makeServerEnvironment(
        base, u"/s"_qs, u"/u"_qs, u"/d"_qs, 8799,
        {{u"composio-api"_qs, QByteArray("key\n")}, {u"composio-broker-token"_qs, token}}, true);
    EXPECT_EQ(brokered.value(u"COMPOSIO_API_KEY"_qs), u"key\n"_qs);
    EXPECT_EQ(brokered.value(u"ZUV_COMPOSIO_BROKER_URL"_qs), u"http://localhost:9000"_qs);
    EXPECT_EQ(brokered.value(u"ZUV_COMPOSIO_BROKER_TOKEN"_qs), QString::fromLatin1(token));

    // A packaged run ignores the inherited broker address for the built-in one; a token alone sets only the
    // two broker variables; a chosen password sign-in switch passes unchanged.
    QMap<QString, QString> off = base;
    // Worked on as a copy, because `base` is used again by the failing cases.
    off.insert(u"ZUV_PASSWORD_SIGNIN"_qs, u"off"_qs);
    const auto packaged = LocalServices::makeServerEnvironment(off, u"/s"_qs, u"/u"_qs, u"/d"_qs, 8799,
                                                               {{u"composio-broker-token"_qs, token}}, false);
    EXPECT_EQ(packaged.value(u"ZUV_COMPOSIO_BROKER_URL"_qs), QLatin1String(LocalServices::defaultBrokerURL));
    EXPECT_EQ(packaged.value(u"ZUV_COMPOSIO_BROKER_TOKEN"_qs), QString::fromLatin1(token));
    EXPECT_FALSE(packaged.contains(u"COMPOSIO_API_KEY"_qs));
    EXPECT_EQ(packaged.value(u"ZUV_PASSWORD_SIGNIN"_qs), u"off"_qs);

    using Kind = LocalServiceEnvironmentError::Kind;
    // Each case breaks one rule and names the expected error. A credential must be neither empty
    // nor contain a zero byte, a token must have the right length and case, and a broker address
    // may not be plain http to example.com or use ftp, while http to localhost was accepted above.
    // The explicit length 3 is needed to get past the zero byte in the text.
    const struct {
        QMap<QString, QByteArray> secrets;
        QString brokerURL;
        LocalServiceEnvironmentError expected;
    } failures[] = {
        {{{u"composio-api"_qs, QByteArray()}}, {}, {Kind::invalidProviderCredential, u"Composio"_qs}},
        {{{u"composio-api"_qs, QByteArray("a\0b", 3)}},
         {},
         {Kind::invalidProviderCredential, u"Composio"_qs}},
        {{{u"composio-broker-token"_qs, QByteArray(63, 'a')}},
         {},
         {Kind::invalidProviderCredential, u"Composio managed"_qs}},
        {{{u"composio-broker-token"_qs, QByteArray(64, 'A')}},
         {},
         {Kind::invalidProviderCredential, u"Composio managed"_qs}},
        {{{u"composio-broker-token"_qs, token}}, u"http://example.com"_qs, {Kind::invalidBrokerURL}},
        {{{u"composio-broker-token"_qs, token}}, u"ftp://localhost"_qs, {Kind::invalidBrokerURL}},
    };
    for (const auto &failure : failures) {
        QMap<QString, QString> withURL = base;
        // The address from `base` is overwritten in every case, with an empty one where the
        // credential is what should fail.
        withURL.insert(u"ZUV_COMPOSIO_BROKER_URL"_qs, failure.brokerURL);
        try {
            LocalServices::makeServerEnvironment(withURL, u"/s"_qs, u"/u"_qs, u"/d"_qs, 8799, failure.secrets,
                                                 true);
            // Reached only if nothing was thrown; without this line an accepted bad value would
            // pass unnoticed.
            ADD_FAILURE() << "accepted " << failure.expected.description().toStdString();
        } catch (const LocalServiceEnvironmentError &error) {
            // The whole error is compared, so a case that fails for a different reason or names
            // the wrong service does not pass.
            EXPECT_EQ(error, failure.expected) << error.description().toStdString();
        }
    }
}

TEST(NodeRuntimeLocator, anExplicitNodeWinsAndOtherwiseTheNewestOnPath)
{
    // The texts are deliberately uneven: one ends in a line break and one has a "-nightly" suffix,
    // and both must still be read as versions. The empty text belongs to a program that runs but
    // reports nothing.
    QMap<QString, QString> versions{{u"/opt/a/node"_qs, u"v20.1.0\n"_qs},
                                    {u"/opt/b/node"_qs, u"v22.3.0-nightly"_qs},
                                    {u"/opt/old/node"_qs, u"v18.19.0"_qs},
                                    {u"/opt/mute/node"_qs, QString()},
                                    {u"/custom/node"_qs, u"v20.0.0"_qs}};
    NodeRuntimeLocator::System system;
    system.isExecutable = [&](const QString &path) { return versions.contains(path); };
    // An empty text becomes no answer, which is a different state from a path that is not
    // executable.
    system.nodeVersion = [&](const QString &path) -> std::optional<QString> {
        const QString text = versions.value(path);
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    const NodeRequirement requirement{NodeVersion{20, 0, 0}};
    // The order does not favour the winner, and /opt/b appears twice. Node 18.19.0 is below the
    // minimum and /opt/mute has no version, which leaves 20.1.0 and 22.3.0, and the newer one is
    // taken.
    const QString path = u"/opt/old:/opt/a:relative:/opt/b:/opt/mute:/opt/b"_qs;

    const auto onPath = NodeRuntimeLocator{{{u"PATH"_qs, path}}, {}, {}, requirement, system}.locate();
    ASSERT_TRUE(onPath.runtime.has_value());
    EXPECT_EQ(onPath.runtime->path, u"/opt/b/node"_qs);
    EXPECT_EQ(onPath.runtime->version, (NodeVersion{22, 3, 0}));

    // The chosen path is trimmed and taken although 22.3.0 is on PATH. Its 20.0.0 equals the
    // minimum, which is enough.
    const auto chosen =
        NodeRuntimeLocator{
            {{u"PATH"_qs, path}, {u"TARSEL_NODE"_qs, u" /custom/node "_qs}}, {}, {}, requirement, system}
            .locate();
    EXPECT_EQ(chosen.runtime->path, u"/custom/node"_qs);
    EXPECT_EQ(chosen.runtime->source, NodeRuntime::Source::explicitPath);

    // The explicit path is not executable here, and the search ends without a result because PATH
    // offers nothing suitable.
    const auto none =
        NodeRuntimeLocator{{{u"PATH"_qs, u"/opt/old:/opt/mute"_qs}, {u"TARSEL_NODE"_qs, u"/nowhere"_qs}},
                           {},
                           {},
                           requirement,
                           system}
            .locate();
    EXPECT_FALSE(none.runtime.has_value());
    // The message lists the rejected programs in the order of PATH, each with its reason. The
    // unusable TARSEL_NODE value is not among them, as no program was found there.
    EXPECT_EQ(none.failureMessage(),
              u"Tarsel could not find Node 20.0 or newer. It found only: /opt/old/node (v18.19.0, too old); "
              "/opt/mute/node (did not report a version). Install Node 20 or newer (for example `nvm install "
              "--lts`), or set TARSEL_NODE to the full "
              "path of a Node binary, then reopen Tarsel."_qs);
}

TEST(LocalServiceLayout, aDevelopmentRunTakesTheCheckoutsBuildOutput)
{
    QTemporaryDir folder;
    NodeRuntimeLocator::System system;
    // Exactly one path is executable, so the result cannot depend on what is installed on the
    // computer running the test.
    system.isExecutable = [](const QString &path) { return path == u"/usr/bin/node"; };
    system.nodeVersion = [](const QString &) { return std::optional<QString>(u"v23.5.1"_qs); };
    const LocalServiceLayout::Folders folders{folder.filePath(u"home"_qs), folder.filePath(u"share"_qs)};
    const QString home = folder.filePath(u"home"_qs);

    // The test does not create /src/tarsel, so the entry and static paths are composed from the
    // root without a check that the build output exists.
    const auto development = LocalServiceLayout::discoverWithReport(
        {{u"TARSEL_REPO_ROOT"_qs, u"/src/tarsel"_qs}, {u"HOME"_qs, home}, {u"PATH"_qs, u"/usr/bin"_qs}},
        folders, system);
    ASSERT_TRUE(development.layout.has_value());
    EXPECT_FALSE(development.issue.has_value());
    EXPECT_EQ(development.layout->serverEntry, u"/src/tarsel/dist-server/index.js"_qs);
    EXPECT_EQ(development.layout->staticDir, u"/src/tarsel/dist"_qs);
    EXPECT_EQ(development.layout->workingDirectory, u"/src/tarsel"_qs);
    EXPECT_EQ(development.layout->dataRoot, home + u"/.tarsel"_qs);
    EXPECT_EQ(development.layout->node, u"/usr/bin/node"_qs);
    // The folders for user data and the companion are created during discovery, so the programs
    // can be started without further preparation.
    EXPECT_TRUE(QDir(development.layout->userData).exists());
    EXPECT_TRUE(QDir(development.layout->companionData).exists());

    // The same folders and Node, but without TARSEL_REPO_ROOT, make this a packaged run with no
    // resource folder to take the programs from.
    const auto packaged = LocalServiceLayout::discoverWithReport(
        {{u"HOME"_qs, home}, {u"PATH"_qs, u"/usr/bin"_qs}}, folders, system);
    ASSERT_TRUE(packaged.issue.has_value());
    EXPECT_TRUE(std::holds_alternative<LocalServiceDiscoveryIssue::ServerFilesMissing>(packaged.issue->kind));
    // Only the beginning is compared, up to the remark that the Node found is fine; the text
    // continues after it.
    EXPECT_TRUE(packaged.issue->message().startsWith(
        u"This Tarsel build does not include the local server files, so it cannot start the server or the "
        "companion (Node v23.5.1 at /usr/bin/node is fine)."_qs));

    // A blank ZUV_DATA_DIR counts as set and unusable, so the run fails instead of falling back to
    // a default folder the user did not ask for.
    const auto blank = LocalServiceLayout::discoverWithReport({{u"TARSEL_REPO_ROOT"_qs, u"/src/tarsel"_qs},
                                                               {u"ZUV_DATA_DIR"_qs, u"  "_qs},
                                                               {u"PATH"_qs, u"/usr/bin"_qs}},
                                                              folders, system);
    ASSERT_TRUE(blank.issue.has_value());
    EXPECT_EQ(
        blank.issue->message(),
        u"Tarsel could not use its local data folder. Check ZUV_DATA_DIR or choose a data folder in Settings."_qs);
    EXPECT_FALSE(blank.node.has_value()) << "no Node search without a data folder";

    NodeRuntimeLocator::System nothing;
    // No version function is set, as there is no executable whose version could be asked for.
    nothing.isExecutable = [](const QString &) { return false; };
    const auto noNode = LocalServiceLayout::discoverWithReport(
        {{u"TARSEL_REPO_ROOT"_qs, u"/src/tarsel"_qs}, {u"HOME"_qs, home}, {u"PATH"_qs, u"/nowhere"_qs}},
        folders, nothing);
    ASSERT_TRUE(noNode.issue.has_value());
    EXPECT_TRUE(std::holds_alternative<LocalServiceDiscoveryIssue::NodeNotFound>(noNode.issue->kind));
    // The report is present although no Node was found, unlike in the blank data folder case,
    // where the search was never made.
    EXPECT_TRUE(noNode.node.has_value());
}

} // namespace
