#include "ZuzodozizOrir/Assistant/AssistantDriveSyncCoordinator.h"

#include "ZuzodozizOrir/Assistant/AssistantCiphertextEnvelope.h"
#include "ZuzodozizOrir/Assistant/AssistantConversationArchiveError.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncChecks.h"
#include "ZuzodozizOrir/Assistant/AssistantKeyEnvelopeCodec.h"
#include "ZuzodozizOrir/Assistant/AssistantOutboxFileNames.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace ZuzodozizOrir {

namespace Checks = AssistantDriveSyncChecks;
using Kind = AssistantDriveSyncError::Kind;

namespace {

constexpr qsizetype driveObjectLimit = 10'000;
constexpr qsizetype keyWrapLimit = 1'000;

[[noreturn]] void fail(Kind kind)
{
    throw AssistantDriveSyncError(kind);
}

bool fileIdAcceptable(const QString &fileId)
{
    const qsizetype bytes = UnicodeText::utf8Length(fileId);
    return bytes >= 1 && bytes <= 256;
}

bool isMD5Text(const QString &text)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9]{32}")));
    return pattern.match(text).hasMatch();
}

bool isSHA256Text(const QString &text)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9]{64}")));
    return pattern.match(text).hasMatch();
}

AssistantCiphertextEnvelope decodeEnvelope(const QByteArray &bytes)
{
    try {
        return AssistantCiphertextEnvelope::fromBytes(bytes);
    } catch (...) {
        fail(Kind::invalidEnvelope);
    }
}

// The envelope's version when it decodes, else nothing (for the counts, which skip such bytes).
std::optional<AssistantCiphertextEnvelope> decodedOrNothing(const QByteArray &bytes)
{
    try {
        return AssistantCiphertextEnvelope::fromBytes(bytes);
    } catch (...) {
        return std::nullopt;
    }
}

QString keyIDText(const AssistantKeyID &keyID)
{
    return AssistantBase64URL::encode(keyID.rawRepresentation());
}

// The store and outbox report a clash with a stored item as their own error; the synchronisation names
// it for what it is.
template <typename Work> auto mappingConflicts(Kind kind, Work work)
{
    try {
        return work();
    } catch (const AssistantEncryptedOutboxError &error) {
        if (error.kind() == AssistantEncryptedOutboxError::Kind::conflictingEvent ||
            error.kind() == AssistantEncryptedOutboxError::Kind::conflictingSegment)
            fail(kind);
        throw;
    }
}

bool isCapacityExceeded(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AssistantEncryptedOutboxError &outboxError) {
        return outboxError.kind() == AssistantEncryptedOutboxError::Kind::capacityExceeded;
    } catch (...) {
        return false;
    }
}

// Clears the in-progress flag on every way out of a run.
struct RunningFlag {
    explicit RunningFlag(bool &flag)
        : flag(flag)
    {
        flag = true;
    }
    ~RunningFlag() { flag = false; }
    bool &flag;
};

} // namespace

// Everything a run works with, shared by the coordinator and its running task, so a run never outlives
// what it reads.
struct AssistantDriveSyncCoordinator::State {
    std::shared_ptr<AssistantEncryptedEventStore> archive;
    std::shared_ptr<AssistantEncryptedOutbox> outbox;
    std::shared_ptr<AssistantArchiveRunner> runner;
    std::shared_ptr<const AssistantDriveSyncTransport> transport;
    QString accountScopeIdentifier;
    AssistantRecoveryKey recoveryKey;
    std::optional<AssistantKeyBundle> keyBundle;
    AssistantCiphertextCodec codec;
    bool isSynchronizing = false;

    // What earlier runs learnt of this device's segments, so that a run opens, hashes and graph-checks only
    // what is new. Memory only, and of this coordinator's one account and key bundle: another account or
    // key is another coordinator, which starts from nothing. Touched only between the run's awaits, by the
    // run and the work it hands the runner, one step after another.
    struct SegmentMemory {
        struct Opened {
            AssistantEncryptedStoredSegment segment;
            QList<AssistantOpaqueID> parents; // of its event
            QByteArray sha256;                // of its envelope bytes
            QString sha256Hex;
        };
        struct StoredThread {
            AssistantEncryptedOutbox::IndexCursor cursor;
            QHash<QByteArray, quint64> files; // read, by name: their inodes
            QSet<QString> identities;         // what this device holds of the conversation
        };
        // By identity, one segment that passed openSegment: it counts for a segment only when the context,
        // key id and bytes' hash are the ones it holds, so bytes that changed are opened again.
        QHash<QString, Opened> opened;
        QHash<QString, StoredThread> threads;
        // Listed objects that passed the listing's checks, by file id, with their identities.
        struct Listed {
            NativeAssistantSegmentObject object;
            QString identity;
        };
        QHash<QString, Listed> listed;
        // How many segments of the local map carry each segment id (for the count of local events).
        QHash<QString, int> segmentIDs;
        // The identities this device holds (each one's content as `opened` has it): a run's local map.
        QSet<QString> local;
        // The graph check of the local segments, and those of them it has not taken in yet.
        AssistantDriveSyncChecks::SegmentGraph graph;
        QSet<QString> ungraphed;
        // What the last merge of local segments changed: identities new to the map, and whether it replaced
        // content or took a conversation again (then every listed segment is compared again).
        QSet<QString> touched;
        bool wholesale = false;
        // Drive's segments as the last run that finished left them (listed, then uploaded), with the view
        // revision of that run's listing: the next run asks only for what changed since. A run takes it and
        // puts it back only once it finishes, so after a failure the next run lists everything again.
        struct DriveView {
            QString since;
            QHash<QString, NativeAssistantSegmentObject> byIdentity;
            QHash<QString, QString> identityByFile;
        };
        std::optional<DriveView> drive;
    };
    SegmentMemory segments;

    // Decodes, checks the event id and opens under the recovery key and account scope.
    void validateAuthenticatedEnvelope(const QByteArray &envelopeBytes,
                                       const AssistantOpaqueID &expectedEventID) const;
};

void AssistantDriveSyncCoordinator::State::validateAuthenticatedEnvelope(
    const QByteArray &envelopeBytes, const AssistantOpaqueID &expectedEventID) const
{
    const AssistantCiphertextEnvelope envelope = decodeEnvelope(envelopeBytes);
    if (envelope.eventID.rawValue() != expectedEventID.rawValue())
        fail(Kind::invalidEnvelope);
    std::optional<AssistantOpenedEvent> opened;
    try {
        opened = codec.open(envelope, recoveryKey, accountScopeIdentifier);
    } catch (...) {
        fail(Kind::unauthenticatedEnvelope);
    }
    if (opened->eventID.rawValue() != expectedEventID.rawValue() ||
        opened->threadID.rawValue() != envelope.threadID.rawValue())
        fail(Kind::unauthenticatedEnvelope);
}

