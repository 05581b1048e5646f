// Segment-mode Drive synchronisations against a Drive held in memory that answers change listings as the
// local server does: runs with nothing new at 10 and at 10,000 transcript segments in turn, with their ratio
// and the cost of the Drive's whole listing of 10,000 (which only a device's first run asks for); a run with
// nothing new at 1,000 segments (about 2 KB each); and a first run on a device that holds nothing yet. The
// folders live under the system's temporary folder; the closing note names its file system. The same runs
// through the real server's listing: AssistantDriveServerBench.
#include "AssistantSegmentChain.h"
#include "BenchCheck.h"

#include "support/TaskRunner.h"

#include "ZuzodozizOrir/Assistant/AssistantArchiveRunner.h"
#include "ZuzodozizOrir/Assistant/AssistantConversationArchive.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveChecks.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncCoordinator.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentCodec.h"

#include <QCoreApplication>
#include <QMap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

using namespace ZuzodozizOrir;
namespace Checks = ZuzodozizOrir::AssistantDriveChecks;

namespace {

const QString scope = QStringLiteral("account-v1-") + QString(64, u'a');
const QString revision = QString(43, u'r');
constexpr int segmentCount = 1000;

// Key wraps and segments only; nothing legacy is listed. Every stored segment moves the revision; a change
// listing since a revision names the segments stored after it.
class MemoryDrive final : public AssistantDriveSyncTransport {
public:
    QList<QByteArray> wraps;
    QMap<QString, std::pair<NativeAssistantSegmentObject, QByteArray>> segments;
    // The identities in the order they were stored: the revision is their number.
    QList<QString> stored;
    mutable int changeListings = 0;

    static QString revisionToken(qsizetype revision)
    {
        return QString::number(revision).rightJustified(43, u'r');
    }

    QCoro::Task<> verifyAssistantAccount(QString) const override { co_return; }
    QCoro::Task<NativeAssistantDriveListing> listAssistantDriveObjects() const override { co_return {}; }
    QCoro::Task<QByteArray> downloadAssistantEnvelope(QString) const override
    {
        throw std::logic_error("nothing legacy is listed");
        co_return {};
    }
    QCoro::Task<NativeAssistantDriveReceipt>
    uploadAssistantEnvelope(AssistantEncryptedOutboxEntry) const override
    {
        throw std::logic_error("nothing legacy is uploaded");
        co_return {};
    }
    QCoro::Task<NativeAssistantKeyWrapListing> listAssistantKeyWraps() const override
    {
        NativeAssistantKeyWrapListing listing;
        listing.revisions = {revision, revision};
        for (const QByteArray &blob : wraps)
            listing.keyWraps.append(
                {Checks::base64Url(blob.mid(5, 16)), Checks::sha256Hex(blob), "wrap", std::nullopt});
        co_return listing;
    }
    QCoro::Task<QByteArray> downloadAssistantKeyWrap(QString, QString digest) const override
    {
        for (const QByteArray &blob : wraps)
            if (Checks::sha256Hex(blob) == digest)
                co_return blob;
        throw std::runtime_error("no such wrap");
    }
    QCoro::Task<NativeAssistantKeyWrapReceipt> uploadAssistantKeyWrap(QByteArray blob) const override
    {
        const_cast<MemoryDrive *>(this)->wraps.append(blob);
        co_return NativeAssistantKeyWrapReceipt{
            AssistantDriveStoreStatus::stored, "wrap", Checks::sha256Hex(blob), false, {revision, revision}};
    }
    QCoro::Task<NativeAssistantSegmentListing> listAssistantSegments() const override
    {
        NativeAssistantSegmentListing listing;
        listing.revisions = {revisionToken(stored.size()), revision};
        for (const auto &segment : segments)
            listing.segments.append(segment.first);
        co_return listing;
    }
    QCoro::Task<NativeAssistantSegmentListing> listAssistantSegmentChanges(QString since) const override
    {
        ++changeListings;
        bool isNumber = false;
        const qsizetype seen = QStringView(since).sliced(since.lastIndexOf(u'r') + 1).toLongLong(&isNumber);
        if (!isNumber || revisionToken(seen) != since || seen > stored.size()) {
            auto whole = listAssistantSegments();
            co_return co_await std::move(whole);
        }
        NativeAssistantSegmentListing listing;
        listing.revisions = {revisionToken(stored.size()), revision};
        listing.changesSince = since;
        for (qsizetype i = seen; i < stored.size(); ++i)
            listing.segments.append(segments.value(stored[i]).first);
        co_return listing;
    }
    QCoro::Task<QByteArray> downloadAssistantSegment(NativeAssistantSegmentObject object) const override
    {
        const auto found = segments.constFind(identity(object.threadId, object.segmentId, object.revision));
        if (found == segments.cend())
            throw std::runtime_error("no such segment");
        co_return found->second;
    }
    QCoro::Task<NativeAssistantSegmentReceipt>
    uploadAssistantSegment(AssistantEncryptedSegmentOutboxEntry entry) const override
    {
        const QString fileId = const_cast<MemoryDrive *>(this)->hold(entry);
        co_return NativeAssistantSegmentReceipt{AssistantDriveStoreStatus::stored,
                                                fileId,
                                                Checks::sha256Hex(entry.envelopeBytes),
                                                false,
                                                {revision, revision}};
    }

