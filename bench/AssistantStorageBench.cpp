// Appends per second into the encrypted assistant history on disk: the event store's appendSegment and
// the archive's segment-mode append, into a thread that already holds 0, 100 and 1,000 events; and one
// send of Ask Tarsel into one branch of 10, 1,000 and 10,000 events, as the window makes it without the
// network: the thread read, the user's message sealed, stored and queued, the branch's history read for
// the reply's context, the reply stored and queued, and the upload queue drained as a synchronisation's
// upload round takes and acknowledges it. The folder is made under the system's temporary folder, which
// must be disk-backed for the figures to mean what they say (the closing note names the file system).
#include "BenchCheck.h"

#include "ZuzodozizOrir/Assistant/AssistantConversationArchive.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentCodec.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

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

// One branch of `events` events, each the child of the one before, stored as a new computer stores what
// it downloads; the stores' limits raised so that the history fits. Exits when it does not read back whole.
struct Branch {
    QTemporaryDir root;
    AssistantKeyBundle bundle = AssistantKeyBundle::generate();
    AssistantOpaqueID thread = AssistantOpaqueID::generate();
    std::shared_ptr<AssistantEncryptedEventStore> store = std::make_shared<AssistantEncryptedEventStore>(
        QUrl::fromLocalFile(root.filePath("archive")), 1'000'000, 5'242'880, qsizetype(1) << 40);
    std::shared_ptr<AssistantEncryptedOutbox> outbox = std::make_shared<AssistantEncryptedOutbox>(
        QUrl::fromLocalFile(root.filePath("outbox")), 1'000'000, 5'242'880, qsizetype(1) << 40);
    std::unique_ptr<AssistantConversationArchive> archive;
    qsizetype size = 0;

    explicit Branch(qsizetype events)
    {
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
        if (archive->loadEvents(thread).size() != events) {
            std::fprintf(stderr, "the branch of %lld events did not read back whole\n", static_cast<long long>(events));
            std::exit(1);
        }
    }
};

void send(benchmark::State &state)
{
    Branch branch(state.range(0));
    qint64 at = branch.size;
    for (auto _ : state) {
        // The thread as the send reads it, and the head it continues.
        const QList<AssistantConversationArchiveRecord> records = branch.archive->loadEvents(branch.thread);
        const auto newest = std::max_element(records.cbegin(), records.cend(), [](const auto &a, const auto &b) {
            return a.message.createdAtMilliseconds() < b.message.createdAtMilliseconds();
        });
        const AssistantConversationArchiveRecord mine = branch.archive->append(
            AssistantConversationRole::user, QStringLiteral("a short message"), branch.thread, {newest->eventID}, ++at);
        const QList<AssistantConversationArchiveRecord> history =
            branch.archive->causalAncestryContext(branch.thread, mine.eventID);
        benchmark::DoNotOptimize(history);
        const AssistantConversationArchiveRecord reply = branch.archive->append(
            AssistantConversationRole::assistant, QStringLiteral("a short reply"), branch.thread, {mine.eventID}, ++at);
        benchmark::DoNotOptimize(reply);
        // The upload round: what is queued, each acknowledged once Drive has it.
        const QList<AssistantEncryptedSegmentOutboxEntry> queued = branch.outbox->pendingSegments();
        if (queued.size() != 2)
            BenchCheck::fail("the send did not queue its two messages");
        for (const AssistantEncryptedSegmentOutboxEntry &entry : queued)
            branch.outbox->acknowledgeSegment(entry.context, entry.keyID);
        branch.size += 2;
    }
    if (branch.archive->loadEvents(branch.thread).size() != branch.size)
        BenchCheck::fail("the thread did not hold every message sent");
    state.SetItemsProcessed(state.iterations());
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
BENCHMARK(send)->Arg(10)->Arg(1'000)->Arg(10'000)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
