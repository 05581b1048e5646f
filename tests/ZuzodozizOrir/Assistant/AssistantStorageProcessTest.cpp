// The storage across processes, for real: children killed with SIGKILL between write and link and at
// random moments lose nothing that was reported stored; two children on one folder lose no file; a lock
// held by another process delays an insert, but not the thread that awaits it.
#include "AssistantStorageTestSupport.h"

#include "ZuzodozizOrir/Assistant/AssistantArchiveRunner.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedEventStore.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedOutbox.h"

#include "support/TaskRunner.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using namespace AssistantStorageTest;

namespace {

// Reads a child's lines until `line` appears or the time runs out.
bool waitForLine(QProcess &child, const QByteArray &line, QByteArray &seen, int milliseconds = 20'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!seen.contains(QByteArray(line + '\n'))) {
        if (timer.elapsed() > milliseconds || child.state() == QProcess::NotRunning)
            return false;
        child.waitForReadyRead(50);
        seen += child.readAllStandardOutput();
    }
    return true;
}

// A kill loses only what the process holds, never the kernel's page cache, so these rounds do not need
// the disk: memory-backed where the machine offers it, which keeps hundreds of fsyncs cheap.
QString memoryBackedTemplate()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isDir() && shm.isWritable())
        return QStringLiteral("/dev/shm/tarsel-storage-XXXXXX");
    return QDir::tempPath() + QStringLiteral("/tarsel-storage-XXXXXX");
}

QStringList temporaryFilesIn(const QString &folder)
{
    return namesIn(folder).filter(QStringLiteral(".assistant-outbox-"));
}

} // namespace

TEST(AssistantStorageProcessTest, KilledWritersLoseNothingCommitted)
{
    QTemporaryDir root(memoryBackedTemplate());
    QRandomGenerator random(20'261'214);
    constexpr int rounds = 200;
    constexpr int roundsPerFolder = 4;
    QSet<QString> printedEvents;
    QSet<QString> printedSegments;
    int heldRounds = 0;
    int roundsWithOrphans = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        const QString folder = root.filePath(QStringLiteral("store%1").arg(round / roundsPerFolder));
        if (round % roundsPerFolder == 0) {
            printedEvents.clear();
            printedSegments.clear();
        }
        const bool hold = round % 2 == 0;
        QProcess child;
        child.start(QStringLiteral(ASSISTANT_STORAGE_CHILD),
                    {QStringLiteral("store"), folder, QString::number(hold ? 1 + random.bounded(3) : 0)});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray output;
        if (hold) {
            ASSERT_TRUE(waitForLine(child, "HOLD", output)) << child.readAllStandardError().constData();
            ++heldRounds;
        } else {
            QThread::msleep(5 + random.bounded(40));
        }
        child.kill(); // SIGKILL
        ASSERT_TRUE(child.waitForFinished());
        output += child.readAllStandardOutput();
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().constData();
        for (const QByteArray &line : output.split('\n')) {
            if (line.startsWith("E "))
                printedEvents.insert(QString::fromLatin1(line.mid(2)));
            else if (line.startsWith("S "))
                printedSegments.insert(QString::fromLatin1(line.mid(2)));
        }
        if (!temporaryFilesIn(folder + "/events").isEmpty())
            ++roundsWithOrphans;
        else if (hold)
            FAIL() << "a child held between write and link left no temporary file";

        // The next operation, a read, takes the dead holder's lock at once and removes the orphan; every
        // stored file loads and checks out, so no final name holds a partial file.
        AssistantEncryptedEventStore store(folderURL(folder));
        QSet<QString> storedEvents;
        for (const AssistantEncryptedStoredEvent &event : store.allEvents())
            storedEvents.insert(event.eventID.rawValue());
        QSet<QString> storedSegments;
        for (const AssistantEncryptedStoredSegment &segment : store.allSegments())
            storedSegments.insert(segment.context().threadID() + ' ' + segment.context().segmentID());
        EXPECT_TRUE(temporaryFilesIn(folder + "/events").isEmpty());
        EXPECT_TRUE(storedEvents.contains(printedEvents));
        EXPECT_TRUE(storedSegments.contains(printedSegments));
        // At most the one object whose insert was cut off before it printed is stored unprinted.
        EXPECT_LE(storedEvents.size() + storedSegments.size() - printedEvents.size() - printedSegments.size(),
                  round % roundsPerFolder + 1);
    }
    EXPECT_EQ(heldRounds, rounds / 2);
    EXPECT_GE(roundsWithOrphans, heldRounds);
}

