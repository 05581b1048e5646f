/*
 * Exercises the object that starts the bridge program as a child process, talks to its HTTP
 * control API and publishes state and errors. Pure functions come first: decoding state, building
 * request bodies and wording refusals. The later tests use Harness, where the child is a small
 * script and the control API is served by the test, so process handling and HTTP answers can be
 * steered separately. A start launches the child with a new token, asks for the state until it is
 * answered, and then polls; a stop ends both. The final test replaces both halves with the real
 * program.
 */
#include "TarselMacCore/Computer/ComputerBridge.h"

#include "Platform/Preferences.h"
#include "support/FreePorts.h"
#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/RequiredTools.h"
#include <csignal>
#include <unistd.h>

// The bridge controller: its rules and bodies, then the controller with a stand-in child whose control API
// the test serves, and with the real bridge program.

namespace {

using namespace TarselMacCore;
using namespace std::chrono_literals;
using TestSupport::runTask;
using TestSupport::ScriptedReply;
using TestSupport::TestHttpServer;
using TestSupport::waitUntil;

// Both paths are built from the source folder fixed at compile time, so the tests can run from any
// working directory.
const QString childScript = QStringLiteral(TARSEL_SOURCE_DIR "/tests/support/fake-bridge-child.mjs");
const QString realProgram = QStringLiteral(TARSEL_SOURCE_DIR "/bridge/host.mjs");

TEST(ComputerBridgeState, decodesLenientlyFieldByField)
{
    struct Case {
        const char *json;
        std::optional<ComputerBridgeState> expected;
    };
    // Each field is given a value other than its default, so a field forgotten in decoding or
    // encoding makes a comparison below fail.
    ComputerBridgeState full;
    full.paired = true;
    full.computerId = u"c1"_qs;
    full.label = u"Desk"_qs;
    full.cloudUrl = u"https://tarsel.example"_qs;
    full.fullAccess = true;
    full.connected = true;
    full.browserOpen = true;
    full.userControlling = true;
    full.agentActive = true;
    full.error = u"e"_qs;
    // A field of the wrong type falls back to its default without spoiling the rest: "yes" and 1
    // are not taken as true, and 3 is no label. Unknown keys are ignored. Only a document that is
    // not an object is refused as a whole.
    const Case cases[] = {
        {"{}", ComputerBridgeState{}},
        {R"({"paired":"yes","label":3,"fullAccess":1,"error":null})", ComputerBridgeState{}},
        {R"({"paired":true,"computerId":"c1","label":"Desk","cloudUrl":"https://tarsel.example","fullAccess":true,
             "connected":true,"browserOpen":true,"userControlling":true,"agentActive":true,"error":"e","x":1})",
         full},
        {"[]", std::nullopt},
        {"true", std::nullopt},
    };
    for (const Case &c : cases) {
        std::optional<ComputerBridgeState> decoded;
        try {
            // A throw leaves the optional empty, so refused input compares equal to the nullopt in
            // the table.
            decoded = ComputerBridgeState::fromJson(nlohmann::json::parse(c.json));
        } catch (const std::exception &) {
        }
        EXPECT_EQ(decoded, c.expected) << c.json;
    }
    // Booleans are written even when false, while unset optional fields are left out instead of
    // being written as null.
    EXPECT_EQ(ComputerBridgeState{}.toJson(), nlohmann::json::parse(R"({"paired":false,"fullAccess":false,
        "connected":false,"browserOpen":false,"userControlling":false,"agentActive":false})"));
    EXPECT_EQ(ComputerBridgeState::fromJson(full.toJson()), full);
}