namespace {

using State = AssistantDriveSyncCoordinator::State;

struct LegacyImport {
    int downloadedCount = 0;
    QSet<QString> eventIDs;
    QSet<QString> threadIDs;
};
using RemoteSegments = QHash<QString, NativeAssistantSegmentObject>;
// Downloaded segments stored and made durable together; bounded so that a long first run keeps what it
// fetched so far and holds few files open at once.
constexpr qsizetype downloadBatchSize = 128;
// Downloaded segments checked on the runner in one call; bounded in count and bytes, since a group is held in
// memory until it is checked.
constexpr qsizetype checkGroupSize = 128;
constexpr qsizetype checkGroupBytes = qsizetype(16) << 20;

QCoro::Task<AssistantDriveSyncResult> synchronizeLegacyIn(std::shared_ptr<State> s, CancellationToken token);
QCoro::Task<AssistantDriveSyncResult>
synchronizeTTRSIn(std::shared_ptr<State> s, AssistantKeyBundle keyBundle, CancellationToken token);
QCoro::Task<> ensureRecoveryWrapIn(std::shared_ptr<State> s, AssistantKeyBundle keyBundle,
                                   CancellationToken token);
QCoro::Task<> createRecoveryWrapIn(std::shared_ptr<State> s, const AssistantKeyBundle &keyBundle,
                                   const QString &localKeyID, QString *newDigest);
QCoro::Task<> pruneRecoveryWrapsIn(std::shared_ptr<State> s, QList<NativeAssistantKeyWrapObject> candidates,
                                   QString localKeyID, QString replacementDigest);
QCoro::Task<LegacyImport> importLegacyJSONObjectsIn(std::shared_ptr<State> s, CancellationToken token);
QCoro::Task<QList<AssistantOpaqueID>> uploadPendingEventsIn(std::shared_ptr<State> s,
                                                            CancellationToken token);
QCoro::Task<QList<QString>> uploadPendingSegmentsIn(std::shared_ptr<State> s,
                                                    RemoteSegments &remoteByIdentity,
                                                    AssistantKeyBundle keyBundle, CancellationToken token);
QCoro::Task<> verifyAccountBindingIn(std::shared_ptr<State> s);
QCoro::Task<bool> adoptDriveSegmentIn(std::shared_ptr<State> s, NativeAssistantSegmentObject object,
                                      AssistantKeyBundle keyBundle, CancellationToken token);

QCoro::Task<> verifyAccountBindingIn(std::shared_ptr<State> s)
{
    bool confirmed = false;
    try {
        auto serverIdentity = s->transport->verifyAssistantAccount(s->accountScopeIdentifier);
        co_await std::move(serverIdentity);
        confirmed = true;
    } catch (...) {
        // Whatever the cause, even a network failure: nothing from Drive is used unless the account is
        // confirmed.
    }
    if (!confirmed)
        fail(Kind::accountChanged);
}

// ---- Legacy event mode ----

QCoro::Task<AssistantDriveSyncResult> synchronizeLegacyIn(std::shared_ptr<State> s, CancellationToken token)
{
    if (s->isSynchronizing)
        fail(Kind::synchronizationInProgress);
    RunningFlag running(s->isSynchronizing);
    token.throwIfCancelled();
    auto identityBeforeListing = verifyAccountBindingIn(s);

    co_await std::move(identityBeforeListing);
    auto envelopeListing = s->transport->listAssistantDriveObjects();
    const NativeAssistantDriveListing listing = co_await std::move(envelopeListing);
    auto identityAfterListing = verifyAccountBindingIn(s);
    co_await std::move(identityAfterListing);

    if (listing.status != AssistantDriveListingStatus::ready || listing.objects.size() > driveObjectLimit)
        fail(Kind::invalidListing);
    QHash<QString, NativeAssistantDriveObject> remote;
    for (const NativeAssistantDriveObject &object : listing.objects) {
        const AssistantOpaqueID id = Checks::opaqueID(object.eventId);
        if (!fileIdAcceptable(object.fileId) || !isMD5Text(object.md5Checksum) ||
            remote.contains(id.rawValue()))
            fail(Kind::invalidListing);
        remote.insert(id.rawValue(), object);
    }
    QSet<QString> remoteIDs(remote.keyBegin(), remote.keyEnd());

    // What this device holds: the stored events (each must authenticate), then the queued ones merged in.
    auto localEventIDs = s->runner->run([s] {
        const QList<AssistantEncryptedStoredEvent> stored = s->archive->allEvents();
        QHash<QString, QByteArray> bytesByID;
        for (const AssistantEncryptedStoredEvent &event : stored) {
            s->validateAuthenticatedEnvelope(event.envelopeBytes, event.eventID);
            bytesByID.insert(event.eventID.rawValue(), event.envelopeBytes);
        }
        QSet<QString> ids(bytesByID.keyBegin(), bytesByID.keyEnd());
        for (const AssistantEncryptedOutboxEntry &entry : s->outbox->pendingEntries()) {
            s->validateAuthenticatedEnvelope(entry.envelopeBytes, entry.eventID);
            const auto known = bytesByID.constFind(entry.eventID.rawValue());
            if (known != bytesByID.cend()) {
                if (*known != entry.envelopeBytes)
                    fail(Kind::invalidEnvelope);
                continue;
            }
            s->archive->append(entry.envelopeBytes);
            ids.insert(entry.eventID.rawValue());
        }
        return ids;
    });
    QSet<QString> localIDs = co_await std::move(localEventIDs);

    // Fetches one listed envelope between two confirmations and checks it against its listing.
    auto download = [s, &token](const NativeAssistantDriveObject &object,
                                const AssistantOpaqueID &eventID) -> QCoro::Task<QByteArray> {
        token.throwIfCancelled();
        auto identityBeforeDownload = verifyAccountBindingIn(s);
        co_await std::move(identityBeforeDownload);
        auto envelopeDownload = s->transport->downloadAssistantEnvelope(eventID.rawValue());
        QByteArray bytes = co_await std::move(envelopeDownload);
        auto identityAfterDownload = verifyAccountBindingIn(s);
        co_await std::move(identityAfterDownload);
        token.throwIfCancelled();
        auto envelopeCheck = s->runner->run([s, bytes, eventID] {
            s->validateAuthenticatedEnvelope(bytes, eventID);
            return true;
        });
        co_await std::move(envelopeCheck);
        if (Checks::md5Checksum(bytes) != object.md5Checksum)
            fail(Kind::invalidListing);
        co_return bytes;
    };

    // Every event on both sides is fetched and compared on every run.
    auto storedEvents = s->runner->run([s] { return s->archive->allEvents(); });
    const QList<AssistantEncryptedStoredEvent> stored = co_await std::move(storedEvents);
    for (const AssistantEncryptedStoredEvent &event : stored) {
        const auto object = remote.constFind(event.eventID.rawValue());
        if (object == remote.cend())
            continue;
        auto storedEventCopy = download(*object, event.eventID);
        const QByteArray bytes = co_await std::move(storedEventCopy);
        if (bytes != event.envelopeBytes)
            fail(Kind::conflictingEvent);
    }

    AssistantDriveSyncResult result;
    for (const NativeAssistantDriveObject &object : listing.objects) {
        const AssistantOpaqueID eventID = Checks::opaqueID(object.eventId);
        if (localIDs.contains(eventID.rawValue()))
            continue;
        auto missingEventDownload = download(object, eventID);
        const QByteArray bytes = co_await std::move(missingEventDownload);
        auto downloadedEventAppend = s->runner->run([s, bytes] { return s->archive->append(bytes); });
        if (co_await std::move(downloadedEventAppend))
            ++result.downloadedEventCount;
        localIDs.insert(eventID.rawValue());
    }
    // Queue what Drive lacks. A full outbox is drained once and the insert tried once more.
    auto eventsAfterDownloads = s->runner->run([s] { return s->archive->allEvents(); });
    const QList<AssistantEncryptedStoredEvent> afterDownloads = co_await std::move(eventsAfterDownloads);
    for (const AssistantEncryptedStoredEvent &event : afterDownloads) {
        if (remoteIDs.contains(event.eventID.rawValue()))
            continue;
        token.throwIfCancelled();
        enum class Queued { skipped, inserted, present, full };
        auto eventQueueing = s->runner->run([s, event] {
            s->validateAuthenticatedEnvelope(event.envelopeBytes, event.eventID);
            if (decodeEnvelope(event.envelopeBytes).version != AssistantCiphertextEnvelope::currentVersion)
                return Queued::skipped; // version 1 stays local: it is neither queued nor uploaded
            try {
                return s->outbox->insert(event.envelopeBytes, event.eventID, false) ? Queued::inserted
                                                                                    : Queued::present;
            } catch (...) {
                if (isCapacityExceeded(std::current_exception()))
                    return Queued::full;
                throw;
            }
        });
        const Queued queued = co_await std::move(eventQueueing);
        if (queued == Queued::inserted)
            ++result.queuedEventCount;
        if (queued != Queued::full)
            continue;
        auto uploadsToFreeOutbox = uploadPendingEventsIn(s, token);
        const QList<AssistantOpaqueID> uploaded = co_await std::move(uploadsToFreeOutbox);
        result.uploadedEventCount += int(uploaded.size());
        for (const AssistantOpaqueID &id : uploaded)
            remoteIDs.insert(id.rawValue());
        auto eventRequeueing = s->runner->run(
            [s, event] { return s->outbox->insert(event.envelopeBytes, event.eventID, false); });
        if (co_await std::move(eventRequeueing))
            ++result.queuedEventCount;
    }
    auto pendingEventUploads = uploadPendingEventsIn(s, token);
    const QList<AssistantOpaqueID> uploaded = co_await std::move(pendingEventUploads);
    result.uploadedEventCount += int(uploaded.size());
    for (const AssistantOpaqueID &id : uploaded)
        remoteIDs.insert(id.rawValue());
    auto legacyUnsyncedCount = s->runner->run([s, remoteIDs] {
        int legacy = 0;
        for (const AssistantEncryptedStoredEvent &event : s->archive->allEvents()) {
            const auto envelope = decodedOrNothing(event.envelopeBytes);
            if (!remoteIDs.contains(event.eventID.rawValue()) && envelope &&
                envelope->version == AssistantCiphertextEnvelope::legacyVersion)
                ++legacy;
        }
        return std::pair{legacy, int(s->archive->allEvents().size())};
    });

    const auto [legacyUnsynced, localCount] = co_await std::move(legacyUnsyncedCount);
    result.legacyUnsyncedEventCount = legacyUnsynced;
    result.localEventCount = localCount;
    result.remoteEventCount = int(remoteIDs.size());
    co_return result;
}

QCoro::Task<QList<AssistantOpaqueID>> uploadPendingEventsIn(std::shared_ptr<State> s, CancellationToken token)
{
    auto pendingEntries = s->runner->run([s] { return s->outbox->pendingEntries(); });
    const QList<AssistantEncryptedOutboxEntry> pending = co_await std::move(pendingEntries);
    QList<AssistantOpaqueID> uploaded;
    for (const AssistantEncryptedOutboxEntry &entry : pending) {
        token.throwIfCancelled();
        auto entryHashCheck = s->runner->run([s, entry] {
            const AssistantCiphertextEnvelope envelope = decodeEnvelope(entry.envelopeBytes);
            if (envelope.version != AssistantCiphertextEnvelope::currentVersion)
                return std::optional<QString>(); // a legacy entry waits in the outbox
            s->validateAuthenticatedEnvelope(entry.envelopeBytes, entry.eventID);
            return std::optional<QString>(envelope.ciphertextHash);
        });
        const std::optional<QString> ciphertextHash = co_await std::move(entryHashCheck);
        if (!ciphertextHash)
            continue;
        auto identityBeforeUpload = verifyAccountBindingIn(s);
        co_await std::move(identityBeforeUpload);
        auto envelopeUpload = s->transport->uploadAssistantEnvelope(entry);
        const NativeAssistantDriveReceipt receipt = co_await std::move(envelopeUpload);
        auto identityAfterUpload = verifyAccountBindingIn(s);
        co_await std::move(identityAfterUpload);
        token.throwIfCancelled();
        if (receipt.status != AssistantDriveStoreStatus::stored ||
            receipt.eventId != entry.eventID.rawValue() || !fileIdAcceptable(receipt.fileId) ||
            receipt.ciphertextHash != *ciphertextHash)
            fail(Kind::invalidReceipt);
        auto identityBeforeAcknowledgement = verifyAccountBindingIn(s);
        co_await std::move(identityBeforeAcknowledgement);
        auto entryAcknowledgement =
            s->runner->run([s, entry] { return s->outbox->acknowledge(entry.eventID); });
        if (!co_await std::move(entryAcknowledgement))
            fail(Kind::invalidReceipt);
        uploaded.append(entry.eventID);
    }
    co_return uploaded;
}

// ---- Segment mode ----

// Downloads one listed segment (its listing entry already checked), checks and stores it; true when it
// was not stored before.
// A listed segment's bytes as downloaded, with the context and key its listing entry names.
struct ListedDownload {
    AssistantTranscriptSegmentContext context;
    AssistantKeyID keyID;
    QByteArray bytes;
};

// Downloads one listed segment (its listing entry already checked) between two checks that the account is
// still the one signed in; the bytes must match the listing's digest.
QCoro::Task<ListedDownload> downloadListedSegmentIn(std::shared_ptr<State> s,
                                                    NativeAssistantSegmentObject object,
                                                    CancellationToken token)
{
    token.throwIfCancelled();
    auto identityBeforeDownload = verifyAccountBindingIn(s);
    co_await std::move(identityBeforeDownload);
    std::optional<AssistantTranscriptSegmentContext> context;
    try {
        context = AssistantTranscriptSegmentContext::make(
            s->accountScopeIdentifier, object.threadId, object.segmentId,
            *Checks::canonicalRevision(object.revision),
            object.previousHash ? Checks::decodeSHA256(object.previousHash) : std::optional<QByteArray>());
    } catch (const AssistantCiphertextError &) {
        fail(Kind::invalidListing);
    }
    const AssistantKeyID keyID = *Checks::keyID(object.keyId);
    auto segmentDownload = s->transport->downloadAssistantSegment(object);
    QByteArray bytes = co_await std::move(segmentDownload);
    auto identityAfterDownload = verifyAccountBindingIn(s);
    co_await std::move(identityAfterDownload);
    token.throwIfCancelled();
    if (Checks::sha256Hex(bytes) != object.sha256)
        fail(Kind::invalidListing);
    co_return ListedDownload{*context, keyID, std::move(bytes)};
}

QCoro::Task<bool> adoptDriveSegmentIn(std::shared_ptr<State> s, NativeAssistantSegmentObject object,
                                      AssistantKeyBundle keyBundle, CancellationToken token)
{
    auto segmentDownload = downloadListedSegmentIn(s, object, token);
    const ListedDownload download = co_await std::move(segmentDownload);
    auto store = s->runner->run(
        [s, context = download.context, keyID = download.keyID, bytes = download.bytes, keyBundle] {
            const AssistantEncryptedStoredSegment downloaded =
                AssistantEncryptedStoredSegment::make(context, keyID, bytes);
            Checks::openSegment(downloaded, keyBundle, s->accountScopeIdentifier);
            return mappingConflicts(Kind::conflictingSegment,
                                    [&] { return s->archive->appendSegment(bytes, context, keyID); });
        });
    co_return co_await std::move(store);
}

// A listed segment as downloaded (its bytes matching the listing's digest), with the local segment of the
// same identity when there is one and its event's parents.
struct DownloadedSegment {
    AssistantTranscriptSegmentContext context;
    AssistantKeyID keyID;
    QByteArray bytes;
    std::optional<AssistantEncryptedStoredSegment> known;
    QList<AssistantOpaqueID> knownParents;
    QString identity;
    QString sha256Hex; // listed, and the bytes' own
};

// The segments of a group that opened and match what this device holds, with their events' parents, in
// listing order, up to the first that did not; its error, if any.
struct CheckedSegments {
    QList<AssistantEncryptedStoredSegment> segments;
    QList<QList<AssistantOpaqueID>> parents;
    std::exception_ptr failure;
};

// Runs on the runner: opens each downloaded segment under the bundle and compares it with the local one.
CheckedSegments checkDownloadedIn(const State &s, const QList<DownloadedSegment> &group,
                                  const AssistantKeyBundle &keyBundle)
{
    CheckedSegments checked;
    try {
        for (const DownloadedSegment &download : group) {
            AssistantEncryptedStoredSegment segment =
                AssistantEncryptedStoredSegment::make(download.context, download.keyID, download.bytes);
            if (download.known && *download.known == segment) {
                // The very bytes, context and key of a local segment that opened when the run began: opening
                // them again could only agree.
                checked.parents.append(download.knownParents);
            } else {
                checked.parents.append(Checks::openSegment(segment, keyBundle, s.accountScopeIdentifier));
                if (download.known)
                    fail(Kind::conflictingSegment);
            }
            checked.segments.append(std::move(segment));
        }
    } catch (...) {
        checked.failure = std::current_exception();
    }
    return checked;
}

// Stores checked segments on the store's runner as one durable batch.
QCoro::Task<> storeSegmentsIn(std::shared_ptr<State> s, QList<AssistantEncryptedStoredSegment> segments)
{
    auto batchStore = s->runner->run([s, segments] {
        mappingConflicts(Kind::conflictingSegment, [&] { return s->archive->appendSegments(segments); });
        return true;
    });
    co_await std::move(batchStore);
}

using Memory = State::SegmentMemory;

QString identityOf(const AssistantTranscriptSegmentContext &context)
{
    return AssistantDriveSyncCoordinator::segmentIdentity(context.threadID(), context.segmentID(),
                                                          context.revision());
}

// The store's order: thread id, segment id, revision (ids are ASCII: QString's order is their byte order).
bool storeOrder(const AssistantTranscriptSegmentContext &x, const AssistantTranscriptSegmentContext &y)
{
    if (x.threadID() != y.threadID())
        return x.threadID() < y.threadID();
    if (x.segmentID() != y.segmentID())
        return x.segmentID() < y.segmentID();
    return x.revision() < y.revision();
}

// Enters a stored segment that has opened into the local map. One that replaces other content under the
// same identity makes the graph check start over.
void holdSegment(Memory &memory, const QString &identity, Memory::Opened opened)
{
    const QString threadID = opened.segment.context().threadID();
    if (memory.local.contains(identity)) {
        if (!(memory.opened.constFind(identity)->segment == opened.segment)) {
            memory.graph.clear();
            memory.ungraphed = memory.local;
            memory.wholesale = true;
        }
    } else {
        memory.local.insert(identity);
        memory.ungraphed.insert(identity);
        memory.touched.insert(identity);
        ++memory.segmentIDs[opened.segment.context().segmentID()];
    }
    memory.opened.insert(identity, std::move(opened));
    memory.threads[threadID].identities.insert(identity);
}

// `text` is the lower-case hexadecimal spelling of `bytes` (compared in place: this runs for every listed
// object of every run).
bool spellsInHex(const QString &text, const QByteArray &bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    if (text.size() != bytes.size() * 2)
        return false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar byte = uchar(bytes[i]);
        if (text[2 * i] != QLatin1Char(digits[byte >> 4]) ||
            text[2 * i + 1] != QLatin1Char(digits[byte & 15]))
            return false;
    }
    return true;
}