    // Holds the segment as an upload of it would; its file id.
    QString hold(const AssistantEncryptedSegmentOutboxEntry &entry)
    {
        const auto &context = entry.context;
        const QString revisionText = QString::number(context.revision());
        const QString fileId = "segment-" + context.segmentID();
        const QByteArray &previous = context.previousEncryptedSegmentHash();
        const QString key = identity(context.threadID(), context.segmentID(), revisionText);
        if (!segments.contains(key))
            stored.append(key);
        segments.insert(
            key, {{context.threadID(), context.segmentID(), revisionText,
                   Checks::base64Url(entry.keyID.rawRepresentation()),
                   previous.isEmpty() ? std::nullopt : std::optional(QString::fromLatin1(previous.toHex())),
                   Checks::sha256Hex(entry.envelopeBytes), fileId, std::nullopt},
                  entry.envelopeBytes});
        return fileId;
    }

private:
    static QString identity(const QString &thread, const QString &segment, const QString &revisionText)
    {
        return thread + u'\0' + segment + u'\0' + revisionText;
    }
};

// One device's folders, stores, archive runner and synchroniser.
struct Device {
    Device(std::shared_ptr<MemoryDrive> drive, const AssistantKeyBundle &bundle)
    {
        // The store's count limit raised too, for the history of 10,000.
        store = std::make_shared<AssistantEncryptedEventStore>(QUrl::fromLocalFile(root.filePath("archive")),
                                                               100'000, 5'242'880, qsizetype(1) << 40);
        // The queue's limits raised, so that a first run never drains it half-way.
        outbox = std::make_shared<AssistantEncryptedOutbox>(QUrl::fromLocalFile(root.filePath("outbox")),
                                                            100'000, 5'242'880, qsizetype(1) << 40);
        runner = std::make_shared<AssistantArchiveRunner>(
            std::make_shared<AssistantConversationArchive>(store, outbox, bundle, scope));
        coordinator =
            std::make_unique<AssistantDriveSyncCoordinator>(store, outbox, runner, drive, scope, bundle);
    }

    AssistantDriveSyncResult sync()
    {
        return TestSupport::runTask(coordinator->synchronize(), std::chrono::minutes(5));
    }

    QTemporaryDir root;
    std::shared_ptr<AssistantEncryptedEventStore> store;
    std::shared_ptr<AssistantEncryptedOutbox> outbox;
    std::shared_ptr<AssistantArchiveRunner> runner;
    std::unique_ptr<AssistantDriveSyncCoordinator> coordinator;
};

// A history of `segmentCount` one-event segments of about 2 KB each, uploaded by its first device.
struct History {
    AssistantKeyBundle bundle = AssistantKeyBundle::generate();
    std::shared_ptr<MemoryDrive> drive = std::make_shared<MemoryDrive>();
    Device writer{drive, bundle};

    History()
    {
        const AssistantOpaqueID thread = AssistantOpaqueID::generate();
        // Printable text of about 2 KB, sealed as one segment each.
        const QString text = QString::fromLatin1(assistantSecureRandomBytes(1500).toBase64());
        for (int i = 0; i < segmentCount; ++i) {
            const AssistantOpaqueID id = AssistantOpaqueID::generate();
            const auto event =
                AssistantConversationEvent::make(AssistantConversationRole::user, {}, 1'000 + i, text, id);
            const auto context =
                AssistantTranscriptSegmentContext::make(scope, thread.rawValue(), id.rawValue(), 1);
            writer.store->appendSegment(AssistantTranscriptSegmentCodec::seal(event.encodedPayload(),
                                                                              bundle.dataKey(),
                                                                              bundle.keyID(), context),
                                        context, bundle.keyID());
        }
        writer.sync();
        if (drive->segments.size() != segmentCount)
            throw std::logic_error("the history did not reach the Drive");
    }
};

const History &history()
{
    static const History shared;
    return shared;
}

void synchronizeWithNothingNew(benchmark::State &state)
{
    auto &writer = const_cast<Device &>(history().writer);
    for (auto _ : state) {
        const AssistantDriveSyncResult result = writer.sync();
        if (result.uploadedEventCount != 0 || result.remoteEventCount != segmentCount)
            BenchCheck::fail("the run was not one with nothing new");
    }
    state.SetItemsProcessed(state.iterations() * segmentCount);
}

void synchronizeNewDevice(benchmark::State &state)
{
    const History &shared = history();
    for (auto _ : state) {
        state.PauseTiming();
        auto device = std::make_unique<Device>(shared.drive, shared.bundle);
        state.ResumeTiming();
        const AssistantDriveSyncResult result = device->sync();
        if (result.downloadedEventCount != segmentCount)
            BenchCheck::fail("the new device did not download the whole history");
        state.PauseTiming();
        device.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * segmentCount);
}

// A device and its Drive that already hold the same thread of `size` segments, each answering the one
// before (so every run's graph holds one long chain), as after the device uploaded them all. Set up
// through the store and the Drive directly: a first run then finds everything in place.
struct InStep {
    explicit InStep(int size)
        : size(size)
    {
        const QList<AssistantEncryptedSegmentOutboxEntry> chain =
            AssistantSegmentChain::sealed(scope, bundle, AssistantOpaqueID::generate(), size,
                                          QString::fromLatin1(assistantSecureRandomBytes(1500).toBase64()));
        for (const AssistantEncryptedSegmentOutboxEntry &entry : chain)
            drive->hold(entry);
        AssistantSegmentChain::store(*device.store, chain);
        const AssistantDriveSyncResult first = device.sync();
        BenchCheck::require(first.downloadedEventCount == 0 && first.queuedEventCount == 0 &&
                                first.uploadedEventCount == 0 && first.localEventCount == size &&
                                first.remoteEventCount == size && drive->segments.size() == size,
                            "the device and its Drive do not hold the same history");
    }

    // One run with nothing new, in milliseconds.
    double sync()
    {
        const auto start = std::chrono::steady_clock::now();
        const AssistantDriveSyncResult result = device.sync();
        const auto end = std::chrono::steady_clock::now();
        if (result != AssistantDriveSyncResult{0, 0, 0, 0, size, size})
            BenchCheck::fail("a run with nothing new changed something");
        return std::chrono::duration<double, std::milli>(end - start).count();
    }

    int size;
    AssistantKeyBundle bundle = AssistantKeyBundle::generate();
    std::shared_ptr<MemoryDrive> drive = std::make_shared<MemoryDrive>();
    Device device{drive, bundle};
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Runs with nothing new at 10 and at 10,000 segments in turn, in the same run, so that both meet the same
// load of the machine; the medians and their ratio.
void nothingNewAt10And10000(benchmark::State &state)
{
    InStep small(10);
    InStep large(10'000);
    QList<double> smallTimes, largeTimes;
    bool smallFirst = true;
    for (auto _ : state) {
        if (smallFirst) {
            smallTimes.append(small.sync());
            largeTimes.append(large.sync());
        } else {
            largeTimes.append(large.sync());
            smallTimes.append(small.sync());
        }
        smallFirst = !smallFirst;
    }
    // What a device's first run asks for: the Drive's whole listing of 10,000 objects made and handed over.
    QList<double> listingTimes;
    for (int i = 0; i < 21; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const NativeAssistantSegmentListing listing =
            TestSupport::runTask(large.drive->listAssistantSegments(), std::chrono::minutes(1));
        const auto end = std::chrono::steady_clock::now();
        BenchCheck::require(listing.segments.size() == large.size, "the listing is not the whole history");
        listingTimes.append(std::chrono::duration<double, std::milli>(end - start).count());
    }
    // Each timed run asked Drive only for what changed: a run that fell back to the whole listing would time
    // something else than it says.
    BenchCheck::require(small.drive->changeListings >= state.iterations() &&
                            large.drive->changeListings >= state.iterations(),
                        "the runs with nothing new did not ask only for changes");
    state.counters["listing_ms_at_10000"] = median(listingTimes);
    state.counters["change_listings"] = small.drive->changeListings + large.drive->changeListings;
    state.counters["ms_at_10"] = median(smallTimes);
    state.counters["ms_at_10000"] = median(largeTimes);
    state.counters["ratio"] = median(largeTimes) / median(smallTimes);
    std::printf("a run with nothing new, median of %lld: %.3f ms at 10 segments, %.3f ms at 10,000 (%.2fx); "
                "the listing of 10,000 alone: %.3f ms\n",
                static_cast<long long>(smallTimes.size()), median(smallTimes), median(largeTimes),
                median(largeTimes) / median(smallTimes), median(listingTimes));
}

} // namespace

BENCHMARK(nothingNewAt10And10000)->Iterations(21)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(synchronizeWithNothingNew)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(synchronizeNewDevice)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