TEST(ComputerBridge, buildsItsBodiesAndReadsRefusals)
{
    // The code loses the whitespace around it but keeps the space inside; the label is passed on
    // as typed.
    EXPECT_EQ(ComputerBridge::pairBody(u" \nAB CD\n "_qs, u" Desk "_qs, std::nullopt),
              nlohmann::json::parse(R"({"code":"AB CD","label":" Desk "})"));
    // An empty cloud URL is treated like an absent one and adds no key.
    EXPECT_EQ(ComputerBridge::pairBody(u"X"_qs, u""_qs, u""_qs),
              nlohmann::json::parse(R"({"code":"X","label":""})"));
    EXPECT_EQ(ComputerBridge::pairBody(u"X"_qs, u"L"_qs, u"https://t.example"_qs),
              nlohmann::json::parse(R"({"code":"X","label":"L","cloudUrl":"https://t.example"})"));
    // The cloud URL keeps its port, which is part of the origin the code belongs to.
    EXPECT_EQ(ComputerBridge::linkBody({u"ABCD-EFGH"_qs, QUrl(u"https://api.tarsel.example:8443"_qs)},
                                       u"mac-1"_qs, u"Desk"_qs),
              nlohmann::json::parse(R"({"code":"ABCD-EFGH","cloudUrl":"https://api.tarsel.example:8443",
                                        "machineId":"mac-1","label":"Desk"})"));

    const QString install = u"6F9619FF-8B86-D011-B42D-00CF4FC964FF"_qs;
    const ZerezuvAccount account{u" https://tarsel.example "_qs, u"session"_qs, u"v1"_qs, std::nullopt};
    // Registration normalises its input: the URL and the label are trimmed, the install ID is
    // written in lower case, and the cookie's name and value are joined with "=".
    EXPECT_EQ(ComputerBridge::registrationBody(account, install, u" Desk "_qs),
              nlohmann::json::parse(R"({"cloudUrl":"https://tarsel.example","cookie":"session=v1",
                  "installId":"6f9619ff-8b86-d011-b42d-00cf4fc964ff","label":"Desk"})"));
    // A label of only spaces is replaced by a general name, and the next check shows a long one
    // cut from 100 to 80 characters.
    EXPECT_EQ(ComputerBridge::registrationBody(account, install, u"   "_qs)->at("label"), "My computer");
    EXPECT_EQ(ComputerBridge::registrationBody(account, install, QString(100, u'a'))->at("label"),
              std::string(80, 'a'));
    struct Unfit {
        const char *name;
        ZerezuvAccount account;
        QString install;
    };
    // Each row spoils one requirement and keeps the others valid, so a failure names the
    // requirement at fault. Plain http is refused even for loopback, because the body carries the
    // session cookie.
    const Unfit unfit[] = {
        {"http", {u"http://tarsel.example"_qs, u"s"_qs, u"v"_qs, std::nullopt}, install},
        {"loopback http", {u"http://127.0.0.1:8799"_qs, u"s"_qs, u"v"_qs, std::nullopt}, install},
        {"no host", {u"https:///x"_qs, u"s"_qs, u"v"_qs, std::nullopt}, install},
        {"not a UUID", {u"https://tarsel.example"_qs, u"s"_qs, u"v"_qs, std::nullopt}, u"install-1"_qs},
        {"no cookie name", {u"https://tarsel.example"_qs, u""_qs, u"v"_qs, std::nullopt}, install},
        {"no cookie value", {u"https://tarsel.example"_qs, u"s"_qs, u""_qs, std::nullopt}, install},
    };
    for (const Unfit &c : unfit)
        EXPECT_EQ(ComputerBridge::registrationBody(c.account, c.install, u"Desk"_qs), std::nullopt) << c.name;

    EXPECT_EQ(ComputerBridge::refusalMessage(400, R"({"error":"That code has expired."})"),
              u"That code has expired."_qs);
    // The bridge's own words are used only when the body is JSON with a text under "error". HTML,
    // an empty body, another key or a number all fall back to a sentence with the status code.
    for (const QByteArray &body : {QByteArray("<html>Bad gateway</html>"), QByteArray(),
                                   QByteArray(R"({"message":"x"})"), QByteArray(R"({"error":5})")})
        EXPECT_EQ(ComputerBridge::refusalMessage(502, body), u"The computer bridge answered 502."_qs)
            << body.constData();
}

// A controller whose child is the stand-in and whose control API is the test's server.
struct Harness {
    // The server must listen before its port is copied into the options. Environment variables
    // belong to the whole test process and are inherited by the child, so switches set by an
    // earlier test are cleared here. A test that needs one sets it after making its Harness and
    // before the start.
    Harness()
    {
        server.listen();
        for (const char *name : {"FAKE_BRIDGE_EXIT", "FAKE_BRIDGE_IGNORE_TERM", "FAKE_BRIDGE_OUTPUT"})
            qunsetenv(name);
        qputenv("FAKE_BRIDGE_RECORD", record().toLocal8Bit());
        options.port = server.port();
        options.entry = childScript;
        // Short pauses keep the tests quick; the waits for the child and for polls below rely on
        // them.
        options.readinessPause = 20ms;
        options.pollInterval = 100ms;
    }

    // Node is looked up on the search path, and the other paths lie in the temporary folder, so
    // nothing touches a real installation or its data.
    LocalServiceLayout layout() const
    {
        LocalServiceLayout l;
        l.node = QStandardPaths::findExecutable(u"node"_qs);
        l.serverEntry = dir.filePath(u"server/index.js"_qs);
        l.userData = dir.filePath(u"data"_qs);
        return l;
    }
    // The options are handed over here, so a test changes them before calling this.
    ComputerBridge &make()
    {
        bridge = std::make_unique<ComputerBridge>(
            layout(), [this](const QString &line) { log << line; }, options);
        return *bridge;
    }
    QString record() const { return dir.filePath(u"child.json"_qs); }
    // Gives an empty object while the child has not written its record, and also when the JSON is
    // still incomplete, so callers can simply poll until it is filled.
    QJsonObject recorded() const
    {
        QFile file(record());
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    }
    // Is 0 until the record exists, a value that gone() never reports as ended.
    pid_t pid() const { return pid_t(recorded().value(u"pid"_qs).toInt()); }

    QTemporaryDir dir;
    TestHttpServer server;
    ComputerBridge::Options options;
    QStringList log;
    // Declared last and therefore destroyed first, while the log its callback writes to, the
    // server and the folder still exist.
    std::unique_ptr<ComputerBridge> bridge;
};

bool gone(pid_t pid)
{
    // Signal 0 delivers nothing and only tests whether the process can be signalled. The check for
    // a positive number is needed because 0 would address the test's own process group. A child
    // that has ended but has not been collected still counts as present.
    return pid > 0 && ::kill(pid, 0) != 0;
}

TEST(ComputerBridge, saysWhenTheBridgeIsMissing)
{
    // Without any layout there is nothing to launch, and the start reports that as an error
    // instead of throwing.
    ComputerBridge none(std::nullopt, {});
    runTask(none.start());
    EXPECT_EQ(none.lastError(), u"The computer bridge is missing from this build."_qs);
    Harness h;
    // Clearing the fixed entry makes the controller search for the program relative to its layout.
    h.options.entry.reset();
    ComputerBridge &bridge = h.make();
    EXPECT_EQ(bridge.entry(), std::nullopt);
    runTask(bridge.start());
    EXPECT_EQ(bridge.lastError(), u"The computer bridge is missing from this build."_qs);
    EXPECT_FALSE(bridge.hasProcess());
    QDir().mkpath(h.dir.filePath(u"bridge"_qs));
    QFile script(h.dir.filePath(u"bridge/host.mjs"_qs));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.close();
    // The same controller finds the file created after its failed start, so the lookup is repeated
    // and a missing program is not remembered. An empty file is enough, as only its presence
    // matters.
    EXPECT_EQ(bridge.entry(), h.dir.filePath(u"bridge/host.mjs"_qs));
}

TEST(ComputerBridge, startsWithANewTokenAndPollsUntilStopped)
{
    Harness h;
    int stateReads = 0;
    // The first two state reads succeed, which covers the start, and later ones fail with 500. The
    // counter rises only for /state because the path is compared first.
    h.server.setHandler([&](const TestSupport::RecordedRequest &request) {
        if (request.path() == "/state" && ++stateReads <= 2)
            return ScriptedReply::json(200, R"({"paired":true,"label":"Desk"})");
        return ScriptedReply::text(500, "busy");
    });
    ComputerBridge &bridge = h.make();
    runTask(bridge.start());
    EXPECT_TRUE(bridge.running());
    EXPECT_EQ(bridge.lastError(), std::nullopt);
    EXPECT_EQ(bridge.state().label, u"Desk"_qs);
    const QString first = bridge.token();
    // The test's server answers the start, not the child, so the bridge can be running before the
    // script has written its record.
    ASSERT_TRUE(waitUntil([&] { return !h.recorded().isEmpty(); }, 5s));
    // The token is 64 lower-case hex digits, which is 32 bytes.
    EXPECT_TRUE(QRegularExpression(u"\\A[0-9a-f]{64}\\z"_qs).match(first).hasMatch()) << first.toStdString();
    // The child and the request below must carry the same token, since it is what lets the
    // controller recognise its own child.
    EXPECT_EQ(h.recorded().value(u"token"_qs).toString(), first);
    EXPECT_EQ(h.recorded().value(u"port"_qs).toString(), QString::number(h.server.port()));
    EXPECT_EQ(h.recorded().value(u"userData"_qs).toString(), h.dir.filePath(u"data"_qs));
    EXPECT_EQ(h.server.lastRequest().header("Authorization"), "Bearer " + first.toLatin1());

    // A second start while the child lives does nothing, not even a new token.
    runTask(bridge.start());
    EXPECT_EQ(bridge.token(), first);

    // Polls that fail change nothing.
    ASSERT_TRUE(waitUntil([&] { return stateReads >= 5; }, 5s));
    EXPECT_TRUE(bridge.running());
    EXPECT_EQ(bridge.state().label, u"Desk"_qs);
    EXPECT_EQ(bridge.lastError(), std::nullopt);

    // The number is read before the stop so that the end of this particular child can be checked
    // afterwards.
    const pid_t child = h.pid();
    bridge.stop();
    EXPECT_FALSE(bridge.running());
    EXPECT_FALSE(bridge.hasProcess());
    EXPECT_EQ(bridge.state().label, u"Desk"_qs) << "the last state stays";
    EXPECT_TRUE(waitUntil([&] { return gone(child); }, 3s));
    const int reads = stateReads;
    // Asserts that no poll follows: a bounded wait gives a poller left running time to read again. A read
    // sent just before the stop may still reach the server; a poller left running would add about five.
    QTest::qWait(500);
    EXPECT_LE(stateReads - reads, 1) << "no poll after a stop";
    // Delivers a late exit notice, if one is queued, before checking that it left no error.
    QCoreApplication::processEvents();
    EXPECT_EQ(bridge.lastError(), std::nullopt) << "a stopped child's exit reports nothing";

    // Starts the count again so that the second start gets successful answers too.
    stateReads = 0;
    runTask(bridge.start());
    EXPECT_TRUE(bridge.running());
    EXPECT_NE(bridge.token(), first);
    // The first child's record is still in the same file, so waiting for it to be non-empty would
    // prove nothing; the new token shows that the second child wrote it.
    ASSERT_TRUE(waitUntil([&] { return h.recorded().value(u"token"_qs).toString() == bridge.token(); }, 5s));
    bridge.stop();
}

TEST(ComputerBridge, passesOnEachReadOfItsChildsOutput)
{
    Harness h;
    qputenv("FAKE_BRIDGE_OUTPUT", "1");
    h.server.setHandler([](const TestSupport::RecordedRequest &) { return ScriptedReply::json(200, "{}"); });
    ComputerBridge &bridge = h.make();
    runTask(bridge.start());
    // Waits for the last piece, so the comparison below sees the whole output in order.
    ASSERT_TRUE(waitUntil([&] { return h.log.contains(u"after"_qs); }, 5s)) << h.log.join(u'|').toStdString();
    // Output is passed on as it is read and not gathered into lines, which is why one word arrives
    // as two entries.
    EXPECT_EQ(h.log, (QStringList{u"hello wo"_qs, u"rld"_qs, u"after"_qs}));
    bridge.stop();
}

TEST(ComputerBridge, reportsAChildThatExitsBeforeItIsReady)
{
    Harness h;
    qputenv("FAKE_BRIDGE_EXIT", "1");
    ComputerBridge &bridge = h.make();
    runTask(bridge.start());
    // The exit may be noticed during the start or only after it returns, so the wait is needed
    // only while the process is still held.
    if (bridge.hasProcess())
        ASSERT_TRUE(waitUntil([&] { return !bridge.hasProcess(); }, 5s));
    EXPECT_EQ(bridge.lastError(), u"The computer bridge stopped (exit 1)."_qs);
    EXPECT_FALSE(bridge.running());
}

TEST(ComputerBridge, anExitSaysWhyWhenTheProgramDid)
{
    const struct {
        int exit;
        std::optional<QString> words;
        QString sentence;
    } cases[] = {
        {1, std::nullopt, u"The computer bridge stopped (exit 1)."_qs},
        {1, u"cannot listen on 127.0.0.1:8812: EADDRINUSE"_qs,
         u"The computer bridge stopped (exit 1): port 8812 of this computer is in use by another program. "
         u"Quit "
         u"that program, then start the bridge again."_qs},
        {1, u"cannot listen on 127.0.0.1:8812: EACCES"_qs,
         u"The computer bridge stopped (exit 1): cannot listen on 127.0.0.1:8812: EACCES"_qs},
        {2, u"TARSEL_USER_DATA must name a folder"_qs,
         u"The computer bridge stopped (exit 2): TARSEL_USER_DATA must name a folder"_qs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ComputerBridge::exitSentence(c.exit, c.words), c.sentence) << c.sentence.toStdString();
}

TEST(ComputerBridge, givesUpOnAListenerThatNeverAcceptsItsToken)
{
    Harness h;
    // A 401 means that something answers but does not know the token, so it must not count as
    // ready.
    h.server.setHandler(
        [](const TestSupport::RecordedRequest &) { return ScriptedReply::json(401, R"({"error":"no"})"); });
    ComputerBridge &bridge = h.make();
    runTask(bridge.start());
    EXPECT_EQ(bridge.lastError(), u"The computer bridge did not come up in time (port "_qs +
                                      QString::number(h.server.port()) + u" busy?)."_qs);
    // The start gives up after exactly 40 requests. With the 20 ms pause of the Harness, the
    // pauses come to about 0.8 seconds.
    EXPECT_EQ(h.server.requestCount(), 40);
    EXPECT_FALSE(bridge.hasProcess());
    // The child may be ended before it writes its record. Then its number is unknown and the wait
    // runs out, and the empty record is accepted instead.
    EXPECT_TRUE(waitUntil([&] { return gone(h.pid()); }, 3s) || h.recorded().isEmpty());
}

TEST(ComputerBridge, sendsNothingToAListenerOfAnotherUser)
{
    // Only root may start a process under another user, so the test is skipped elsewhere.
    if (::geteuid() != 0 || QStandardPaths::findExecutable(u"setpriv"_qs).isEmpty())
        GTEST_SKIP() << "needs root and setpriv to listen as another user";
    Harness h;
    const quint16 port = TestSupport::freePort();
    // The file lies directly in /tmp because the temporary folder of the Harness is open to its
    // owner only, and the listener runs as another user. The process number keeps parallel runs
    // apart.
    const QString seen = u"/tmp/tarsel-bridge-listener-"_qs + QString::number(::getpid());
    QFile::remove(seen);
    QProcess listener;
    // setpriv replaces itself with Node (runuser would stay as its parent, and killing it would leave Node
    // running with the port and whatever it inherited).
    listener.start(
        u"setpriv"_qs,
        {u"--reuid=nobody"_qs, u"--regid=nogroup"_qs, u"--clear-groups"_qs,
         QStandardPaths::findExecutable(u"node"_qs), u"-e"_qs,
         u"const fs=require('fs');require('http').createServer((q,r)=>{fs.appendFileSync(process.argv[1],"
         "String(q.headers.authorization)+'\\n');r.end('{}')}).listen(Number(process.argv[2]),'127.0.0.1',"
         "()=>console.log('up'))"_qs,
         seen, QString::number(port)});
    // The script prints only once it is listening, so output here means that the port is taken
    // before the bridge starts.
    ASSERT_TRUE(listener.waitForReadyRead(5000)) << listener.readAllStandardError().toStdString();
    h.options.port = port;
    ComputerBridge &bridge = h.make();
    runTask(bridge.start());
    EXPECT_EQ(bridge.lastError(), u"The computer bridge did not come up in time (port "_qs +
                                      QString::number(port) + u" busy?)."_qs);
    // The listener creates this file on its first request, so its absence shows that not even a
    // request without a token arrived. Checking only the recorded header would miss that.
    EXPECT_FALSE(QFile::exists(seen)) << "the listener received a request";
    listener.kill();
    listener.waitForFinished();
    QFile::remove(seen);
}

TEST(ComputerBridge, killsAChildThatIgnoresTheTerminateSignal)
{
    Harness h;
    qputenv("FAKE_BRIDGE_IGNORE_TERM", "1");
    h.server.setHandler([](const TestSupport::RecordedRequest &) { return ScriptedReply::json(200, "{}"); });
    ComputerBridge &bridge = h.make();
    runTask(bridge.start());
    ASSERT_TRUE(bridge.running());
    // A signal sent while Node is still loading could end it before the script can ignore
    // anything, so the record is awaited first.
    ASSERT_TRUE(waitUntil([&] { return !h.recorded().isEmpty(); }, 5s));
    QElapsedTimer timer;
    timer.start();
    bridge.stop();
    // The stop waits about 3 seconds for the child to end by itself before killing it, and blocks
    // meanwhile. The bound of 2900 ms leaves some room for timer inaccuracy.
    EXPECT_GE(timer.elapsed(), 2900);
    EXPECT_TRUE(waitUntil([&] { return gone(h.pid()); }, 2s));
}

TEST(ComputerBridge, commandsPublishTheirAnswerOrTheirFailure)
{
    Harness h;
    QList<ScriptedReply> replies;
    // State reads are answered apart from the queue. Otherwise a background poll could take the
    // reply meant for the next command.
    h.server.setHandler([&](const TestSupport::RecordedRequest &request) {
        if (request.path() == "/state" || replies.isEmpty())
            return ScriptedReply::json(200, "{}");
        return replies.takeFirst();
    });
    ComputerBridge &bridge = h.make();
    // A command the user gives before the start reports that the bridge is not running, and it
    // must leave busy cleared.
    runTask(bridge.unpair());
    EXPECT_EQ(bridge.lastError(), u"The computer bridge is not running."_qs);
    EXPECT_FALSE(bridge.busy());
    EXPECT_EQ(h.server.requestCount(), 0);
    // The two calls tied to the signed-in account also send nothing without a child.
    runTask(bridge.unpairSignedIn());
    runTask(bridge.registerSignedIn({u"https://tarsel.example"_qs, u"s"_qs, u"v"_qs, std::nullopt},
                                    u"6f9619ff-8b86-d011-b42d-00cf4fc964ff"_qs, u"Desk"_qs));
    EXPECT_EQ(h.server.requestCount(), 0);

    runTask(bridge.start());
    ASSERT_TRUE(bridge.running());
    const int base = h.server.requestCount();

    replies << ScriptedReply::json(200, R"({"paired":true,"fullAccess":true})");
    auto command = bridge.setFullAccess(true);
    // Busy is set by the call itself, before the task is run to its end, so a second command can
    // be held off at once.
    EXPECT_TRUE(bridge.busy());
    runTask(std::move(command));
    EXPECT_FALSE(bridge.busy());
    EXPECT_TRUE(bridge.state().fullAccess);
    auto sent = h.server.lastRequest();
    EXPECT_EQ(sent.path(), "/full-access");
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(sent.body.toStdString()), nlohmann::json::parse(R"({"value":true})"));

    // A refused command must change the error only; this copy shows that the published state stays
    // as it was.
    const ComputerBridgeState before = bridge.state();
    replies << ScriptedReply::json(400, R"({"error":"That code has expired."})");
    runTask(bridge.pair(u" ab \n"_qs, u"Desk"_qs, std::nullopt));
    EXPECT_EQ(bridge.lastError(), u"That code has expired."_qs);
    EXPECT_EQ(bridge.state(), before);
    EXPECT_EQ(nlohmann::json::parse(h.server.lastRequest().body.toStdString()),
              nlohmann::json::parse(R"({"code":"ab","label":"Desk"})"));

    // An answer that is not JSON takes the same path as a refusal, but yields the general sentence
    // with the status.
    replies << ScriptedReply::text(502, "<html>Bad gateway</html>");
    runTask(bridge.openBrowser());
    EXPECT_EQ(bridge.lastError(), u"The computer bridge answered 502."_qs);
    EXPECT_EQ(bridge.state(), before);

    // Linking: true only for an answer without error that reports this computer paired.
    QTemporaryDir prefs;
    // Preferences in a temporary file keep the machine ID of this test apart from the user's own.
    auto defaults = std::make_shared<Platform::Preferences>(prefs.filePath(u"p.json"_qs));
    const ComputerLinkRequest request{u"ABCD-EFGH"_qs, QUrl(u"https://api.tarsel.example"_qs)};
    // A successful answer that leaves the computer unpaired makes the link fail without setting an
    // error, so the caller has to look at the result and not only at lastError.
    replies << ScriptedReply::json(200, R"({"paired":false})");
    EXPECT_FALSE(runTask(bridge.link(request, defaults)));
    EXPECT_EQ(bridge.lastError(), std::nullopt);
    replies << ScriptedReply::json(409, R"({"error":"no"})");
    EXPECT_FALSE(runTask(bridge.link(request, defaults)));
    replies << ScriptedReply::json(200, R"({"paired":true,"label":"Desk"})");
    EXPECT_TRUE(runTask(bridge.link(request, defaults)));
    const auto body = nlohmann::json::parse(h.server.lastRequest().body.toStdString());
    EXPECT_EQ(h.server.lastRequest().path(), "/link");
    EXPECT_EQ(body.at("code"), "ABCD-EFGH");
    EXPECT_EQ(body.at("cloudUrl"), "https://api.tarsel.example");
    // Reading the ID again from the same preferences must give the value that was sent; a new ID
    // for each call would make one computer look like several.
    EXPECT_EQ(QString::fromStdString(body.at("machineId")), ComputerLink::machineId(*defaults));
    EXPECT_EQ(QString::fromStdString(body.at("label")), ComputerLink::macName());

    // Registration goes only to https accounts; the withdrawal goes whenever a child runs.
    const int sentBefore = h.server.requestCount();
    runTask(bridge.registerSignedIn({u"http://127.0.0.1:8799"_qs, u"s"_qs, u"v"_qs, std::nullopt},
                                    u"6f9619ff-8b86-d011-b42d-00cf4fc964ff"_qs, u"Desk"_qs));
    EXPECT_EQ(h.server.requestCount(), sentBefore);
    runTask(bridge.registerSignedIn({u"https://tarsel.example"_qs, u"s"_qs, u"v"_qs, std::nullopt},
                                    u"6f9619ff-8b86-d011-b42d-00cf4fc964ff"_qs, u"Desk"_qs));
    EXPECT_EQ(h.server.lastRequest().path(), "/register");
    runTask(bridge.unpairSignedIn());
    EXPECT_EQ(h.server.lastRequest().path(), "/unpair-signed-in");
    EXPECT_GT(h.server.requestCount(), base);
    bridge.stop();
}

TEST(ComputerBridge, runsTheRealBridgeProgram)
{
    if (!QFile::exists(realProgram)) {
        // Where the tools are required, an unbuilt bridge fails the test; elsewhere it only skips
        // it.
        if (TestSupport::toolsMustBePresent())
            FAIL() << "the bridge is not built: npm run build:bridge";
        GTEST_SKIP() << "build the bridge first: npm run build:bridge";
    }
    Harness h;
    // The real program serves the control API itself, so it needs a port of its own instead of the
    // one held by the test's server.
    h.options.port = TestSupport::freePort();
    h.options.entry = realProgram;
    h.options.readinessPause = 150ms;
    ComputerBridge &bridge = h.make();
    runTask(bridge.start());
    ASSERT_TRUE(bridge.running()) << bridge.lastError().value_or(QString()).toStdString();
    // Not being linked is part of the state the program reports, not a failure of the start: the
    // bridge is running all the same.
    EXPECT_EQ(bridge.state().error, u"Not linked to a hosted Tarsel service."_qs);
    runTask(bridge.pair(u"ABCD"_qs, u"Desk"_qs, std::nullopt));
    EXPECT_EQ(bridge.lastError(), u"There is no hosted Tarsel service to link this computer to."_qs);
    // Full access can be set while unpaired, and the successful command clears the error left by
    // the refused pairing.
    runTask(bridge.setFullAccess(true));
    EXPECT_TRUE(bridge.state().fullAccess);
    EXPECT_EQ(bridge.lastError(), std::nullopt);
    bridge.stop();
    EXPECT_FALSE(bridge.running());
}

} // namespace
