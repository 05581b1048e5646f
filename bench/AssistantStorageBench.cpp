// Appends per second into the encrypted assistant history on disk: the event store's appendSegment and
// the archive's segment-mode append, into a thread that already holds 0, 100 and 1,000 events; and sends
// of Ask Tarsel, as the window makes them without the network, into a branch of 10 events and into one of
// 10,000 in the same run: the thread read, the user's message sealed, stored and queued, the thread read
// again, the branch's recent history read for the reply's context, the reply stored, queued and read
// back, and the upload queue drained as a synchronisation's upload round takes and acknowledges it. It
// prints the medians and their ratio, also without the time spent in fsync. The folders are made under
// the system's temporary folder, which must be disk-backed for the figures to mean what they say (the
// closing note names the file system).
#include "BenchCheck.h"

#include "ZuzodozizOrir/Assistant/AssistantConversationArchive.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentCodec.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

using namespace ZuzodozizOrir;

namespace {

const QString scope = QStringLiteral("account-v1-") + QString(64, u'a');

struct Folder {
    QTemporaryDir root;
    AssistantKeyBundle bundle = AssistantKeyBundle::generate();
    AssistantOpaqueID thread = AssistantOpaqueID::generate();
    std::shared_ptr<AssistantEncryptedEventStore> store =
        std::make_shared<AssistantEncryptedEventStore>(QUrl::fromLocalFile(root.filePath("archive")));
    // The upload queue's limits raised, so that it never refuses during a run.
    std::shared_ptr<AssistantEncryptedOutbox> outbox = std::make_shared<AssistantEncryptedOutbox>(
        QUrl::fromLocalFile(root.filePath("outbox")), 1'000'000, 5'242'880, qsizetype(1) << 40);

    // One sealed segment of a short message without parents.
    void appendEvent() const
    {
        const AssistantOpaqueID id = AssistantOpaqueID::generate();
        const auto event = AssistantConversationEvent::make(AssistantConversationRole::user, {}, 1,
                                                            QStringLiteral("a short message"), id);
        const auto context =
            AssistantTranscriptSegmentContext::make(scope, thread.rawValue(), id.rawValue(), 1);
        store->appendSegment(AssistantTranscriptSegmentCodec::seal(event.encodedPayload(), bundle.dataKey(),
                                                                   bundle.keyID(), context),
                             context, bundle.keyID());
    }

    explicit Folder(qsizetype events)
    {
        BenchCheck::require(root.isValid(), "no temporary folder");
        for (qsizetype i = 0; i < events; ++i)
            appendEvent();
        BenchCheck::require(store->segments(thread.rawValue()).size() == events,
                            "the thread does not hold the events appended");
    }
};

void storeAppendSegment(benchmark::State &state)
{
    const Folder folder(state.range(0));
    for (auto _ : state)
        folder.appendEvent();
    state.SetItemsProcessed(state.iterations());
}

void archiveAppend(benchmark::State &state)
{
    const Folder folder(state.range(0));
    AssistantConversationArchive archive(folder.store, folder.outbox, folder.bundle, scope);
    for (auto _ : state)
        benchmark::DoNotOptimize(archive.append(AssistantConversationRole::user,
                                                QStringLiteral("a short message"), folder.thread, {}, 1));
    state.SetItemsProcessed(state.iterations());
}

// The time the folder engines spend waiting for the disk to make data durable, summed over every fsync
// and fdatasync they make, and how many they make.
struct SyncClock {
    std::atomic<qint64> nanoseconds{0};
    std::atomic<qint64> count{0};

    std::shared_ptr<const AssistantOutboxSystemCalls> engineCalls() const { return m_calls; }

    SyncClock()
    {
        auto calls = std::make_shared<AssistantOutboxSystemCalls>(*AssistantOutboxSystemCalls::real());
        const auto timed = [this](auto sync) {
            return [this, sync](int file) {
                const auto start = std::chrono::steady_clock::now();
                const int result = sync(file);
                nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count();
                ++count;
                return result;
            };
        };
        calls->fsync = timed([](int file) { return ::fsync(file); });
        calls->fdatasync = timed([](int file) { return ::fdatasync(file); });
        m_calls = std::move(calls);
    }

private:
    std::shared_ptr<const AssistantOutboxSystemCalls> m_calls;
};

// One branch of `events` events, each the child of the one before, stored as a new computer stores what
// it downloads; the stores' limits raised so that the history fits. Exits when it does not read back whole.
struct Branch {
    QTemporaryDir root;
    SyncClock syncs;
    AssistantKeyBundle bundle = AssistantKeyBundle::generate();
    AssistantOpaqueID thread = AssistantOpaqueID::generate();
    std::shared_ptr<AssistantEncryptedEventStore> store = std::make_shared<AssistantEncryptedEventStore>(
        QUrl::fromLocalFile(root.filePath("archive")), 1'000'000, 5'242'880, qsizetype(1) << 40,
        syncs.engineCalls());
    std::shared_ptr<AssistantEncryptedOutbox> outbox =
        std::make_shared<AssistantEncryptedOutbox>(QUrl::fromLocalFile(root.filePath("outbox")), 1'000'000,
                                                   5'242'880, qsizetype(1) << 40, true, syncs.engineCalls());
    std::unique_ptr<AssistantConversationArchive> archive;
    qsizetype size = 0;
    qint64 at = 0;
    QList<AssistantConversationArchiveRecord> held;
    AssistantConversationArchive::ChangeCursor cursor;
    AssistantOpaqueID head;