// The listed object names this very local segment: its context (the identity already matched) and key id
// are the local segment's, and its digest is that of the local bytes.
bool listedAsHeld(const NativeAssistantSegmentObject &object, const Memory::Opened &held,
                  const AssistantKeyBundle &keyBundle)
{
    const QByteArray &previous = held.segment.context().previousEncryptedSegmentHash();
    const bool samePrevious = object.previousHash
                                  ? !previous.isEmpty() && spellsInHex(*object.previousHash, previous)
                                  : previous.isEmpty();
    // The listing check let only the bundle's key id through.
    return samePrevious && object.sha256 == held.sha256Hex && held.segment.keyID() == keyBundle.keyID();
}

// Runs on the runner. Brings the local map up to date: the store's segment files learnt since the last run
// (all of a conversation when one of its files went or changed), then the queued segments merged into the
// store, then each segment not held in these very bytes before opened, in the store's order and then the
// queue's. The map changes only once all of that has passed: a run that fails here meets the same files
// again next time.
void mergeLocalSegmentsIn(State &s, const AssistantKeyBundle &keyBundle)
{
    using IndexedSegment = AssistantEncryptedOutbox::IndexedSegment;
    Memory &memory = s.segments;
    memory.touched.clear();
    memory.wholesale = false;
    QHash<QString, AssistantEncryptedOutbox::IndexCursor> cursors;
    for (auto thread = memory.threads.cbegin(); thread != memory.threads.cend(); ++thread)
        cursors.insert(thread.key(), thread->cursor);
    const QHash<QString, AssistantEncryptedOutbox::IndexedSegments> indexes =
        s.archive->segmentIndexes(cursors);

    struct Read {
        AssistantEncryptedStoredSegment segment;
        QByteArray fileName;
        quint64 inode;
        QString identity;
    };
    QList<Read> fresh;
    QSet<QString> retaken;
    // Many new files (the first run, another device's history) are read in one pass of the store; a few,
    // one by one.
    constexpr qsizetype oneByOne = 16;
    for (auto index = indexes.cbegin(); index != indexes.cend(); ++index) {
        const auto known = memory.threads.constFind(index.key());
        const bool wasKnown = known != memory.threads.cend();
        QList<const IndexedSegment *> files;
        qsizetype still = 0;
        for (const IndexedSegment &file : index->segments) {
            if (wasKnown) {
                const auto seen = known->files.constFind(file.fileName);
                if (seen != known->files.cend() && *seen == file.inode) {
                    ++still;
                    continue;
                }
            }
            files.append(&file);
        }
        // A file read before that is no longer stored as it was (only a hand on the folder does that): the
        // conversation is taken again from what is stored now.
        if (index->everything && wasKnown && still != known->files.size()) {
            retaken.insert(index.key());
            files.clear();
            for (const IndexedSegment &file : index->segments)
                files.append(&file);
        }
        if (files.isEmpty())
            continue;
        if (files.size() > oneByOne) {
            QHash<QByteArray, const IndexedSegment *> wanted;
            for (const IndexedSegment *file : std::as_const(files))
                wanted.insert(file->fileName, file);
            for (AssistantEncryptedStoredSegment &segment : s.archive->segments(index.key())) {
                const auto file =
                    wanted.constFind(AssistantOutboxFileNames::segmentFileName(segment.context()));
                if (file == wanted.cend())
                    continue; // stored since the index was read: the next run reads it
                const IndexedSegment *indexed = *file;
                wanted.erase(file);
                QString identity = identityOf(segment.context());
                fresh.append({std::move(segment), indexed->fileName, indexed->inode, std::move(identity)});
            }
            if (!wanted.isEmpty()) // a file the index names is gone
                throw AssistantEncryptedOutboxError(AssistantEncryptedOutboxError::Kind::unsafeStorage);
        } else {
            for (const IndexedSegment *file : std::as_const(files)) {
                std::optional<AssistantEncryptedStoredSegment> segment = s.archive->segment(file->fileName);
                if (!segment)
                    throw AssistantEncryptedOutboxError(AssistantEncryptedOutboxError::Kind::unsafeStorage);
                QString identity = identityOf(segment->context());
                fresh.append({std::move(*segment), file->fileName, file->inode, std::move(identity)});
            }
        }
    }
    std::sort(fresh.begin(), fresh.end(), [](const Read &a, const Read &b) {
        return storeOrder(a.segment.context(), b.segment.context());
    });
    QHash<QString, qsizetype> freshByIdentity;
    for (qsizetype i = 0; i < fresh.size(); ++i) {
        if (freshByIdentity.contains(fresh[i].identity))
            fail(Kind::conflictingSegment);
        freshByIdentity.insert(fresh[i].identity, i);
    }

    // What the store holds under an identity, as of this run.
    QList<AssistantEncryptedStoredSegment> appended;
    QList<QString> appendedIdentities;
    QHash<QString, qsizetype> appendedByIdentity;
    const auto storedAs = [&](const QString &identity) -> const AssistantEncryptedStoredSegment * {
        if (const auto read = freshByIdentity.constFind(identity); read != freshByIdentity.cend())
            return &fresh[*read].segment;
        if (memory.local.contains(identity)) {
            const Memory::Opened &held = *memory.opened.constFind(identity);
            if (!retaken.contains(held.segment.context().threadID()))
                return &held.segment;
        }
        if (const auto added = appendedByIdentity.constFind(identity); added != appendedByIdentity.cend())
            return &appended[*added];
        return nullptr;
    };
    for (const AssistantEncryptedSegmentOutboxEntry &entry : s.outbox->pendingSegments()) {
        if (entry.context.accountID() != s.accountScopeIdentifier || entry.keyID != keyBundle.keyID())
            fail(Kind::invalidSegment);
        const QString identity = identityOf(entry.context);
        if (const AssistantEncryptedStoredSegment *stored = storedAs(identity)) {
            if (stored->context() != entry.context || stored->keyID() != entry.keyID ||
                stored->envelopeBytes() != entry.envelopeBytes)
                fail(Kind::conflictingSegment);
            continue;
        }
        mappingConflicts(Kind::conflictingSegment, [&] {
            return s.archive->appendSegment(entry.envelopeBytes, entry.context, entry.keyID);
        });
        appended.append(
            AssistantEncryptedStoredSegment::make(entry.context, entry.keyID, entry.envelopeBytes));
        appendedIdentities.append(identity);
        appendedByIdentity.insert(identity, appended.size() - 1);
    }

    const auto opening = [&](const AssistantEncryptedStoredSegment &segment, const QString &identity) {
        const QByteArray digest = AssistantCrypto::sha256(segment.envelopeBytes());
        const auto held = memory.opened.constFind(identity);
        if (held != memory.opened.cend() && held->sha256 == digest &&
            held->segment.context() == segment.context() && held->segment.keyID() == segment.keyID())
            return *held;
        return Memory::Opened{segment, Checks::openSegment(segment, keyBundle, s.accountScopeIdentifier),
                              digest, QString::fromLatin1(digest.toHex())};
    };
    QList<Memory::Opened> openedFresh;
    openedFresh.reserve(fresh.size());
    for (const Read &read : std::as_const(fresh))
        openedFresh.append(opening(read.segment, read.identity));
    QList<Memory::Opened> openedAppended;
    openedAppended.reserve(appended.size());
    for (qsizetype i = 0; i < appended.size(); ++i)
        openedAppended.append(opening(appended[i], appendedIdentities[i]));

    if (!retaken.isEmpty()) {
        for (const QString &threadID : std::as_const(retaken)) {
            Memory::StoredThread &thread = memory.threads[threadID];
            for (const QString &identity : std::as_const(thread.identities)) {
                if (!memory.local.remove(identity))
                    continue;
                const QString &segmentID = memory.opened.constFind(identity)->segment.context().segmentID();
                if (--memory.segmentIDs[segmentID] == 0)
                    memory.segmentIDs.remove(segmentID);
            }
            thread = Memory::StoredThread();
        }
        memory.graph.clear();
        memory.ungraphed = memory.local;
        memory.wholesale = true;
    }
    for (qsizetype i = 0; i < fresh.size(); ++i) {
        holdSegment(memory, fresh[i].identity, std::move(openedFresh[i]));
        memory.threads[fresh[i].segment.context().threadID()].files.insert(fresh[i].fileName, fresh[i].inode);
    }
    for (qsizetype i = 0; i < appended.size(); ++i)
        holdSegment(memory, appendedIdentities[i], std::move(openedAppended[i]));
    for (auto index = indexes.cbegin(); index != indexes.cend(); ++index)
        memory.threads[index.key()].cursor = index->next;
}

