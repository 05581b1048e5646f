// The Drive synchronisation of the encrypted assistant history between computers, against the real local
// server (whose Drive is a folder of its data folder). Each computer is the assistant-drive-device program
// with a home, data folder and Secret Service of its own that outlive its runs, so a run can be killed
// anywhere and the next one must finish the work: one history on every computer of one recovery key, the
// conflict named for a computer with another key, and nothing lost or listed twice after a kill of the
// device or of the server.
#include "LocalServerProcess.h"
#include "TarselMacCore/Assistant/AssistantRecoveryKeyConflict.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "support/AssistantDriveDevice.h"
#include "support/TaskRunner.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/RequiredTools.h"
#include <iostream>
#include <memory>

using namespace TarselMacCore;
using namespace TestSupport;
using EndToEnd::LocalServerProcess;

namespace {

const QString withSecretService = QStringLiteral(TARSEL_SOURCE_DIR "/tests/support/with-secret-service.sh");
constexpr int skippedStatus = 77;

using Outcome = DriveDeviceOutcome;

// One computer: its folder is its home across runs.
class Device : public DriveDevice {
public:
    Device(const QString &folder, QByteArray session)
        : DriveDevice(QStringLiteral(TARSEL_ASSISTANT_DRIVE_DEVICE), withSecretService, folder,
                      std::move(session))
    {
    }
};

QStringList strings(const nlohmann::json &array)
{
    return jsonStrings(array);
}

// A finished synchronisation left this computer holding exactly what the server lists, each segment once.
void expectInStep(nlohmann::json sync)
{
    const QStringList local = strings(sync.value("local", nlohmann::json()));
    const QStringList remote = strings(sync.value("remote", nlohmann::json()));
    EXPECT_FALSE(remote.isEmpty());
    EXPECT_EQ(local, remote);
    EXPECT_EQ(QSet<QString>(remote.cbegin(), remote.cend()).size(), remote.size())
        << "a segment listed twice";
    EXPECT_TRUE(sync.value("graphValid", false));
}

class AssistantDriveSyncEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_LOCAL_SERVER();
        const QString failure = server.startFresh();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        const ZerezuvAccount account = runTask(
            SignInClient::signIn(server.origin(), QStringLiteral("drive@example.test"),
                                 QStringLiteral("correct horse battery"), SignInClient::SignInMode::signUp));
        session = QByteArray::fromStdString(account.toJson().dump());
        // Without the Secret Service's tools every device run exits 77 (and fails under CI).
        const int probe = QProcess::execute(withSecretService, {QStringLiteral("true")});
        if (probe == skippedStatus) {
            if (TestSupport::toolsMustBePresent())
                FAIL() << "the Secret Service's tools are missing (scripts/install-deps)";
            GTEST_SKIP() << "the Secret Service's tools are missing (scripts/install-deps)";
        }
        ASSERT_EQ(probe, 0);
    }

    Device device(const QString &name) const { return Device(folders.filePath(name), session); }
    QString signalFile(const QString &name) const { return folders.filePath(name); }

    LocalServerProcess server;
    QTemporaryDir folders;
    QByteArray session;
};

TEST_F(AssistantDriveSyncEndToEnd, ComputersOfOneKeyHoldOneHistoryAndAnotherKeyIsNamed)
{
    const Device a = device(QStringLiteral("a"));
    const QByteArray code = QByteArray::fromStdString(a.ok({QStringLiteral("create-key")}).value("code", ""));
    ASSERT_FALSE(code.isEmpty());

    // Per-event envelopes first, uploaded as computers did before key bundles.
    a.ok({QStringLiteral("append"), QStringLiteral("--legacy"), QStringLiteral("one")});
    a.ok({QStringLiteral("append"), QStringLiteral("--legacy"), QStringLiteral("two")});
    nlohmann::json legacySync = a.ok({QStringLiteral("sync"), QStringLiteral("--legacy")});
    EXPECT_EQ(legacySync.value("uploaded", -1), 2) << legacySync.dump();

    // The first segment-mode run imports them as segments; then a new message joins them.
    nlohmann::json imported = a.ok({QStringLiteral("sync")});
    EXPECT_EQ(strings(imported["local"]).size(), 2) << imported.dump();
    expectInStep(imported);
    const QString third = a.append(QStringLiteral("three"));
    nlohmann::json aSync = a.ok({QStringLiteral("sync")});
    expectInStep(aSync);
    EXPECT_EQ(strings(aSync["events"]).size(), 3);
    EXPECT_EQ(strings(aSync["heads"]), QStringList{third});

    // A second computer restores from the code and holds exactly the same segments.
    const Device b = device(QStringLiteral("b"));
    b.ok({QStringLiteral("restore")}, code);
    nlohmann::json bSync = b.ok({QStringLiteral("sync")});
    expectInStep(bSync);
    EXPECT_EQ(bSync["local"], aSync["local"]);
    EXPECT_EQ(bSync.value("downloaded", -1), 5); // the two legacy envelopes and the three segments
    EXPECT_EQ(bSync["events"], aSync["events"]);

    // Both answer the one head: after the runs, both hold both branches.
    const QString fromA = a.append(QStringLiteral("from a"));
    const QString fromB = b.append(QStringLiteral("from b"));
    a.ok({QStringLiteral("sync")});
    nlohmann::json bBoth = b.ok({QStringLiteral("sync")});
    nlohmann::json aBoth = a.ok({QStringLiteral("sync")});
    QStringList bothHeads{fromA, fromB};
    bothHeads.sort();
    EXPECT_EQ(strings(aBoth["heads"]), bothHeads);
    EXPECT_EQ(strings(bBoth["heads"]), bothHeads);
    EXPECT_EQ(aBoth["local"], bBoth["local"]);
    expectInStep(aBoth);

    // A computer that made a key of its own is refused, and told why.
    const Device c = device(QStringLiteral("c"));
    c.ok({QStringLiteral("create-key")});
    const Outcome refused = c.run({QStringLiteral("sync")});
    EXPECT_EQ(refused.status, 1) << refused.describe();
    EXPECT_EQ(refused.json.value("error", ""), "invalidKeyWrap") << refused.describe();
    EXPECT_TRUE(refused.json.value("diagnose", false));
    EXPECT_EQ(QString::fromStdString(refused.json.value("message", "")),
              AssistantRecoveryKeyConflict::message());
}

