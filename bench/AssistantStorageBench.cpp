// Appends per second into the encrypted assistant history on disk: the event store's appendSegment and
// the archive's segment-mode append, into a thread that already holds 0, 100 and 1,000 events. Every
// append lists and re-reads the folder (and the archive re-authenticates the whole thread) by design, so
// the cost grows with the thread. The folder is made under the system's temporary folder, which must be
// disk-backed for the figures to mean what they say (the closing note names the file system).
#include "BenchCheck.h"

#include "ZuzodozizOrir/Assistant/AssistantConversationArchive.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentCodec.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

} // namespace

// A fixed, small number of appends per run, so that the thread stays near its starting size; the rate is
// by wall-clock time, since the waits for the disk are the point.
void threadSizes(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(0)->Arg(100)->Arg(1'000)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(storeAppendSegment)->Apply(threadSizes);
BENCHMARK(archiveAppend)->Apply(threadSizes);

BENCHMARK_MAIN();