QCoro::Task<AssistantDriveSyncResult> synchronizeTTRSIn(std::shared_ptr<State> s,
                                                        AssistantKeyBundle keyBundle, CancellationToken token)
{
    if (s->isSynchronizing)
        fail(Kind::synchronizationInProgress);
    RunningFlag running(s->isSynchronizing);
    // Put back only when this run finishes: whatever way it fails, the next one lists everything.
    std::optional<Memory::DriveView> view = std::exchange(s->segments.drive, std::nullopt);
    token.throwIfCancelled();
    auto identityAtStart = verifyAccountBindingIn(s);
    co_await std::move(identityAtStart);
    auto recoveryWrap = ensureRecoveryWrapIn(s, keyBundle, token);

    co_await std::move(recoveryWrap);
    auto legacyImport = importLegacyJSONObjectsIn(s, token);
    const LegacyImport legacy = co_await std::move(legacyImport);

    // Queued events join the store; then every thread that holds or held per-event envelopes.
    auto legacyThreadList = s->runner->run([s, legacy] {
        QHash<QString, QByteArray> bytesByID;
        for (const AssistantEncryptedStoredEvent &event : s->archive->allEvents())
            bytesByID.insert(event.eventID.rawValue(), event.envelopeBytes);
        for (const AssistantEncryptedOutboxEntry &entry : s->outbox->pendingEntries()) {
            s->validateAuthenticatedEnvelope(entry.envelopeBytes, entry.eventID);
            const auto known = bytesByID.constFind(entry.eventID.rawValue());
            if (known != bytesByID.cend()) {
                if (*known != entry.envelopeBytes)
                    fail(Kind::conflictingEvent);
                continue;
            }
            mappingConflicts(Kind::conflictingEvent, [&] { return s->archive->append(entry.envelopeBytes); });
        }
        QSet<QString> threads;
        for (const AssistantEncryptedStoredEvent &event : s->archive->allEvents())
            threads.insert(decodeEnvelope(event.envelopeBytes).threadID.rawValue());
        for (const QString &thread : legacy.threadIDs) {
            if (!AssistantOpaqueID::untrusted(thread))
                fail(Kind::invalidEnvelope);
            threads.insert(thread);
        }
        QList<QString> ordered(threads.begin(), threads.end());
        std::sort(ordered.begin(), ordered.end()); // plain code-unit order of the raw texts
        return ordered;
    });
    QList<QString> legacyThreads = co_await std::move(legacyThreadList);

    // The checks of one listed object depend on nothing but its fields and the bundle's key id: an object
    // listed before, field for field, passed them then. Its identity.
    const auto checkedIdentity = [&](const NativeAssistantSegmentObject &object) {
        const auto passed = s->segments.listed.constFind(object.fileId);
        if (passed != s->segments.listed.cend() && passed->object == object)
            return passed->identity;
        Checks::opaqueID(object.threadId);
        Checks::opaqueID(object.segmentId);
        const std::optional<quint64> revision = Checks::canonicalRevision(object.revision);
        const std::optional<AssistantKeyID> keyID = Checks::keyID(object.keyId);
        if (!revision || !keyID || *keyID != keyBundle.keyID() ||
            (object.previousHash && !isSHA256Text(*object.previousHash)) || !isSHA256Text(object.sha256) ||
            !fileIdAcceptable(object.fileId))
            fail(Kind::invalidListing);
        QString identity =
            AssistantDriveSyncCoordinator::segmentIdentity(object.threadId, object.segmentId, *revision);
        s->segments.listed.insert(object.fileId, {object, identity});
        return identity;
    };

    // With Drive's segments as the last finished run left them (taken at the start), and unless the
    // migration below reads the whole listing, only what changed since that run's listing is asked for and
    // laid over them. An answer that is whole (a server that keeps no changes, or knows no such revision) is
    // taken as the listing; one that does not fit what this device knows of Drive makes the run list
    // everything after all.
    if (!legacyThreads.isEmpty())
        view.reset();
    NativeAssistantSegmentListing listing;
    RemoteSegments remoteByIdentity;
    QHash<QString, QString> identityByFile;
    // The listed objects to compare with this device's segments, with their identities.
    QList<NativeAssistantSegmentObject> compared;
    QList<QString> comparedIdentities;
    // Identities Drive listed before and lists no longer.
    QSet<QString> goneFromDrive;
    bool incremental = false;
    for (;;) {
        if (view) {
            auto changeListing = s->transport->listAssistantSegmentChanges(view->since);
            listing = co_await std::move(changeListing);
        } else {
            auto segmentListing = s->transport->listAssistantSegments();
            listing = co_await std::move(segmentListing);
        }
        auto identityAfterListing = verifyAccountBindingIn(s);
        co_await std::move(identityAfterListing);
        if (listing.status != AssistantDriveListingStatus::ready ||
            listing.segments.size() > driveObjectLimit ||
            !Checks::validRevisionReceipt(listing.revisions.view) ||
            !Checks::validRevisionReceipt(listing.revisions.grant))
            fail(Kind::invalidListing);
        incremental = view && listing.changesSince;
        if (incremental && *listing.changesSince != view->since) {
            view.reset(); // an answer to another question
            continue;
        }
        remoteByIdentity.clear();
        identityByFile.clear();
        compared.clear();
        comparedIdentities.clear();
        goneFromDrive.clear();
        if (!incremental) {
            view.reset();
            remoteByIdentity.reserve(listing.segments.size());
            comparedIdentities.reserve(listing.segments.size());
            for (const NativeAssistantSegmentObject &object : listing.segments) {
                QString identity = checkedIdentity(object);
                if (remoteByIdentity.contains(identity))
                    fail(Kind::conflictingSegment);
                remoteByIdentity.insert(identity, object);
                identityByFile.insert(object.fileId, identity);
                comparedIdentities.append(std::move(identity));
            }
            compared = listing.segments;
            break;
        }
        remoteByIdentity = std::move(view->byIdentity);
        identityByFile = std::move(view->identityByFile);
        bool fits = true;
        for (const NativeAssistantSegmentRemoval &removal : listing.removedSegments) {
            const auto known = identityByFile.constFind(removal.fileId);
            if (known == identityByFile.cend())
                continue; // stored and removed between two listings of this device
            const std::optional<quint64> revision = Checks::canonicalRevision(removal.revision);
            if (!revision || *known != AssistantDriveSyncCoordinator::segmentIdentity(
                                           removal.threadId, removal.segmentId, *revision)) {
                fits = false;
                break;
            }
            remoteByIdentity.remove(*known);
            goneFromDrive.insert(*known);
            identityByFile.erase(known);
        }
        QSet<QString> changed;
        for (qsizetype i = 0; fits && i < listing.segments.size(); ++i) {
            const NativeAssistantSegmentObject &object = listing.segments[i];
            QString identity = checkedIdentity(object);
            // Two objects of one identity among the changes, as in a whole listing.
            if (changed.contains(identity))
                fail(Kind::conflictingSegment);
            const auto known = identityByFile.constFind(object.fileId);
            // A file known under another identity, or another file under a known identity (a whole
            // listing decides whether that is a conflict).
            if (known != identityByFile.cend() ? *known != identity : remoteByIdentity.contains(identity)) {
                fits = false;
                break;
            }
            changed.insert(identity);
            goneFromDrive.remove(identity);
            remoteByIdentity.insert(identity, object);
            identityByFile.insert(object.fileId, identity);
            compared.append(object);
            comparedIdentities.append(std::move(identity));
        }
        if (fits && remoteByIdentity.size() > driveObjectLimit)
            fail(Kind::invalidListing);
        if (fits)
            break;
        view.reset();
    }

    // Another computer of this key may have turned the same legacy events into segments already. Sealing
    // them again here would give other bytes under the same identities, which Drive's copies then conflict
    // with on every run: Drive's segments of events not migrated here are taken first, and the migration
    // only confirms them. A listed segment whose previous hash names bytes that neither Drive nor this
    // computer holds continues a parent sealed elsewhere and not uploaded yet (that computer stopped
    // mid-upload): its thread is not migrated here, since a parent sealed here could never match that
    // hash; the run reports the migration as still required until the parent reaches Drive.
    QSet<QString> listedHashes;
    if (!legacyThreads.isEmpty()) {
        for (const NativeAssistantSegmentObject &object : listing.segments)
            listedHashes.insert(object.sha256);
    }
    int adoptedCount = 0;
    for (const QString &threadText : legacyThreads) {
        token.throwIfCancelled();
        auto identityBeforeMigration = verifyAccountBindingIn(s);
        co_await std::move(identityBeforeMigration);
        const AssistantOpaqueID thread = *AssistantOpaqueID::untrusted(threadText);
        struct ThreadState {
            QSet<QString> unmigratedIDs;
            QSet<QString> heldHashes;
        };
        auto threadRead = s->runner->run([s, threadText] {
            ThreadState state;
            QSet<QString> segmentIDs;
            for (const AssistantEncryptedStoredSegment &segment : s->archive->segments(threadText)) {
                segmentIDs.insert(segment.context().segmentID());
                state.heldHashes.insert(Checks::sha256Hex(segment.envelopeBytes()));
            }
            for (const AssistantEncryptedStoredEvent &event : s->archive->allEvents()) {
                const auto envelope = decodedOrNothing(event.envelopeBytes);
                if (envelope && envelope->threadID.rawValue() == threadText &&
                    envelope->version == AssistantCiphertextEnvelope::currentVersion &&
                    !segmentIDs.contains(envelope->eventID.rawValue()))
                    state.unmigratedIDs.insert(envelope->eventID.rawValue());
            }
            return state;
        });
        const ThreadState held = co_await std::move(threadRead);
        bool parentHeldElsewhere = false;
        for (const NativeAssistantSegmentObject &object : listing.segments) {
            if (object.threadId != threadText)
                continue;
            if (object.previousHash && !listedHashes.contains(*object.previousHash) &&
                !held.heldHashes.contains(*object.previousHash))
                parentHeldElsewhere = true;
            if (!held.unmigratedIDs.contains(object.segmentId))
                continue;
            auto adoption = adoptDriveSegmentIn(s, object, keyBundle, token);
            if (co_await std::move(adoption))
                ++adoptedCount;
        }
        if (!parentHeldElsewhere) {
            try {
                auto legacyMigration = s->runner->migrateLegacyEvents(thread);
                co_await std::move(legacyMigration);
            } catch (const AssistantConversationArchiveError &error) {
                // A thread that cannot be migrated yet is judged by what it left behind, just below.
                if (error.kind() != AssistantConversationArchiveError::Kind::legacyMigrationRequired)
                    throw;
            }
        }
        auto migratedRecords = s->runner->loadEvents(thread);
        const QList<AssistantConversationArchiveRecord> records = co_await std::move(migratedRecords);
        auto threadSegments = s->runner->run([s, threadText] { return s->archive->segments(threadText); });
        const QList<AssistantEncryptedStoredSegment> segments = co_await std::move(threadSegments);
        QSet<QString> segmentIDs;
        for (const AssistantEncryptedStoredSegment &segment : segments)
            segmentIDs.insert(segment.context().segmentID());
        for (const AssistantConversationArchiveRecord &record : records) {
            if (record.isLegacyJSON &&
                record.envelopeVersion == AssistantCiphertextEnvelope::currentVersion &&
                !segmentIDs.contains(record.eventID.rawValue()))
                fail(Kind::legacyMigrationRequired);
        }
    }
    // This device's segments: what the store learnt since the last run, the queued ones merged in, each
    // one opening under the bundle (those opened before in the very same bytes are not opened again).
    auto localSegments = s->runner->run([s, keyBundle] {
        mergeLocalSegmentsIn(*s, keyBundle);
        return true;
    });
    co_await std::move(localSegments);
    if (incremental) {
        // Drive's earlier segments matched this device's at the end of the last run; what changed here since
        // is compared again: every listed segment when content was replaced, else those of new identities.
        if (s->segments.wholesale) {
            compared.clear();
            comparedIdentities.clear();
            for (auto object = remoteByIdentity.cbegin(); object != remoteByIdentity.cend(); ++object) {
                compared.append(*object);
                comparedIdentities.append(object.key());
            }
        } else {
            QSet<QString> listed(comparedIdentities.cbegin(), comparedIdentities.cend());
            for (const QString &identity : std::as_const(s->segments.touched)) {
                const auto object = remoteByIdentity.constFind(identity);
                if (object != remoteByIdentity.cend() && !listed.contains(identity)) {
                    compared.append(*object);
                    comparedIdentities.append(identity);
                }
            }
        }
    }

    // Every listed segment is compared with what this device holds. One whose identity, context, key id
    // and listed digest are those of a local segment is known to be that segment: its bytes are the local
    // bytes, so fetching them could only agree. Every other one is fetched and checked. The downloads are
    // taken a group at a time and the group is opened and compared in one call on the runner, not one
    // round trip between the threads per segment. The outcome is that of taking them one by one: the first
    // object that fails, in listing order, decides the error, and the new ones are stored in batches made
    // durable together, counting as this device's only once their batch is.
    Memory &memory = s->segments;
    AssistantDriveSyncResult result;
    result.downloadedEventCount = legacy.downloadedCount + adoptedCount;
    QList<AssistantEncryptedStoredSegment> unstored;
    QList<QString> unstoredIdentities;
    QList<QList<AssistantOpaqueID>> unstoredParents;
    QList<QString> unstoredHashes;
    // Listed segments that the local map holds: when that is all of it, Drive lacks nothing of it.
    qsizetype listedHeld = 0;
    const auto recordStored = [&] {
        listedHeld += unstored.size();
        for (qsizetype i = 0; i < unstored.size(); ++i) {
            const QByteArray digest = QByteArray::fromHex(unstoredHashes[i].toLatin1());
            holdSegment(memory, unstoredIdentities[i],
                        Memory::Opened{unstored[i], unstoredParents[i], digest, unstoredHashes[i]});
        }
        result.downloadedEventCount += int(unstored.size());
        unstored.clear();
        unstoredIdentities.clear();
        unstoredParents.clear();
        unstoredHashes.clear();
    };
    QList<DownloadedSegment> group;
    qsizetype groupBytes = 0;
    // Checks the group, stores its new segments batch by batch, then throws the first failure: the group's
    // own, else `stop`, which ended the downloads after the group's last object.
    const auto settleGroup = [&](std::exception_ptr stop) -> QCoro::Task<> {
        CheckedSegments checked;
        if (!group.isEmpty()) {
            auto groupCheck =
                s->runner->run([s, group, keyBundle] { return checkDownloadedIn(*s, group, keyBundle); });
            checked = co_await std::move(groupCheck);
        }
        for (qsizetype k = 0; k < checked.segments.size(); ++k) {
            if (group[k].known)
                continue;
            unstored.append(std::move(checked.segments[k]));
            unstoredIdentities.append(group[k].identity);
            unstoredParents.append(std::move(checked.parents[k]));
            unstoredHashes.append(group[k].sha256Hex);
            if (unstored.size() >= downloadBatchSize) {
                auto batchStore = storeSegmentsIn(s, unstored);
                co_await std::move(batchStore);
                recordStored();
            }
        }
        group.clear();
        groupBytes = 0;
        if (checked.failure)
            std::rethrow_exception(checked.failure);
        if (stop)
            std::rethrow_exception(stop);
    };
    for (qsizetype i = 0; i < compared.size(); ++i) {
        const NativeAssistantSegmentObject &object = compared[i];
        const QString &identity = comparedIdentities[i];
        const auto known =
            memory.local.contains(identity) ? memory.opened.constFind(identity) : memory.opened.cend();
        const bool held = known != memory.opened.cend();
        if (held)
            ++listedHeld;
        if (held && listedAsHeld(object, *known, keyBundle)) {
            token.throwIfCancelled();
            continue;
        }
        std::exception_ptr stop;
        try {
            std::optional<AssistantEncryptedStoredSegment> heldSegment;
            QList<AssistantOpaqueID> heldParents;
            if (held) {
                heldSegment = known->segment;
                heldParents = known->parents;
            }
            auto segmentDownload = downloadListedSegmentIn(s, object, token);
            ListedDownload download = co_await std::move(segmentDownload);
            groupBytes += download.bytes.size();
            group.append(DownloadedSegment{download.context, download.keyID, std::move(download.bytes),
                                           std::move(heldSegment), std::move(heldParents), identity,
                                           object.sha256});
        } catch (...) {
            stop = std::current_exception();
        }
        if (stop || group.size() >= checkGroupSize || groupBytes >= checkGroupBytes) {
            auto groupSettling = settleGroup(stop);
            co_await std::move(groupSettling);
        }
    }
    if (!group.isEmpty()) {
        auto lastGroupSettling = settleGroup(nullptr);
        co_await std::move(lastGroupSettling);
    }
    if (!unstored.isEmpty()) {
        auto lastBatchStore = storeSegmentsIn(s, unstored);
        co_await std::move(lastBatchStore);
        recordStored();
    }
    // Every segment of the map has opened (in this run or, in the same bytes, an earlier one); the graph
    // check takes in those it has not seen yet.
    auto segmentGraphCheck = s->runner->run([s] {
        Memory &held = s->segments;
        QList<Checks::SegmentGraph::Member> members;
        members.reserve(held.ungraphed.size());
        for (const QString &identity : std::as_const(held.ungraphed)) {
            const Memory::Opened &opened = *held.opened.constFind(identity);
            members.append({&opened.segment, &opened.parents, opened.sha256});
        }
        held.graph.admit(members);
        held.ungraphed.clear();
        return true;
    });

    co_await std::move(segmentGraphCheck);

    // Queue what Drive lacks, in the order of the store. A full outbox is drained once and the insert tried
    // once more.
    QList<AssistantEncryptedStoredSegment> lacking;
    if (incremental && !memory.wholesale) {
        // Drive held every segment of this device when the last run ended: it lacks only what is new here
        // and what it lost since.
        for (const QSet<QString> *candidates : {&memory.touched, &goneFromDrive}) {
            for (const QString &identity : *candidates) {
                if (memory.local.contains(identity) && !remoteByIdentity.contains(identity))
                    lacking.append(memory.opened.constFind(identity)->segment);
            }
        }
    } else if (listedHeld < memory.local.size()) {
        for (const QString &identity : std::as_const(memory.local)) {
            if (!remoteByIdentity.contains(identity))
                lacking.append(memory.opened.constFind(identity)->segment);
        }
    }
    std::sort(lacking.begin(), lacking.end(),
              [](const AssistantEncryptedStoredSegment &a, const AssistantEncryptedStoredSegment &b) {
                  return storeOrder(a.context(), b.context());
              });
    QList<QString> uploadedIdentities;
    for (const AssistantEncryptedStoredSegment &segment : lacking) {
        const auto &context = segment.context();
        if (remoteByIdentity.contains(AssistantDriveSyncCoordinator::segmentIdentity(
                context.threadID(), context.segmentID(), context.revision())))
            continue;
        enum class Queued { inserted, present, full };
        auto segmentQueueing = s->runner->run([s, segment] {
            try {
                return s->outbox->insertSegment(segment.envelopeBytes(), segment.context(), segment.keyID())
                           ? Queued::inserted
                           : Queued::present;
            } catch (...) {
                if (isCapacityExceeded(std::current_exception()))
                    return Queued::full;
                throw;
            }
        });
        const Queued queued = co_await std::move(segmentQueueing);
        if (queued == Queued::inserted)
            ++result.queuedEventCount;
        if (queued != Queued::full)
            continue;
        auto uploadsToFreeOutbox = uploadPendingSegmentsIn(s, remoteByIdentity, keyBundle, token);
        uploadedIdentities.append(co_await std::move(uploadsToFreeOutbox));
        auto segmentRequeueing = s->runner->run([s, segment] {
            return s->outbox->insertSegment(segment.envelopeBytes(), segment.context(), segment.keyID());
        });
        if (co_await std::move(segmentRequeueing))
            ++result.queuedEventCount;
    }
    auto pendingSegmentUploads = uploadPendingSegmentsIn(s, remoteByIdentity, keyBundle, token);
    uploadedIdentities.append(co_await std::move(pendingSegmentUploads));
    result.uploadedEventCount = int(uploadedIdentities.size());

    auto legacyUnsyncedCount = s->runner->run([s, legacy, segmentIDs = memory.segmentIDs] {
        int unsynced = 0;
        QSet<QString> eventIDs; // those that are no segment's id
        for (const AssistantEncryptedStoredEvent &event : s->archive->allEvents()) {
            const auto envelope = decodedOrNothing(event.envelopeBytes);
            if (!envelope)
                continue;
            if (!segmentIDs.contains(envelope->eventID.rawValue()))
                eventIDs.insert(envelope->eventID.rawValue());
            if (envelope->version == AssistantCiphertextEnvelope::legacyVersion &&
                !legacy.eventIDs.contains(envelope->eventID.rawValue()))
                ++unsynced;
        }
        return std::pair{unsynced, int(segmentIDs.size() + eventIDs.size())};
    });
    const auto [legacyUnsynced, localCount] = co_await std::move(legacyUnsyncedCount);
    result.legacyUnsyncedEventCount = legacyUnsynced;
    result.localEventCount = localCount;
    result.remoteEventCount = int(legacy.eventIDs.size() + remoteByIdentity.size());
    for (const QString &identity : std::as_const(uploadedIdentities))
        identityByFile.insert(remoteByIdentity.constFind(identity)->fileId, identity);
    s->segments.drive =
        Memory::DriveView{listing.revisions.view, std::move(remoteByIdentity), std::move(identityByFile)};
    co_return result;
}