TEST_F(AssistantDriveSyncEndToEnd, FirstRunsReleasedTogetherStoreOneKeyWrap)
{
    // The second computer restores before the first one ever synchronised: Drive has no wrap yet, so each
    // holds a data key of its own, and both first runs find no wrap.
    const Device d = device(QStringLiteral("d"));
    const Device e = device(QStringLiteral("e"));
    const QByteArray code = QByteArray::fromStdString(d.ok({QStringLiteral("create-key")}).value("code", ""));
    e.ok({QStringLiteral("restore")}, code);
    d.append(QStringLiteral("on d"));
    e.append(QStringLiteral("on e"));

    const QString release = signalFile(QStringLiteral("release"));
    const auto held = [&](const QString &name) {
        return QStringList{QStringLiteral("--hold-after"), QStringLiteral("listAssistantKeyWraps"),
                           QStringLiteral("--held"),       signalFile(name),
                           QStringLiteral("--release"),    release,
                           QStringLiteral("sync")};
    };
    const auto dRun = d.start(held(QStringLiteral("d-held")));
    const auto eRun = e.start(held(QStringLiteral("e-held")));
    ASSERT_TRUE(waitUntil(
        [&] {
            return QFile::exists(signalFile(QStringLiteral("d-held"))) &&
                   QFile::exists(signalFile(QStringLiteral("e-held")));
        },
        std::chrono::seconds(60)));
    ASSERT_TRUE(QFile(release).open(QIODevice::WriteOnly));
    const Outcome dDone = Device::finish(*dRun);
    const Outcome eDone = Device::finish(*eRun);

    // One wrap is stored; the other upload names a listing that is no longer current and is refused.
    ASSERT_EQ((dDone.status == 0) + (eDone.status == 0), 1) << dDone.describe() << eDone.describe();
    const Outcome &winner = dDone.status == 0 ? dDone : eDone;
    const Device &loser = dDone.status == 0 ? e : d;
    EXPECT_EQ(winner.json.value("keyWraps", -1), 1);
    expectInStep(winner.json);

    const Outcome next = loser.run({QStringLiteral("sync")});
    EXPECT_EQ(next.json.value("error", ""), "invalidKeyWrap") << next.describe();
    EXPECT_TRUE(next.json.value("diagnose", false));
    EXPECT_EQ(QString::fromStdString(next.json.value("message", "")),
              AssistantRecoveryKeyConflict::message());
}

