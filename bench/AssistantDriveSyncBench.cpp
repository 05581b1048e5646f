// One segment-mode Drive synchronisation of a history of 1,000 transcript segments (about 2 KB each)
// against a Drive held in memory: a run with nothing new (every run lists, downloads, opens and compares
// the whole history and validates its graph), and a first run on a device that holds nothing yet. The
// folders live under the system's temporary folder; the closing note names its file system.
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

#include <stdexcept>

using namespace ZuzodozizOrir;
namespace Checks = ZuzodozizOrir::AssistantDriveChecks;

namespace {

const QString scope = QStringLiteral("account-v1-") + QString(64, u'a');
const QString revision = QString(43, u'r');
constexpr int segmentCount = 1000;

// Key wraps and segments only; nothing legacy is listed.
class MemoryDrive final : public AssistantDriveSyncTransport {
public:
    QList<QByteArray> wraps;
    QMap<QString, std::pair<NativeAssistantSegmentObject, QByteArray>> segments;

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
        listing.revisions = {revision, revision};
        for (const auto &segment : segments)
            listing.segments.append(segment.first);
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
        const auto &context = entry.context;
        const QString revisionText = QString::number(context.revision());
        const QString digest = Checks::sha256Hex(entry.envelopeBytes);
        const QString fileId = "segment-" + context.segmentID();
        const QByteArray &previous = context.previousEncryptedSegmentHash();
        const_cast<MemoryDrive *>(this)->segments.insert(
            identity(context.threadID(), context.segmentID(), revisionText),
            {{context.threadID(), context.segmentID(), revisionText,
              Checks::base64Url(entry.keyID.rawRepresentation()),
              previous.isEmpty() ? std::nullopt : std::optional(QString::fromLatin1(previous.toHex())),
              digest, fileId, std::nullopt},
             entry.envelopeBytes});
        co_return NativeAssistantSegmentReceipt{
            AssistantDriveStoreStatus::stored, fileId, digest, false, {revision, revision}};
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
        store = std::make_shared<AssistantEncryptedEventStore>(QUrl::fromLocalFile(root.filePath("archive")));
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

} // namespace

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