QCoro::Task<> ensureRecoveryWrapIn(std::shared_ptr<State> s, AssistantKeyBundle keyBundle,
                                   CancellationToken token)
{
    auto wrapListing = s->transport->listAssistantKeyWraps();
    const NativeAssistantKeyWrapListing listing = co_await std::move(wrapListing);
    auto identityAfterListing = verifyAccountBindingIn(s);
    co_await std::move(identityAfterListing);
    if (listing.status != AssistantDriveListingStatus::ready || listing.keyWraps.size() > keyWrapLimit ||
        !Checks::validRevisionReceipt(listing.revisions.view) ||
        !Checks::validRevisionReceipt(listing.revisions.grant))
        fail(Kind::invalidKeyWrap);

    const QString localKeyID = keyIDText(keyBundle.keyID());
    QList<NativeAssistantKeyWrapObject> own;
    bool othersListed = false;
    for (const NativeAssistantKeyWrapObject &wrap : listing.keyWraps) {
        if (!Checks::keyID(wrap.keyId) || !isSHA256Text(wrap.sha256) || !fileIdAcceptable(wrap.fileId))
            fail(Kind::invalidKeyWrap);
        if (wrap.keyId == localKeyID)
            own.append(wrap);
        else
            othersListed = true;
    }
    if (own.isEmpty()) {
        // Wraps of another key id only: this account's history is bound to another data key.
        if (othersListed)
            fail(Kind::invalidKeyWrap);
        QString created;
        auto firstWrapCreation = createRecoveryWrapIn(s, keyBundle, localKeyID, &created);
        co_await std::move(firstWrapCreation);
        co_return;
    }

    QList<NativeAssistantKeyWrapObject> rejected;
    std::optional<QString> kept;
    for (const NativeAssistantKeyWrapObject &wrap : own) {
        token.throwIfCancelled();
        auto identityBeforeDownload = verifyAccountBindingIn(s);
        co_await std::move(identityBeforeDownload);
        auto wrapDownload = s->transport->downloadAssistantKeyWrap(wrap.keyId, wrap.sha256);
        const QByteArray blob = co_await std::move(wrapDownload);
        auto identityAfterDownload = verifyAccountBindingIn(s);
        co_await std::move(identityAfterDownload);
        if (Checks::sha256Hex(blob) != wrap.sha256)
            fail(Kind::invalidKeyWrap);
        enum class Opened { rejected, valid, otherKey };
        auto wrapOpening = s->runner->run([s, blob, keyBundle] {
            std::optional<AssistantUnwrappedDataKey> unwrapped;
            try {
                unwrapped = AssistantKeyEnvelopeCodec::unwrap(blob, keyBundle.recoverySecret(),
                                                              s->accountScopeIdentifier);
            } catch (...) {
                return Opened::rejected;
            }
            return *unwrapped == AssistantUnwrappedDataKey{keyBundle.keyID(), keyBundle.dataKey()}
                       ? Opened::valid
                       : Opened::otherKey;
        });
        const Opened opened = co_await std::move(wrapOpening);

        // A wrap that opens under this recovery key but holds another key is never deleted or replaced.
        if (opened == Opened::otherKey)
            fail(Kind::invalidKeyWrap);
        if (opened == Opened::rejected)
            rejected.append(wrap);
        else
            kept = wrap.sha256;
    }
    if (kept) {
        auto rejectedWrapPruning = pruneRecoveryWrapsIn(s, rejected, localKeyID, *kept);
        co_await std::move(rejectedWrapPruning);
        co_return;
    }
    if (othersListed)
        fail(Kind::invalidKeyWrap);
    QString created;
    auto freshWrapCreation = createRecoveryWrapIn(s, keyBundle, localKeyID, &created);
    co_await std::move(freshWrapCreation);
    auto staleWrapPruning = pruneRecoveryWrapsIn(s, own, localKeyID, created);
    co_await std::move(staleWrapPruning);
}

