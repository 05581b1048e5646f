// The storage across processes, for real: children killed with SIGKILL between write and link and at
// random moments lose nothing that was reported stored; two children on one folder lose no file; a lock
// held by another process delays an insert, but not the thread that awaits it; sends into a thread of
// 10,000 events killed at random moments leave the thread whole, and an archive that kept reading the
// folder all along sees what the killed sender stored.
#include "AssistantStorageTestSupport.h"

#include "AssistantTestKeys.h"

#include "ZuzodozizOrir/Assistant/AssistantArchiveRunner.h"
#include "ZuzodozizOrir/Assistant/AssistantConversationArchive.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedEventStore.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedOutbox.h"
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentCodec.h"

#include "support/TaskRunner.h"

#include <QCryptographicHash>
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

TEST(AssistantStorageProcessTest, SendsKilledInAThreadOfTenThousandEventsLeaveItWhole)
{
    QTemporaryDir root(memoryBackedTemplate());
    const QString folder = root.path();
    const QUrl archiveFolder = folderURL(folder + "/archive");
    const QUrl outboxFolder = folderURL(folder + "/outbox");
    const AssistantKeyBundle bundle(AssistantTestKeys::recoveryKey(), AssistantTestKeys::dataKey(),
                                    AssistantTestKeys::keyID());
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();
    constexpr int history = 10'000;
    {
        // One branch of 10,000 events, each a child of the one before, stored as a new computer stores
        // what it downloads.
        AssistantEncryptedEventStore store(archiveFolder, 1'000'000, 5'242'880, qsizetype(1) << 40);
        QList<AssistantEncryptedStoredSegment> batch;
        std::optional<AssistantOpaqueID> parent;
        QByteArray parentBlob;
        for (int i = 0; i < history; ++i) {
            const AssistantOpaqueID id = AssistantOpaqueID::generate();
            const auto event = AssistantConversationEvent::make(
                AssistantConversationRole::user, parent ? QList{*parent} : QList<AssistantOpaqueID>{}, i,
                QStringLiteral("earlier message %1").arg(i), id);
            const auto context = AssistantTranscriptSegmentContext::make(
                AssistantTestKeys::scope, thread.rawValue(), id.rawValue(), quint64(i + 1),
                parent ? QCryptographicHash::hash(parentBlob, QCryptographicHash::Sha256) : QByteArray());
            parentBlob = AssistantTranscriptSegmentCodec::seal(event.encodedPayload(), bundle.dataKey(),
                                                               bundle.keyID(), context);
            batch.append(AssistantEncryptedStoredSegment::make(context, bundle.keyID(), parentBlob));
            parent = id;
            if (batch.size() == 500 || i + 1 == history) {
                store.appendSegments(batch);
                batch.clear();
            }
        }
    }
    // An archive of this process that reads the thread before, between and after the children's sends.
    const auto open = [&] {
        return std::make_unique<AssistantConversationArchive>(
            std::make_shared<AssistantEncryptedEventStore>(archiveFolder, 1'000'000, 5'242'880,
                                                           qsizetype(1) << 40),
            std::make_shared<AssistantEncryptedOutbox>(outboxFolder, 1'000'000, 5'242'880,
                                                       qsizetype(1) << 40),
            bundle, AssistantTestKeys::scope);
    };
    const auto watcher = open();
    ASSERT_EQ(watcher->loadEvents(thread).size(), history);

    QRandomGenerator random(20'261'219);
    QSet<QString> printed;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        child.start(QStringLiteral(ASSISTANT_STORAGE_CHILD),
                    {QStringLiteral("send"), folder, thread.rawValue()});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray output;
        ASSERT_TRUE(waitForLine(child, "READY", output, 120'000)) << child.readAllStandardError().constData();
        // Killed after a few sends, in the middle of one.
        const int sends = 1 + random.bounded(4);
        while (output.count("\nA ") < sends) {
            ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().constData();
            child.waitForReadyRead(50);
            output += child.readAllStandardOutput();
        }
        QThread::usleep(random.bounded(3'000));
        child.kill(); // SIGKILL
        ASSERT_TRUE(child.waitForFinished());
        output += child.readAllStandardOutput();
        for (const QByteArray &line : output.split('\n')) {
            if (line.startsWith("A "))
                printed.insert(QString::fromLatin1(line.mid(2)));
        }

        // A new archive reads a whole thread: every message the killed sender reported is stored, at most
        // the one it was storing besides, each the child of the one before (its ancestry is everything).
        const auto fresh = open();
        const QList<AssistantConversationArchiveRecord> records = fresh->loadEvents(thread);
        QSet<QString> stored;
        std::optional<AssistantConversationArchiveRecord> newest;
        for (const AssistantConversationArchiveRecord &record : records) {
            stored.insert(record.eventID.rawValue());
            if (!newest || record.message.createdAtMilliseconds() > newest->message.createdAtMilliseconds())
                newest = record;
        }
        EXPECT_TRUE(stored.contains(printed));
        EXPECT_LE(records.size(), history + printed.size() + round + 1);
        ASSERT_TRUE(newest.has_value());
        EXPECT_EQ(fresh->causalAncestryContext(thread, newest->eventID).size(), records.size());
        EXPECT_TRUE(temporaryFilesIn(folder + "/archive/events").isEmpty());

        // The archive that read the thread before the child ran sees the same thread, and every reported
        // message is queued for upload.
        EXPECT_EQ(watcher->loadEvents(thread), records);
        AssistantEncryptedOutbox queue(outboxFolder, 1'000'000, 5'242'880, qsizetype(1) << 40);
        QSet<QString> queued;
        for (const AssistantEncryptedSegmentOutboxEntry &entry : queue.pendingSegments())
            queued.insert(entry.context.segmentID());
        EXPECT_TRUE(queued.contains(printed));
        EXPECT_TRUE(temporaryFilesIn(folder + "/outbox").isEmpty());
    }
    EXPECT_GE(printed.size(), 6);
}