TEST_F(AssistantDriveSyncEndToEnd, AKilledRunLosesNothingAndTheNextOneFinishes)
{
    const Device a = device(QStringLiteral("a"));
    const Device b = device(QStringLiteral("b"));
    const QByteArray code = QByteArray::fromStdString(a.ok({QStringLiteral("create-key")}).value("code", ""));
    QStringList appended{a.append(QStringLiteral("one")), a.append(QStringLiteral("two"))};

    const auto killedThenFinished = [&](const Device &device, const QStringList &faults) {
        const Outcome killed = device.run(faults + QStringList{QStringLiteral("sync")});
        EXPECT_TRUE(killed.killed()) << faults.join(u' ').toStdString() << " → " << killed.describe();
        nlohmann::json finished = device.ok({QStringLiteral("sync")});
        expectInStep(finished);
        for (const QString &id : appended)
            EXPECT_TRUE(strings(finished["events"]).contains(id)) << id.toStdString();
        return finished;
    };

    // After the key wrap's upload, before its read-back.
    nlohmann::json wrapped =
        killedThenFinished(a, {QStringLiteral("--kill-after"), QStringLiteral("uploadAssistantKeyWrap")});
    EXPECT_EQ(wrapped.value("keyWraps", -1), 1);
    b.ok({QStringLiteral("restore")}, code);

    // After a segment's upload, before the queue lets go of it.
    appended << a.append(QStringLiteral("three")) << a.append(QStringLiteral("four"));
    killedThenFinished(a, {QStringLiteral("--kill-after"), QStringLiteral("uploadAssistantSegment")});

    // After a download, before it is stored.
    nlohmann::json caughtUp =
        killedThenFinished(b, {QStringLiteral("--kill-after"), QStringLiteral("downloadAssistantSegment:2")});
    EXPECT_EQ(strings(caughtUp["events"]).size(), appended.size());

    // Kills at random moments of runs that have something to send and to fetch. Each round costs three
    // runs of a device: 20 rounds, not 50. The kill moments fall within the time a run takes, measured by
    // the program itself.
    const int runMilliseconds = int(a.ok({QStringLiteral("sync")}).value("elapsedMs", 1'000));
    QRandomGenerator random(20'260'101);
    int killedRounds = 0;
    for (int round = 0; round < 20; ++round) {
        const Device &device = round % 2 == 0 ? a : b;
        appended << device.append(QStringLiteral("round %1").arg(round));
        const int after = int(random.bounded(runMilliseconds + 1));
        SCOPED_TRACE(testing::Message() << "round " << round << ", kill after " << after << " ms");
        const Outcome interrupted =
            device.run({QStringLiteral("--kill-after-ms"), QString::number(after), QStringLiteral("sync")});
        EXPECT_TRUE(interrupted.killed() || interrupted.status == 0) << interrupted.describe();
        killedRounds += interrupted.killed();
        nlohmann::json finished = device.ok({QStringLiteral("sync")});
        expectInStep(finished);
        EXPECT_TRUE(strings(finished["events"]).contains(appended.constLast()));
    }
    EXPECT_GT(killedRounds, 0) << "no run was killed: the kill times missed every run";
    RecordProperty("killedRounds", killedRounds);
    std::cout << "[ INFO     ] " << killedRounds << " of 20 runs killed at random moments\n";
    nlohmann::json aEnd = a.ok({QStringLiteral("sync")});
    nlohmann::json bEnd = b.ok({QStringLiteral("sync")});
    expectInStep(aEnd);
    EXPECT_EQ(aEnd["local"], bEnd["local"]);
    EXPECT_EQ(strings(aEnd["events"]).size(), appended.size());
}

TEST_F(AssistantDriveSyncEndToEnd, AServerKilledAmidTheUploadsIsCaughtUpAfterItsRestart)
{
    const Device a = device(QStringLiteral("a"));
    a.ok({QStringLiteral("create-key")});
    QStringList appended;
    for (int i = 0; i < 6; ++i)
        appended << a.append(QStringLiteral("message %1").arg(i));

    // The run stops just before its third segment upload; the server dies; the upload goes out to no one.
    const QString held = signalFile(QStringLiteral("held"));
    const QString release = signalFile(QStringLiteral("release"));
    const auto run = a.start({QStringLiteral("--hold-before"), QStringLiteral("uploadAssistantSegment:3"),
                              QStringLiteral("--held"), held, QStringLiteral("--release"), release,
                              QStringLiteral("sync")});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(held) || run->state() == QProcess::NotRunning; },
                          std::chrono::seconds(60)));
    ASSERT_TRUE(QFile::exists(held)) << Device::finish(*run).describe();
    const quint16 port = server.port();
    server.process().kill();
    server.process().waitForFinished();
    ASSERT_TRUE(QFile(release).open(QIODevice::WriteOnly));
    const Outcome cut = Device::finish(*run);
    EXPECT_EQ(cut.status, 1) << cut.describe();

    // The same data folder and port: the session and the origin stay valid.
    const QString failure =
        server.start(server.temporaryPath(QStringLiteral("data")),
                     EndToEnd::withoutModelProviders() +
                         QList<QPair<QString, QString>>{{QStringLiteral("ZUV_PORT"), QString::number(port)}});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    nlohmann::json resumed = a.ok({QStringLiteral("sync")});
    expectInStep(resumed);
    EXPECT_EQ(strings(resumed["local"]).size(), appended.size());
    QStringList events = strings(resumed["events"]);
    appended.sort();
    EXPECT_EQ(events, appended);
}

} // namespace