QCoro::Task<> createRecoveryWrapIn(std::shared_ptr<State> s, const AssistantKeyBundle &keyBundle,
                                   const QString &localKeyID, QString *newDigest)
{
    auto wrapSealing = s->runner->run([s, keyBundle] {
        return AssistantKeyEnvelopeCodec::wrap(keyBundle.dataKey(), keyBundle.recoverySecret(),
                                               s->accountScopeIdentifier, keyBundle.keyID(),
                                               assistantSecureRandomBytes(12));
    });
    const QByteArray blob = co_await std::move(wrapSealing);
    const QString digest = Checks::sha256Hex(blob);
    auto identityBeforeUpload = verifyAccountBindingIn(s);
    co_await std::move(identityBeforeUpload);
    auto wrapUpload = s->transport->uploadAssistantKeyWrap(blob);
    const NativeAssistantKeyWrapReceipt receipt = co_await std::move(wrapUpload);
    auto identityAfterUpload = verifyAccountBindingIn(s);
    co_await std::move(identityAfterUpload);
    if (receipt.status != AssistantDriveStoreStatus::stored || receipt.sha256 != digest ||
        !fileIdAcceptable(receipt.fileId) || !Checks::validRevisionReceipt(receipt.revisions.view) ||
        !Checks::validRevisionReceipt(receipt.revisions.grant))
        fail(Kind::invalidKeyWrap);
    auto wrapReadBack = s->transport->downloadAssistantKeyWrap(localKeyID, digest);
    const QByteArray readBack = co_await std::move(wrapReadBack);
    auto identityAfterReadBack = verifyAccountBindingIn(s);
    co_await std::move(identityAfterReadBack);
    auto readBackCheck = s->runner->run([s, blob, readBack, keyBundle] {
        if (readBack != blob)
            return false;
        try {
            return AssistantKeyEnvelopeCodec::unwrap(readBack, keyBundle.recoverySecret(),
                                                     s->accountScopeIdentifier) ==
                   AssistantUnwrappedDataKey{keyBundle.keyID(), keyBundle.dataKey()};
        } catch (...) {
            return false;
        }
    });
    const bool intact = co_await std::move(readBackCheck);
    if (!intact)
        fail(Kind::invalidKeyWrap);
    *newDigest = digest;
}