    explicit Branch(qsizetype events)
    {
        BenchCheck::require(root.isValid(), "no temporary folder");
        QList<AssistantEncryptedStoredSegment> batch;
        std::optional<AssistantOpaqueID> parent;
        QByteArray parentBlob;
        const QString text = QString::fromLatin1(assistantSecureRandomBytes(150).toBase64());
        for (qsizetype i = 0; i < events; ++i) {
            const AssistantOpaqueID id = AssistantOpaqueID::generate();
            const auto event = AssistantConversationEvent::make(
                i % 2 == 0 ? AssistantConversationRole::user : AssistantConversationRole::assistant,
                parent ? QList{*parent} : QList<AssistantOpaqueID>{}, i, text, id);
            const auto context = AssistantTranscriptSegmentContext::make(
                scope, thread.rawValue(), id.rawValue(), quint64(i + 1),
                parent ? QCryptographicHash::hash(parentBlob, QCryptographicHash::Sha256) : QByteArray());
            parentBlob = AssistantTranscriptSegmentCodec::seal(event.encodedPayload(), bundle.dataKey(),
                                                               bundle.keyID(), context);
            batch.append(AssistantEncryptedStoredSegment::make(context, bundle.keyID(), parentBlob));
            parent = id;
            if (batch.size() == 500 || i + 1 == events) {
                store->appendSegments(batch);
                batch.clear();
            }
        }
        archive = std::make_unique<AssistantConversationArchive>(store, outbox, bundle, scope);
        size = events;
        at = events;
        head = *parent;
        // The window has read the thread once when it opened it.
        refresh();
        BenchCheck::require(held.size() == events, "the branch did not read back whole");
    }

    // The window keeps the thread's records and takes in what is new or changed since it last read.
    void refresh()
    {
        const AssistantConversationArchive::Changes changes = archive->loadEventsSince(thread, cursor);
        cursor = changes.next;
        if (changes.everything) {
            held = changes.records;
            return;
        }
        for (const AssistantConversationArchiveRecord &record : changes.records) {
            const auto at =
                std::lower_bound(held.cbegin(), held.cend(), record.eventID.rawValue(),
                                 [](const AssistantConversationArchiveRecord &listed, const QString &id) {
                                     return listed.eventID.rawValue() < id;
                                 });
            const qsizetype index = at - held.cbegin();
            if (index < held.size() && held.at(index).eventID == record.eventID)
                held[index] = record;
            else
                held.insert(index, record);
        }
    }

    struct Cost {
        double milliseconds = 0;
        double syncMilliseconds = 0;
        qint64 syncs = 0;
    };

    // One send as the window makes it: what is new in the thread read and the head it continues, the
    // user's message sealed, stored and queued, the thread read again (the window's refresh), the branch's
    // recent history for the reply's context, the reply stored and queued and read back, and the upload
    // round: what is queued, each acknowledged once Drive has it.
    Cost send()
    {
        const qint64 syncTime = syncs.nanoseconds;
        const qint64 syncCount = syncs.count;
        const auto start = std::chrono::steady_clock::now();
        refresh();
        const AssistantOpaqueID continued = head;
        const AssistantConversationArchiveRecord mine = archive->append(
            AssistantConversationRole::user, QStringLiteral("a short message"), thread, {continued}, ++at);
        refresh();
        const QList<AssistantConversationArchiveRecord> history = recentHistory(mine.eventID);
        const AssistantConversationArchiveRecord reply =
            archive->append(AssistantConversationRole::assistant, QStringLiteral("a short reply"), thread,
                            {mine.eventID}, ++at);
        refresh();
        head = reply.eventID;
        const QList<AssistantEncryptedSegmentOutboxEntry> queued = outbox->pendingSegments();
        for (const AssistantEncryptedSegmentOutboxEntry &entry : queued)
            outbox->acknowledgeSegment(entry.context, entry.keyID);
        const auto end = std::chrono::steady_clock::now();

        // What was timed did what a send does.
        BenchCheck::require(queued.size() == 2, "the send did not queue its two messages");
        BenchCheck::require(history.size() == qMin<qsizetype>(size + 1, 16) &&
                                history.last().eventID == mine.eventID &&
                                history.last().message.parentEventIDs() == QList{continued},
                            "the reply's context is not the branch's recent history");
        BenchCheck::require(reply.message.parentEventIDs() == QList{mine.eventID},
                            "the reply does not follow the message");
        BenchCheck::require(held.size() == size + 2 && held.contains(reply) && held.contains(mine),
                            "the window's records are not the thread's");
        size += 2;
        return {std::chrono::duration<double, std::milli>(end - start).count(),
                double(syncs.nanoseconds - syncTime) / 1e6, syncs.count - syncCount};
    }