TEST(AssistantStorageProcessTest, TwoWritersOnOneFolderLoseNoFile)
{
    QTemporaryDir root(memoryBackedTemplate());
    const QString folder = root.filePath(QStringLiteral("outbox"));
    QProcess first;
    QProcess second;
    for (QProcess *child : {&first, &second})
        child->start(QStringLiteral(ASSISTANT_STORAGE_CHILD),
                     {QStringLiteral("outbox"), folder, QStringLiteral("100")});
    QSet<QString> printed;
    for (QProcess *child : {&first, &second}) {
        ASSERT_TRUE(child->waitForFinished(60'000));
        ASSERT_EQ(child->exitCode(), 0) << child->readAllStandardError().constData();
        for (const QByteArray &line : child->readAllStandardOutput().split('\n')) {
            if (!line.isEmpty())
                printed.insert(QString::fromLatin1(line));
        }
    }
    ASSERT_EQ(printed.size(), 200);
    AssistantEncryptedOutbox outbox(folderURL(folder), 1'000, 5'242'880, 1 << 30);
    QSet<QString> stored;
    for (const AssistantEncryptedOutboxEntry &entry : outbox.pendingEntries()) // every one re-validated
        stored.insert(entry.eventID.rawValue());
    EXPECT_EQ(stored, printed);
    EXPECT_TRUE(temporaryFilesIn(folder).isEmpty());
}

TEST(AssistantStorageProcessTest, AnotherProcessLockDelaysTheInsertButNotTheCallingThread)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("outbox"));
    auto outbox = std::make_shared<AssistantEncryptedOutbox>(folderURL(folder), 128, 5'242'880, 16'777'216);
    ASSERT_TRUE(outbox->pendingEntries().isEmpty()); // the lock file exists from here on

    QProcess holder;
    holder.start(QStringLiteral("flock"),
                 {folder + "/.outbox.lock", QStringLiteral("-c"), QStringLiteral("echo locked; sleep 0.5")});
    QByteArray seen;
    ASSERT_TRUE(waitForLine(holder, "locked", seen));
    QElapsedTimer held;
    held.start();

    // Malformed bytes are refused before the lock is asked for.
    const AssistantOpaqueID id = AssistantOpaqueID::generate();
    EXPECT_EQ(outboxFailure([&] { outbox->insert("{", id); }), OutboxKind::invalidEnvelopeBytes);
    EXPECT_LT(held.elapsed(), 250);

    AssistantArchiveRunner runner;
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    const QByteArray envelope = sealedEnvelope(id);
    const bool inserted =
        TestSupport::runTask(runner.run([outbox, envelope, id] { return outbox->insert(envelope, id); }));
    const qint64 waited = held.elapsed();
    timer.stop();
    EXPECT_TRUE(inserted);
    EXPECT_GE(waited, 450) << "the insert returned while the other process held the lock";
    // The calling thread kept running its timers meanwhile (50 at the nominal rate).
    EXPECT_GE(ticks, 10);
    holder.waitForFinished();
    std::printf("insert waited %lld ms on the other process's lock; the 10 ms timer fired %d times\n",
                static_cast<long long>(waited), ticks);
}

TEST(AssistantStorageProcessTest, RunnerKeepsOrderAndPassesErrorsOn)
{
    QTemporaryDir root;
    auto outbox =
        std::make_shared<AssistantEncryptedOutbox>(folderURL(root.filePath("o")), 128, 5'242'880, 16'777'216);
    AssistantArchiveRunner runner;
    QList<int> order;
    auto first = runner.run([&order] {
        QThread::msleep(50);
        order.append(1);
        return 1;
    });
    auto second = runner.run([&order] {
        order.append(2);
        return 2;
    });
    EXPECT_EQ(TestSupport::runTask(std::move(second)), 2);
    EXPECT_EQ(TestSupport::runTask(std::move(first)), 1);
    EXPECT_EQ(order, QList<int>({1, 2}));
    const AssistantOpaqueID id = AssistantOpaqueID::generate();
    EXPECT_EQ(outboxFailure([&] {
                  TestSupport::runTask(runner.run([outbox, id] { return outbox->insert("{", id); }));
              }),
              OutboxKind::invalidEnvelopeBytes);
}