QCoro::Task<> pruneRecoveryWrapsIn(std::shared_ptr<State> s, QList<NativeAssistantKeyWrapObject> candidates,
                                   QString localKeyID, QString replacementDigest)
{
    for (const NativeAssistantKeyWrapObject &wrap : candidates) {
        if (wrap.sha256 == replacementDigest)
            continue;
        auto identityBeforeDeletion = verifyAccountBindingIn(s);
        co_await std::move(identityBeforeDeletion);
        auto wrapDeletion = s->transport->deleteAssistantKeyWrap(localKeyID, wrap.sha256, replacementDigest);
        const NativeAssistantKeyWrapDeleteReceipt receipt = co_await std::move(wrapDeletion);
        auto identityAfterDeletion = verifyAccountBindingIn(s);
        co_await std::move(identityAfterDeletion);
        if (!receipt.deleted || !Checks::validRevisionReceipt(receipt.revisions.view) ||
            !Checks::validRevisionReceipt(receipt.revisions.grant))
            fail(Kind::invalidKeyWrap);
    }
}

QCoro::Task<LegacyImport> importLegacyJSONObjectsIn(std::shared_ptr<State> s, CancellationToken token)
{
    auto legacyListing = s->transport->listAssistantDriveObjects();
    const NativeAssistantDriveListing listing = co_await std::move(legacyListing);
    auto identityAfterListing = verifyAccountBindingIn(s);
    co_await std::move(identityAfterListing);
    if (listing.status != AssistantDriveListingStatus::ready || listing.objects.size() > driveObjectLimit)
        fail(Kind::invalidListing);
    LegacyImport imported;
    QList<AssistantOpaqueID> ids;
    for (const NativeAssistantDriveObject &object : listing.objects) {
        const AssistantOpaqueID id = Checks::opaqueID(object.eventId);
        if (!fileIdAcceptable(object.fileId) || !isMD5Text(object.md5Checksum) ||
            imported.eventIDs.contains(id.rawValue()))
            fail(Kind::invalidListing);
        imported.eventIDs.insert(id.rawValue());
        ids.append(id);
    }
    auto storedEnvelopesByID = s->runner->run([s] {
        QHash<QString, QByteArray> byID;
        for (const AssistantEncryptedStoredEvent &event : s->archive->allEvents()) {
            if (byID.contains(event.eventID.rawValue()))
                fail(Kind::conflictingEvent);
            byID.insert(event.eventID.rawValue(), event.envelopeBytes);
        }
        return byID;
    });

    const QHash<QString, QByteArray> stored = co_await std::move(storedEnvelopesByID);

    for (qsizetype i = 0; i < listing.objects.size(); ++i) {
        const NativeAssistantDriveObject &object = listing.objects[i];
        const AssistantOpaqueID &eventID = ids[i];
        token.throwIfCancelled();
        auto identityBeforeDownload = verifyAccountBindingIn(s);
        co_await std::move(identityBeforeDownload);
        auto legacyDownload = s->transport->downloadAssistantEnvelope(eventID.rawValue());
        const QByteArray bytes = co_await std::move(legacyDownload);
        auto identityAfterDownload = verifyAccountBindingIn(s);
        co_await std::move(identityAfterDownload);
        if (Checks::md5Checksum(bytes) != object.md5Checksum)
            fail(Kind::invalidListing);
        const std::optional<QByteArray> known = stored.contains(eventID.rawValue())
                                                    ? std::optional(stored.value(eventID.rawValue()))
                                                    : std::nullopt;
        auto legacyEventStore = s->runner->run([s, bytes, eventID, known] {
            s->validateAuthenticatedEnvelope(bytes, eventID);
            const QString threadID = decodeEnvelope(bytes).threadID.rawValue();
            if (known) {
                if (*known != bytes)
                    fail(Kind::conflictingEvent);
                return std::pair{threadID, false};
            }
            mappingConflicts(Kind::conflictingEvent, [&] { return s->archive->append(bytes); });
            return std::pair{threadID, true};
        });
        const auto [thread, appended] = co_await std::move(legacyEventStore);
        imported.threadIDs.insert(thread);
        if (appended)
            ++imported.downloadedCount;
    }
    co_return imported;
}