    // The window asks for the 16 newest events of the branch the reply answers.
    QList<AssistantConversationArchiveRecord> recentHistory(const AssistantOpaqueID &head)
    {
        return archive->recentCausalAncestry(thread, head, 16);
    }
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Sends into a branch of 10 events and into one of 10,000 in turn, in the same run, so that both meet the
// same load of the machine; the medians, and the medians without the time spent in fsync and fdatasync
// (the disk's share, which dominates a small send and varies most), are reported with their ratio.
void sendAt10And10000(benchmark::State &state)
{
    Branch small(10);
    Branch large(10'000);
    QList<double> smallTotal, largeTotal, smallWithoutSync, largeWithoutSync;
    qint64 smallSyncs = -1, largeSyncs = -1;
    bool smallFirst = true;
    for (auto _ : state) {
        const auto measure = [&](Branch &branch, QList<double> &total, QList<double> &withoutSync,
                                 qint64 &syncs) {
            const Branch::Cost cost = branch.send();
            total.append(cost.milliseconds);
            withoutSync.append(cost.milliseconds - cost.syncMilliseconds);
            if (syncs >= 0 && syncs != cost.syncs)
                BenchCheck::fail("two sends into one branch made different numbers of syncs");
            syncs = cost.syncs;
        };
        if (smallFirst) {
            measure(small, smallTotal, smallWithoutSync, smallSyncs);
            measure(large, largeTotal, largeWithoutSync, largeSyncs);
        } else {
            measure(large, largeTotal, largeWithoutSync, largeSyncs);
            measure(small, smallTotal, smallWithoutSync, smallSyncs);
        }
        smallFirst = !smallFirst;
    }
    BenchCheck::require(small.archive->loadEvents(small.thread) == small.held &&
                            large.archive->loadEvents(large.thread) == large.held &&
                            large.held.size() == large.size,
                        "a thread did not hold every message sent");
    state.counters["ms_at_10"] = median(smallTotal);
    state.counters["ms_at_10000"] = median(largeTotal);
    state.counters["ratio"] = median(largeTotal) / median(smallTotal);
    state.counters["ms_at_10_without_sync"] = median(smallWithoutSync);
    state.counters["ms_at_10000_without_sync"] = median(largeWithoutSync);
    state.counters["ratio_without_sync"] = median(largeWithoutSync) / median(smallWithoutSync);
    // The first send after the thread was opened also walks the branch's whole ancestry once.
    state.counters["first_ms_at_10000"] = largeTotal.value(0);
    state.counters["syncs_at_10"] = double(smallSyncs);
    state.counters["syncs_at_10000"] = double(largeSyncs);
    std::printf(
        "send, median of %lld: %.2f ms at 10 events, %.2f ms at 10,000 (%.2fx); without fsync: %.3f ms, "
        "%.3f ms (%.2fx); syncs per send %lld and %lld; the first send at 10,000: %.2f ms\n",
        static_cast<long long>(smallTotal.size()), median(smallTotal), median(largeTotal),
        median(largeTotal) / median(smallTotal), median(smallWithoutSync), median(largeWithoutSync),
        median(largeWithoutSync) / median(smallWithoutSync), static_cast<long long>(smallSyncs),
        static_cast<long long>(largeSyncs), largeTotal.value(0));
}

} // namespace

// A fixed, small number of appends per run, so that the thread stays near its starting size; the rate is
// by wall-clock time, since the waits for the disk are the point.
void threadSizes(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(0)->Arg(100)->Arg(1'000)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(storeAppendSegment)->Apply(threadSizes);
BENCHMARK(archiveAppend)->Apply(threadSizes);
BENCHMARK(sendAt10And10000)->Iterations(61)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