QCoro::Task<QList<QString>> uploadPendingSegmentsIn(std::shared_ptr<State> s,
                                                    RemoteSegments &remoteByIdentity,
                                                    AssistantKeyBundle keyBundle, CancellationToken token)
{
    auto pendingSegments = s->runner->run([s] { return s->outbox->pendingSegments(); });
    const QList<AssistantEncryptedSegmentOutboxEntry> pending = co_await std::move(pendingSegments);
    QList<QString> uploaded;
    for (const AssistantEncryptedSegmentOutboxEntry &entry : pending) {
        token.throwIfCancelled();
        auto identityBeforeUpload = verifyAccountBindingIn(s);
        co_await std::move(identityBeforeUpload);
        if (entry.context.accountID() != s->accountScopeIdentifier || entry.keyID != keyBundle.keyID())
            fail(Kind::invalidSegment);

        // Nothing leaves the device that does not open and hold a valid event.
        auto segmentOpenCheck = s->runner->run([s, entry, keyBundle] {
            Checks::openSegment(
                AssistantEncryptedStoredSegment::make(entry.context, entry.keyID, entry.envelopeBytes),
                keyBundle, s->accountScopeIdentifier);
            return true;
        });
        co_await std::move(segmentOpenCheck);
        const QString identity = AssistantDriveSyncCoordinator::segmentIdentity(
            entry.context.threadID(), entry.context.segmentID(), entry.context.revision());
        const auto listed = remoteByIdentity.constFind(identity);
        if (listed == remoteByIdentity.cend()) {
            auto segmentUpload = s->transport->uploadAssistantSegment(entry);
            const NativeAssistantSegmentReceipt receipt = co_await std::move(segmentUpload);
            auto identityAfterUpload = verifyAccountBindingIn(s);
            co_await std::move(identityAfterUpload);
            const QString digest = Checks::sha256Hex(entry.envelopeBytes);
            if (receipt.status != AssistantDriveStoreStatus::stored || receipt.sha256 != digest ||
                !fileIdAcceptable(receipt.fileId) || !Checks::validRevisionReceipt(receipt.revisions.view) ||
                !Checks::validRevisionReceipt(receipt.revisions.grant))
                fail(Kind::invalidReceipt);
            const QByteArray &previous = entry.context.previousEncryptedSegmentHash();
            remoteByIdentity.insert(
                identity,
                NativeAssistantSegmentObject{
                    entry.context.threadID(),
                    entry.context.segmentID(),
                    QString::number(entry.context.revision()),
                    keyIDText(entry.keyID),
                    previous.isEmpty() ? std::nullopt : std::optional(QString::fromLatin1(previous.toHex())),
                    receipt.sha256,
                    receipt.fileId,
                    std::nullopt,
                });
            uploaded.append(identity);
        } else {
            // Drive holds it already (an earlier run stopped before the acknowledgement): compare.
            const NativeAssistantSegmentObject object = *listed;
            if (!Checks::canonicalRevision(object.revision))
                fail(Kind::invalidListing);
            auto heldSegmentDownload = s->transport->downloadAssistantSegment(object);
            const QByteArray bytes = co_await std::move(heldSegmentDownload);
            auto identityAfterHeldDownload = verifyAccountBindingIn(s);
            co_await std::move(identityAfterHeldDownload);
            if (Checks::sha256Hex(bytes) != object.sha256 || bytes != entry.envelopeBytes)
                fail(Kind::conflictingSegment);
        }
        auto identityBeforeAcknowledgement = verifyAccountBindingIn(s);
        co_await std::move(identityBeforeAcknowledgement);
        auto segmentAcknowledgement =
            s->runner->run([s, entry] { return s->outbox->acknowledgeSegment(entry.context, entry.keyID); });
        if (!co_await std::move(segmentAcknowledgement))
            fail(Kind::invalidReceipt);
    }
    co_return uploaded;
}

} // namespace

AssistantDriveSyncCoordinator::AssistantDriveSyncCoordinator(
    std::shared_ptr<AssistantEncryptedEventStore> archive, std::shared_ptr<AssistantEncryptedOutbox> outbox,
    std::shared_ptr<AssistantArchiveRunner> runner,
    std::shared_ptr<const AssistantDriveSyncTransport> transport, QString accountScopeIdentifier,
    AssistantRecoveryKey recoveryKey)
    : m_state(std::make_shared<State>(State{std::move(archive), std::move(outbox), std::move(runner),
                                            std::move(transport), std::move(accountScopeIdentifier),
                                            std::move(recoveryKey), std::nullopt, AssistantCiphertextCodec(),
                                            false}))
{
}

AssistantDriveSyncCoordinator::AssistantDriveSyncCoordinator(
    std::shared_ptr<AssistantEncryptedEventStore> archive, std::shared_ptr<AssistantEncryptedOutbox> outbox,
    std::shared_ptr<AssistantArchiveRunner> conversationArchive,
    std::shared_ptr<const AssistantDriveSyncTransport> transport, QString accountScopeIdentifier,
    AssistantKeyBundle keyBundle)
    : m_state(std::make_shared<State>(State{std::move(archive), std::move(outbox),
                                            std::move(conversationArchive), std::move(transport),
                                            std::move(accountScopeIdentifier), keyBundle.recoverySecret(),
                                            std::move(keyBundle), AssistantCiphertextCodec(), false}))
{
}

bool AssistantDriveSyncCoordinator::isSynchronizing() const
{
    return m_state->isSynchronizing;
}

bool AssistantDriveSyncCoordinator::isSegmentMode() const
{
    return m_state->keyBundle.has_value();
}

QString AssistantDriveSyncCoordinator::segmentIdentity(const QString &threadID, const QString &segmentID,
                                                       quint64 revision)
{
    return threadID + QChar(u'\0') + segmentID + QChar(u'\0') + QString::number(revision);
}

QCoro::Task<AssistantDriveSyncResult> AssistantDriveSyncCoordinator::synchronize(CancellationToken token)
{
    // Both modes test and set the flag before their first suspension, so nothing can slip in between.
    if (m_state->keyBundle)
        return synchronizeTTRSIn(m_state, *m_state->keyBundle, std::move(token));
    return synchronizeLegacyIn(m_state, std::move(token));
}

} // namespace ZuzodozizOrir
