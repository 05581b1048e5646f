/*
 * Unlocks an account's encrypted assistant conversation, keeps its records and branches, and
 * sends, retries and syncs as coroutines. prepare() goes from the verified identity through the
 * keychain and the local stores to a sync and a load, then settles on a state and notice.
 * Operations start in beginOperation(), one at a time, and share the Unlocked value. Code that
 * resumes after a wait checks whether the object, preparation, token or session still holds;
 * lock() makes work under way stale. Records pass through takeRecords() to the branch heads and on
 * to the transcript rows.
 */
#include "TarselMacCore/Assistant/NativeAssistantConversationModel.h"

#include "Platform/PlatformWords.h"
#include "TarselMacCore/Assistant/AssistantInferenceClient.h"
#include "TarselMacCore/Assistant/AssistantRecoveryKeyConflict.h"
#include "TarselMacCore/Assistant/AssistantRecoveryKeychain.h"
#include "TarselMacCore/Assistant/NativeAssistantConversationRules.h"
#include "TarselMacCore/Assistant/NativeAssistantMessageLimit.h"
#include "TarselMacCore/Drive/AssistantDriveClient.h"
#include "TarselMacCore/Drive/AssistantKeyBundleRestore.h"
#include "TarselMacCore/Drive/DriveConsentClient.h"
#include "TarselMacCore/Transport/AccountIdentityClient.h"
#include "ZuzodozizOrir/Assistant/AssistantArchiveRunner.h"
#include "ZuzodozizOrir/Assistant/AssistantConversationArchive.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncCoordinator.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Composer/ComposerText.h"

#include <QDateTime>

#include <algorithm>
#include <utility>

namespace TarselMacCore {

using namespace ZuzodozizOrir;
namespace Rules = NativeAssistantConversationRules;
using Platform::PlatformWords::local;

namespace {

// The bounds of an account's stores on this computer.
constexpr qsizetype eventStoreCount = 4'096;
constexpr qsizetype eventStoreEventBytes = 5'242'880;
// 536,870,912 / 5,242,880 is about 102, so with events of the largest size the byte total is
// reached long before the count of 4,096.
constexpr qsizetype eventStoreTotalBytes = 536'870'912;
constexpr qsizetype outboxCount = 128;
constexpr qsizetype outboxEntryBytes = 5'242'880;
// 16,777,216 / 5,242,880 is 3.2: three entries of the largest size fit, while small ones are
// bounded by the count of 128.
constexpr qsizetype outboxTotalBytes = 16'777'216;

// Where a server keeps the history in its own folder, a sync goes to that server and no Drive is involved:
// the sentences name the place the person can check.
QString unlockFailedNotice(bool keptByThisServer)
{
    return keptByThisServer
               ? QStringLiteral(
                     "Could not unlock or sync the encrypted Tarsel assistant. Check your sign-in, "
                     "recovery key, and this computer's Tarsel server, then try again.")
               : QStringLiteral(
                     "Could not unlock or sync the encrypted Tarsel assistant. Check your sign-in, "
                     "recovery key, and Drive connection, then try again.");
}
QString legacySyncNotice()
{
    return local(
        QStringLiteral("Older encrypted events remain on this Mac. They are readable here but cannot be "
                       "uploaded with the legacy format."));
}
QString replyPendingSyncNotice(bool keptByThisServer)
{
    return keptByThisServer
               ? QStringLiteral("Tarsel replied. The encrypted response is saved on this computer; "
                                "sync with this computer's Tarsel server is pending.")
               : local(QStringLiteral("Tarsel replied. The encrypted response is saved on this "
                                      "Mac; Drive sync is pending."));
}

// What a preparation opens for the verified account, off the GUI thread.
struct OpenedStores {
    std::shared_ptr<AssistantEncryptedEventStore> eventStore;
    std::shared_ptr<AssistantEncryptedOutbox> outbox;
    std::shared_ptr<AssistantConversationArchive> archive;
    AssistantOpaqueID threadID;
};

// Throws what the paths, the stores, the archive or the thread derivation throw. Without a bundle the
// archive reads only the older per-event envelopes, under the recovery key.
OpenedStores openStores(const AuthenticatedTarselAccount &identity,
                        const AssistantAccountStoragePaths::DataFolders &folders,
                        const AssistantRecoveryKey &recoveryKey,
                        const std::optional<AssistantKeyBundle> &bundle)
{
    // Runs as one job on the storage runner, so it works on its arguments alone and touches no
    // member of the model.
    const QString scope = identity.accountScopeIdentifier();
    const AssistantAccountStoragePaths paths = AssistantAccountStoragePaths::defaultFor(identity, folders);
    OpenedStores opened;
    // Both stores are held by shared pointers because the archive and, later, the sync coordinator
    // must work on the same two objects.
    opened.eventStore = std::make_shared<AssistantEncryptedEventStore>(
        paths.archiveDirectoryURL, eventStoreCount, eventStoreEventBytes, eventStoreTotalBytes);
    opened.outbox = std::make_shared<AssistantEncryptedOutbox>(paths.outboxDirectoryURL, outboxCount,
                                                               outboxEntryBytes, outboxTotalBytes);
    opened.archive =
        bundle
            ? std::make_shared<AssistantConversationArchive>(opened.eventStore, opened.outbox, *bundle, scope)
            : std::make_shared<AssistantConversationArchive>(opened.eventStore, opened.outbox, recoveryKey,
                                                             scope, 1, AssistantCiphertextCodec());
    // Derived from the recovery key and the scope, not from the bundle, so an archive opened
    // without a bundle looks for the same conversation as one opened with it.
    opened.threadID = AssistantOpaqueID::defaultConversation(recoveryKey, scope);
    return opened;
}

bool sameKey(const AssistantRecoveryKey &a, const AssistantRecoveryKey &b)
{
    // Both copies are named so that the views passed to the comparison stay valid during the call.
    const SecretBytes left = a.copyRawRepresentation();
    const SecretBytes right = b.copyRawRepresentation();
    return assistantConstantTimeEqual(left.view(), right.view());
}

bool isArchivedButNotQueued(const std::exception_ptr &error)
{
    // An exception_ptr can be inspected only by throwing it again. The pointer must not be null,
    // which is why the caller tests it first.
    try {
        std::rethrow_exception(error);
    } catch (const AssistantConversationArchiveError &archiveError) {
        return archiveError.kind() == AssistantConversationArchiveError::Kind::archivedButNotQueued;
    } catch (...) {
        return false;
    }
}

// The identity and Drive status over the account's HTTP core.
class IdentityOverCore final : public AssistantIdentityTransport {
public:
    explicit IdentityOverCore(const TransportCore &core)
        : m_client(core)
    {
    }
    QCoro::Task<AuthenticatedTarselAccount> authenticatedAccountIdentity() const override
    {
        return m_client.authenticatedAccountIdentity();
    }

private:
    AccountIdentityClient m_client;
};

class DriveStatusOverCore final : public AssistantDriveStatusTransport {
public:
    explicit DriveStatusOverCore(const TransportCore &core)
        : m_client(core)
    {
    }
    QCoro::Task<NativeVisibleDriveStatus> nativeVisibleDriveStatus() const override
    {
        return m_client.nativeVisibleDriveStatus();
    }

private:
    DriveConsentClient m_client;
};

} // namespace

// The unlocked material of one preparation. The archive's runner and the synchroniser share the account's
// event store and outbox: dropping this drops all of them.
struct NativeAssistantConversationModel::Unlocked {
    std::optional<AssistantRecoveryKey> recoveryKey;
    std::optional<AssistantOpaqueID> threadID;
    std::shared_ptr<AssistantArchiveRunner> archive;
    // Stays null when there is no bundle or no Drive client; sending, retrying and syncing return
    // early then.
    std::shared_ptr<AssistantDriveSyncCoordinator> syncCoordinator;
    std::shared_ptr<const AssistantDriveSyncTransport> transport;
    // Set only together with a bundle. Without it a failed sync cannot be diagnosed as a key
    // conflict.
    std::optional<AssistantKeyID> keyID;
};

NativeAssistantConversationModel::Collaborators
NativeAssistantConversationModel::Collaborators::overCore(const TransportCore &core)
{
    // Fills everything that prepare() insists on. The link, the live account callback and the data
    // folders are not set here; without the callback isSessionCurrent() is false and the model
    // locks.
    Collaborators collaborators;
    collaborators.identity = std::make_shared<IdentityOverCore>(core);
    collaborators.driveStatus = std::make_shared<DriveStatusOverCore>(core);
    collaborators.inference = std::make_shared<AssistantInferenceClient>(core);
    // The core is captured by value, so the factory can be called after the reference passed in
    // here has ended.
    collaborators.makeDriveClient = [core]() -> std::shared_ptr<const AssistantDriveSyncTransport> {
        return std::make_shared<AssistantDriveClient>(core);
    };
    collaborators.keychain = Platform::systemKeychain();
    collaborators.storageRunner = std::make_shared<AssistantArchiveRunner>();
    collaborators.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    return collaborators;
}

NativeAssistantConversationModel::NativeAssistantConversationModel(ZerezuvAccount account,
                                                                   Collaborators collaborators,
                                                                   QObject *parent)
    : QObject(parent)
    , m_account(std::move(account))
    , m_collaborators(std::move(collaborators))
    , m_transcript(new NativeAssistantTranscriptModel(this))
{
    // Only the runner and the clock get a fallback. The other collaborators may be missing, and
    // prepare() then fails with a notice instead of dereferencing null.
    if (!m_collaborators.storageRunner)
        m_collaborators.storageRunner = std::make_shared<AssistantArchiveRunner>();
    if (!m_collaborators.clock)
        m_collaborators.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

NativeAssistantConversationModel::~NativeAssistantConversationModel()
{
    // Tells a running operation to stop. Its coroutine may still resume after this object is gone,
    // which it notices by its QPointer being null.
    m_operationToken.cancel();
}

// ---- Derived values --------------------------------------------------------------------------------------

const NativeAssistantProvider *NativeAssistantConversationModel::selectedProvider() const
{
    return Rules::selectedProvider(m_providers, m_selectedProviderID);
}

const NativeAssistantProviderModel *NativeAssistantConversationModel::selectedModel() const
{
    return Rules::selectedModel(selectedProvider(), m_selectedModelID);
}

bool NativeAssistantConversationModel::hasLegacyEvents() const
{
    return Rules::hasLegacyEvents(m_records);
}

namespace {
Rules::Readiness readinessOf(NativeAssistantConversationModel::State state, bool didSyncDrive, bool isSending,
                             bool hasProviderAndModel, bool hasLegacy,
                             const QList<NativeAssistantConversationModel::Record> &heads,
                             const std::optional<QString> &selectedBranchID)
{
    // Gathers the inputs that sending and retrying have in common, so both are judged by the same
    // facts. The role of the selected head is looked up here because the rules see no records.
    Rules::Readiness readiness;
    readiness.ready = state == NativeAssistantConversationModel::State::ready;
    readiness.didSyncDrive = didSyncDrive;
    readiness.isSending = isSending;
    readiness.hasProviderAndModel = hasProviderAndModel;
    readiness.hasLegacyEvents = hasLegacy;
    readiness.headCount = heads.size();
    readiness.selectedBranchID = selectedBranchID;
    readiness.selectedHeadRole = Rules::headRole(heads, selectedBranchID);
    return readiness;
}
} // namespace

bool NativeAssistantConversationModel::canSend() const
{
    // Computed anew at each call from the current fields. sendDraft() asks again itself, so a
    // button that is out of date cannot start a send.
    return Rules::canSend(readinessOf(m_state, m_didSyncDrive, m_isSending,
                                      selectedProvider() && selectedModel(), hasLegacyEvents(), m_branchHeads,
                                      m_selectedBranchID),
                          m_draft);
}

bool NativeAssistantConversationModel::canRetryReply() const
{
    return Rules::canRetryReply(readinessOf(m_state, m_didSyncDrive, m_isSending,
                                            selectedProvider() && selectedModel(), hasLegacyEvents(),
                                            m_branchHeads, m_selectedBranchID));
}

std::optional<QString> NativeAssistantConversationModel::overflowMessage() const
{
    return NativeAssistantMessageLimit::overflowMessage(m_draft);
}

QString NativeAssistantConversationModel::adoptButtonTitle() const
{
    return Rules::adoptButtonTitle(m_draft);
}

bool NativeAssistantConversationModel::canAdoptVoiceDraft() const
{
    // Passes whether a voice request is already waiting for its reply, since the model has room
    // for one request id.
    return Rules::canAdoptVoiceDraft(m_isSending, m_state == State::transcriptKeyUnavailable,
                                     m_pendingTarselOSRequestID.has_value());
}

bool NativeAssistantConversationModel::showsVoiceInbox() const
{
    return m_state != State::loading && m_state != State::recoveryKeyMissing;
}

// ---- Written by the view
// -----------------------------------------------------------------------------------

void NativeAssistantConversationModel::setDraft(const QString &draft)
{
    // An unchanged text emits nothing, so a view that writes back the value it was just given does
    // not start another round.
    if (m_draft == draft)
        return;
    m_draft = draft;
    Q_EMIT changed();
}

void NativeAssistantConversationModel::setSelectedProviderID(std::optional<QString> providerID)
{
    // The provider has to be stored first: selectedModel() below looks for the model under the
    // newly selected provider. When the old model id is not found there, the preferred one takes
    // its place.
    m_selectedProviderID = std::move(providerID);
    // A model of the previous provider is no choice for this one.
    if (const NativeAssistantProvider *provider = selectedProvider(); provider && !selectedModel())
        m_selectedModelID = Rules::preferredModelID(*provider);
    Q_EMIT changed();
}

void NativeAssistantConversationModel::setSelectedModelID(std::optional<QString> modelID)
{
    m_selectedModelID = std::move(modelID);
    Q_EMIT changed();
}

void NativeAssistantConversationModel::setSelectedBranchID(std::optional<QString> eventID)
{
    // Stores the choice only. The transcript keeps the rows of the earlier branch until
    // refreshSelectedBranch() or a record refresh publishes the new one.
    m_selectedBranchID = std::move(eventID);
    Q_EMIT changed();
}

// ---- Fields and the fence
// ----------------------------------------------------------------------------------

void NativeAssistantConversationModel::setState(State state, std::optional<QString> notice)
{
    // Replaces the notice together with the state, so that listeners see a matching pair on the
    // one signal. A caller that wants to keep the text has to pass the current notice back in.
    m_state = state;
    m_notice = std::move(notice);
    Q_EMIT changed();
}

void NativeAssistantConversationModel::setNotice(std::optional<QString> notice)
{
    m_notice = std::move(notice);
    Q_EMIT changed();
}

void NativeAssistantConversationModel::publishVisible(QList<Record> visible)
{
    m_visibleRecords = std::move(visible);
    // Marks the shown rows as matching the records, which lets the next publishSelectedBranch()
    // try to append instead of walking the whole branch.
    m_recordsChangedSinceVisible = false;
    m_transcript->setRecords(m_visibleRecords);
}

namespace {

// The place of `id` in records ascending by event id: its index, or where it would go.
qsizetype placeOf(const QList<AssistantConversationArchiveRecord> &records, const QString &id)
{
    // A binary search, so the list must be ascending by event id. With ids "a" and "c", looking
    // for "b" gives 1, and looking for "d" gives 2, the end.
    return std::lower_bound(records.cbegin(), records.cend(), id,
                            [](const AssistantConversationArchiveRecord &record, const QString &sought) {
                                return record.eventID.rawValue() < sought;
                            }) -
           records.cbegin();
}

const AssistantConversationArchiveRecord *findRecord(const QList<AssistantConversationArchiveRecord> &records,
                                                     const QString &id)
{
    const qsizetype at = placeOf(records, id);
    // The range is tested first because the place may be one past the last record. The pointer
    // leads into the list and is good only until the list changes.
    return at < records.size() && records.at(at).eventID.rawValue() == id ? &records.at(at) : nullptr;
}

} // namespace

void NativeAssistantConversationModel::takeRecords(const std::shared_ptr<Unlocked> &from,
                                                   QList<Record> records, bool everything, quint64 epoch,
                                                   qsizetype position, bool incremental)
{
    // The epoch and position are the cursor for the next read, and the pointer says which archive
    // they belong to. They must change together, or a later read would resume at a place of
    // another archive.
    m_recordsFrom = from;
    m_recordsEpoch = epoch;
    m_recordsPosition = position;
    const auto recount = [&] {
        // The full recount goes over all records. It also sets the flag that makes the next
        // publishing walk the branch anew.
        m_branchHeads = Rules::branchHeads(m_records);
        m_namedParents.clear();
        for (const Record &record : std::as_const(m_records))
            for (const AssistantOpaqueID &parent : record.message.parentEventIDs())
                m_namedParents.insert(parent.rawValue());
        m_recordsChangedSinceVisible = true;
    };
    // A complete answer, or one that cannot be added to what is held, replaces the records instead
    // of being merged.
    if (everything || !incremental) {
        m_records = std::move(records);
        recount();
        return;
    }
    QList<Record> added;
    bool changed = false;
    for (Record &record : records) {
        // Searched again for each record, because an insertion shifts the places behind it.
        const qsizetype at = placeOf(m_records, record.eventID.rawValue());
        if (at < m_records.size() && m_records.at(at).eventID == record.eventID) {
            // A record read again without a difference needs no recount, so the cheaper path below
            // stays open.
            if (m_records.at(at) == record)
                continue;
            m_records[at] = std::move(record);
            changed = true;
        } else {
            // Copied into the list of additions before the original is moved into the records; the
            // other way round the copy would be empty.
            added.append(record);
            m_records.insert(at, std::move(record));
        }
    }
    // A record read again under another revision may name other parents: the heads are found again.
    if (changed) {
        // Covers the new records of the same batch too, as they are already in the list by now.
        recount();
        return;
    }
    // Only new records: a head stays one unless a new record names it, and a new record is one unless a
    // record names it.
    QSet<QString> newlyNamed;
    // All parents are collected before any head is judged, so the order within the batch does not
    // matter. Example: the head is B, and C (parent B) and D (parent C) arrive. B and C become
    // named, B is dropped, C is not added, and D is the one head left.
    for (const Record &record : std::as_const(added))
        for (const AssistantOpaqueID &parent : record.message.parentEventIDs()) {
            m_namedParents.insert(parent.rawValue());
            newlyNamed.insert(parent.rawValue());
        }
    if (!newlyNamed.isEmpty())
        m_branchHeads.removeIf(
            [&](const Record &head) { return newlyNamed.contains(head.eventID.rawValue()); });
    // Tested against all named parents, not just the new ones, because a record read earlier may
    // already name this one. Inserting at placeOf() keeps the heads ascending, which the search
    // depends on.
    for (const Record &record : std::as_const(added)) {
        if (!m_namedParents.contains(record.eventID.rawValue()))
            m_branchHeads.insert(placeOf(m_branchHeads, record.eventID.rawValue()), record);
    }
}

void NativeAssistantConversationModel::publishSelectedBranch()
{
    // No selection means that nothing is shown, for instance while several heads wait for a
    // choice.
    if (!m_selectedBranchID) {
        publishVisible({});
        return;
    }
    // The branch shown so far continued: its new events each follow exactly one parent, the last of them
    // the newest event shown, so they come after everything shown in the walk's order.
    if (!m_recordsChangedSinceVisible && !m_visibleRecords.isEmpty()) {
        const QString &shown = m_visibleRecords.last().eventID.rawValue();
        QList<Record> line;
        const Record *at = findRecord(m_records, *m_selectedBranchID);
        // A send adds two events; a longer line is another branch, walked whole below.
        constexpr qsizetype longestLine = 64;
        // Walks from the selected event towards the shown end and stops at a merge, at a first
        // event or at a missing parent. Prepending turns the walk into oldest first: shown ends at
        // U1, selected is R2, so R2 and U2 are met and the line becomes U2, R2.
        while (at && at->eventID.rawValue() != shown && at->message.parentEventIDs().size() == 1 &&
               line.size() < longestLine) {
            line.prepend(*at);
            at = findRecord(m_records, at->message.parentEventIDs().first().rawValue());
        }
        // Only a walk that met the last shown event proves a continuation. If the selected event
        // is itself the last one shown, the line is empty and no row changes. Any other ending
        // falls through to the full walk.
        if (at && at->eventID.rawValue() == shown) {
            m_visibleRecords.append(line);
            m_transcript->appendRecords(line);
            return;
        }
    }
    // The branch comes from the records just read: reading it from the archive would decrypt the whole
    // thread a second time.
    std::optional<QList<Record>> history = Rules::causalAncestry(m_records, *m_selectedBranchID);
    // An incomplete branch is not shown in part. The error reaches whoever awaits
    // refreshRecords(), where it counts as a failed load.
    if (!history)
        throw AssistantConversationArchiveError(AssistantConversationArchiveError::Kind::missingAncestor);
    publishVisible(std::move(*history));
}

void NativeAssistantConversationModel::setLocked(bool locked)
{
    // Sets the flag and nothing more. Material is dropped by lock(), either called directly or by
    // the next session check that finds the flag set.
    m_isLocked = locked;
}

bool NativeAssistantConversationModel::isBound(const std::optional<ZerezuvAccount> &account) const
{
    // Compares the whole account value, so a session that differs in any compared field counts as
    // another one.
    return account && *account == m_account;
}

bool NativeAssistantConversationModel::isSessionCurrent() const
{
    // Without a callback for the live account no session counts as current, so a missing callback
    // leads to the locked side.
    return !m_isLocked && m_collaborators.liveAccount && isBound(m_collaborators.liveAccount());
}

void NativeAssistantConversationModel::clearUnlockedState()
{
    // A coroutine that holds its own pointer keeps the material alive until it ends. It finds out
    // by comparing that pointer with this member, which is now empty.
    m_unlocked.reset();
    m_identity.reset();
    m_records.clear();
    m_branchHeads.clear();
    m_namedParents.clear();
    m_recordsFrom.reset();
    m_providers.clear();
    m_selectedBranchID.reset();
    m_selectedProviderID.reset();
    m_selectedModelID.reset();
    m_didSyncDrive = false;
    // Also empties the transcript rows. The draft, the state, the notice and a waiting voice
    // request are left alone here; lock() deals with those.
    publishVisible({});
}

void NativeAssistantConversationModel::completeVoiceRequest(const QString &id, const QString &reply)
{
    // A reply longer than the link carries is cut, so the device always hears back.
    if (m_collaborators.link)
        m_collaborators.link->complete(id, Rules::voiceReplyText(reply));
}

void NativeAssistantConversationModel::lock()
{
    // Stays set until setLocked(false), so each session check until then fails and no preparation
    // gets past its start.
    m_isLocked = true;
    // Every preparation and operation under way is stale from now on.
    ++m_preparation;
    m_operationToken.cancel();
    // Lets a new operation begin before the cancelled one has wound down. The old one clears this
    // flag only if its generation is still the latest.
    m_operationRunning = false;
    if (m_pendingTarselOSRequestID) {
        // The id is taken out of the member before the link is called, so a call back into the
        // model no longer finds the request waiting.
        const QString id = *std::exchange(m_pendingTarselOSRequestID, std::nullopt);
        completeVoiceRequest(id, Rules::voiceDraftClosedReply);
    }
    clearUnlockedState();
    m_state = State::loading;
    m_notice.reset();
    m_draft.clear();
    Q_EMIT changed();
}

bool NativeAssistantConversationModel::preparationHolds(quint64 generation)
{
    // A preparation that has been overtaken just stops. It must not lock, because the session may
    // be fine and the newer preparation is in charge.
    if (generation != m_preparation)
        return false;
    if (!isSessionCurrent()) {
        // The preparation is the latest but the session is gone, so all unlocked material has to
        // go. lock() raises the counter and with it ends this preparation.
        lock();
        return false;
    }
    return true;
}

void NativeAssistantConversationModel::failPreparation(quint64 generation)
{
    // A stale preparation that fails must not wipe what a newer one has unlocked, nor show its
    // notice.
    if (!preparationHolds(generation))
        return;
    clearUnlockedState();
    setState(State::syncFailed, unlockFailedNotice(m_keptByThisServer));
}

void NativeAssistantConversationModel::selectDefaultProviderIfNeeded()
{
    // Handed the present choice as well, so that it can be kept while the provider list still
    // offers it.
    const Rules::ProviderChoice choice =
        Rules::defaultProviderChoice(m_providers, {m_selectedProviderID, m_selectedModelID});
    m_selectedProviderID = choice.providerID;
    m_selectedModelID = choice.modelID;
}

// ---- Unlocking
// -----------------------------------------------------------------------------------------------

QCoro::Task<> NativeAssistantConversationModel::prepare()
{
    // A preparation would replace the material that a send or a sync is working with, so it does
    // not start while one is under way.
    if (m_isSending || m_isSyncing)
        co_return;
    if (!isSessionCurrent()) {
        lock();
        co_return;
    }
    // Becomes null when the model is destroyed during a wait. It must be tested after a wait
    // before any member is touched.
    QPointer self(this);
    // Taking a new number makes an earlier preparation stale; that one stops at its next fence.
    const quint64 generation = ++m_preparation;
    m_state = State::loading;
    m_notice.reset();
    m_didSyncDrive = false;
    Q_EMIT changed();

    // Copied into the coroutine, so the clients and the keychain stay alive through the waits even
    // if the model does not.
    const Collaborators c = m_collaborators;
    const ZerezuvAccount account = m_account;

    // A session without a server client of its own (a window over stand-ins) has nothing to unlock with.
    if (!c.identity || !c.driveStatus || !c.inference || !c.makeDriveClient || !c.keychain) {
        failPreparation(generation);
        co_return;
    }
    // Stays empty when the request throws, so a failure and a missing answer are handled by the
    // same test below.
    std::optional<AuthenticatedTarselAccount> identity;
    try {
        auto identityRead = c.identity->authenticatedAccountIdentity();
        identity = co_await std::move(identityRead);
    } catch (...) {
    }
    if (!self)
        co_return;
    // An account that names a user id must match the one the server confirmed. One without a user
    // id accepts the confirmed identity.
    if (!identity || (account.userID && *account.userID != identity->userID())) {
        failPreparation(generation);
        co_return;
    }
    if (!preparationHolds(generation))
        co_return;
    // Derived from the confirmed identity; the keychain items, the local stores and the thread all
    // hang on this value.
    const QString scope = identity->accountScopeIdentifier();

    std::optional<AssistantRecoveryKey> recoveryKey;
    // Kept apart from an empty key: a failed read ends in syncFailed, while a key that is not
    // there ends in recoveryKeyMissing with its own advice.
    bool keychainFailed = false;
    try {
        auto keyRead = AssistantRecoveryKeychain::load(scope, c.keychain);
        recoveryKey = co_await std::move(keyRead);
    } catch (...) {
        keychainFailed = true;
    }
    if (!self)
        co_return;
    if (keychainFailed) {
        failPreparation(generation);
        co_return;
    }
    // The keychain answers asynchronously here, so its answer is fenced like a server's.
    if (!preparationHolds(generation))
        co_return;
    if (!recoveryKey) {
        // Has to come before the identity is set, since clearing resets that too.
        clearUnlockedState();
        m_identity = identity;
        setState(State::recoveryKeyMissing,
                 QStringLiteral("Create or restore your recovery key in Settings before using encrypted "
                                "assistant history."));
        co_return;
    }

    // Both requests run at once; the status is awaited first.
    auto statusRead = c.driveStatus->nativeVisibleDriveStatus();
    // A QCoro task starts running when it is called and not when it is awaited, so this request is
    // under way before the status has answered.
    auto providersRead = c.inference->nativeAssistantProviders();
    std::optional<NativeVisibleDriveStatus> status;
    std::optional<QList<NativeAssistantProvider>> offered;
    try {
        status = co_await std::move(statusRead);
    } catch (...) {
    }
    // Awaited even if the status failed, so neither request is left running when the outcome is
    // judged.
    try {
        offered = co_await std::move(providersRead);
    } catch (...) {
    }
    if (!self)
        co_return;
    // Known from here on, so that a failure of a later step names the place it could not reach.
    if (status && generation == m_preparation)
        m_keptByThisServer = status->keptByThisServer();
    if (!status || !offered) {
        failPreparation(generation);
        co_return;
    }
    if (!preparationHolds(generation))
        co_return;
    const bool driveConnected = status->connected;

    std::optional<AssistantKeyBundle> bundle;
    keychainFailed = false;
    try {
        auto bundleRead = AssistantRecoveryKeychain::loadBundle(scope, c.keychain);
        bundle = co_await std::move(bundleRead);
    } catch (...) {
        keychainFailed = true;
    }
    if (!self)
        co_return;
    // A bundle of another recovery key is a conflict, never a reason to pick one of the two.
    if (keychainFailed || (bundle && !sameKey(bundle->recoverySecret(), *recoveryKey))) {
        failPreparation(generation);
        co_return;
    }
    // Made whether or not Drive is connected. The coordinator further down takes it, which leaves
    // a manual sync possible in the disconnected state.
    const std::shared_ptr<const AssistantDriveSyncTransport> drive =
        c.makeDriveClient ? c.makeDriveClient() : nullptr;
    // Drive is asked for a bundle only when the keychain has none. Without a connection the bundle
    // stays empty and the read-only path below is taken.
    if (!bundle && driveConnected) {
        // Starts out true without a client, so that case fails just like a restore that throws.
        bool restoreFailed = !drive;
        try {
            if (drive) {
                auto restore = restoreOrCreateAssistantKeyBundle(drive, *recoveryKey, scope);
                bundle = co_await std::move(restore);
                // Kept for the verified identity even when the session moved on meanwhile: the next fence
                // locks the model, and the bundle is the account's either way.
                auto store = AssistantRecoveryKeychain::storeBundleIfAbsent(*bundle, scope, c.keychain);
                co_await std::move(store);
            }
        } catch (...) {
            // Also reached when storing reports a conflict, so a restored bundle that differs from
            // one already in the keychain is not used.
            restoreFailed = true;
        }
        if (!self)
            co_return;
        if (restoreFailed) {
            failPreparation(generation);
            co_return;
        }
    }

    std::optional<OpenedStores> opened;
    try {
        // The lambda takes copies of all it needs, because it runs away from this thread and may
        // still be running when the model is gone.
        auto opening =
            c.storageRunner->run([identity = *identity, folders = c.dataFolders, key = *recoveryKey,
                                  bundle]() { return openStores(identity, folders, key, bundle); });
        opened = co_await std::move(opening);
    } catch (...) {
    }
    if (!self)
        co_return;
    if (!opened) {
        failPreparation(generation);
        co_return;
    }
    if (!preparationHolds(generation))
        co_return;

    auto unlocked = std::make_shared<Unlocked>();
    unlocked->recoveryKey = recoveryKey;
    unlocked->threadID = opened->threadID;
    // From here on the archive is reached through this runner, while the coordinator shares the
    // same stores.
    unlocked->archive = std::make_shared<AssistantArchiveRunner>(opened->archive);
    unlocked->transport = drive;

    if (!bundle) {
        // Read-only: the older per-event records on this computer, nothing to sync and no provider.
        clearUnlockedState();
        // Set after the clearing above, which would have emptied both again.
        m_identity = identity;
        // Must be in place before the refresh: refreshRecords() drops what it read when this
        // member is not the material it was given.
        m_unlocked = unlocked;
        Q_EMIT changed();
        bool loadFailed = false;
        try {
            auto load = refreshRecords(unlocked, std::nullopt);
            co_await std::move(load);
        } catch (...) {
            loadFailed = true;
        }
        if (!self)
            co_return;
        if (loadFailed) {
            failPreparation(generation);
            co_return;
        }
        if (!preparationHolds(generation))
            co_return;
        // Set after the load, so this notice stands in place of any that the load chose.
        setState(State::transcriptKeyUnavailable,
                 local(QStringLiteral("Connect Google Drive in Settings to restore this account's encrypted "
                                      "assistant key on this Mac.")));
        co_return;
    }

    // The bundle's key id is what a failed sync is later compared with to recognise a key
    // conflict.
    unlocked->keyID = bundle->keyID();
    if (drive)
        unlocked->syncCoordinator = std::make_shared<AssistantDriveSyncCoordinator>(
            opened->eventStore, opened->outbox, unlocked->archive, drive, scope, *bundle);
    // Replaces the material of an earlier preparation; its selections stay while still valid.
    m_identity = identity;
    // The records kept so far belong to the earlier material, so the first refresh finds that they
    // do not match and reads the thread from the start.
    m_unlocked = unlocked;
    m_providers.clear();
    // A provider without models offers nothing to select, so it is left out. If none remains, the
    // result is noProvider, even though the account has providers.
    for (const NativeAssistantProvider &provider : *offered)
        if (!provider.models.isEmpty())
            m_providers << provider;
    selectDefaultProviderIfNeeded();
    Q_EMIT changed();

    // Whether the sync finished is kept apart from m_didSyncDrive: a sync can finish and still
    // leave legacy events that were not uploaded.
    bool syncDone = false;
    bool conflict = false;
    if (driveConnected) {
        std::optional<AssistantDriveSyncResult> result;
        std::exception_ptr syncError;
        try {
            // Thrown inside the try so that a missing coordinator takes the same path as a sync
            // that failed.
            if (!unlocked->syncCoordinator)
                throw AssistantDriveSyncError(AssistantDriveSyncError::Kind::binaryTransportUnavailable);
            auto sync = unlocked->syncCoordinator->synchronize();
            result = co_await std::move(sync);
        } catch (...) {
            syncError = std::current_exception();
        }
        if (!self || !preparationHolds(generation))
            co_return;
        if (result) {
            // One unsynced legacy event is enough to make this false, which leads to the legacy
            // notice below instead of to ready.
            m_didSyncDrive = result->legacyUnsyncedEventCount == 0;
            syncDone = true;
        } else {
            // Looks at the unlocked material, which is why that was stored before the sync began.
            auto diagnosis = isRecoveryKeyConflict(syncError);
            conflict = co_await std::move(diagnosis);
            if (!self || !preparationHolds(generation))
                co_return;
        }
    }

    // The local history is loaded whether or not the sync worked, so it can be read without a
    // connection.
    bool loadFailed = false;
    try {
        auto load = refreshRecords(unlocked, std::nullopt);
        co_await std::move(load);
    } catch (...) {
        loadFailed = true;
    }
    if (!self)
        co_return;
    if (loadFailed) {
        failPreparation(generation);
        co_return;
    }
    // The last fence before the outcome. The cases after it are tested in order of what blocks
    // first: no connection, a key conflict, another sync failure, legacy events, no provider.
    // Ready is what remains when none applies.
    if (!preparationHolds(generation))
        co_return;

    // The notice set here replaces whatever the load set.
    if (!driveConnected)
        setState(
            State::driveDisconnected,
            QStringLiteral("Connect Google Drive in Settings to sync this conversation before sending."));
    else if (!syncDone && conflict)
        setState(State::syncFailed, AssistantRecoveryKeyConflict::message());
    else if (!syncDone)
        setState(
            State::syncFailed,
            m_keptByThisServer
                ? QStringLiteral("Sync with this computer's Tarsel server could not finish. Your encrypted "
                                 "local history is available; sync before sending.")
                : QStringLiteral("Drive sync could not finish. Your encrypted local history is "
                                 "available; sync before sending."));
    else if (!m_didSyncDrive || hasLegacyEvents())
        setState(State::syncFailed, legacySyncNotice());
    else if (m_providers.isEmpty())
        setState(State::noProvider,
                 QStringLiteral("Add an available OpenAI, Anthropic, or OpenAI-compatible API "
                                "provider to this Tarsel account."));
    else
        setState(State::ready, std::nullopt);
}

// ---- Records
// -------------------------------------------------------------------------------------------------

QCoro::Task<> NativeAssistantConversationModel::refreshRecords(std::shared_ptr<Unlocked> unlocked,
                                                               std::optional<QString> preferred)
{
    QPointer self(this);
    // Expects material with a thread id. It is copied because the reading outlasts this statement.
    const AssistantOpaqueID thread = *unlocked->threadID;
    // The records kept from this archive take in only what is new since they were read.
    const bool kept = m_recordsFrom.lock() == unlocked;
    // A default cursor asks for the thread from its beginning; a kept one asks for what came after
    // the last read.
    auto load = unlocked->archive->loadEventsSince(
        thread, kept ? AssistantConversationArchive::ChangeCursor{m_recordsEpoch, m_recordsPosition}
                     : AssistantConversationArchive::ChangeCursor{});
    AssistantConversationArchive::Changes loaded = co_await std::move(load);
    // A lock or a newer preparation meanwhile: these records belong to no one now.
    if (!self || m_unlocked != unlocked)
        co_return;
    // The link to the archive is tested again after the wait. If the kept records were dropped
    // meanwhile, an increment has nothing to be added to.
    takeRecords(unlocked, std::move(loaded.records), loaded.everything, loaded.next.epoch,
                loaded.next.position, kept && m_recordsFrom.lock() == unlocked);
    // The heads must be up to date first, because the choice is made among them. The preferred id
    // is the event just stored, if there is one; after it comes the present selection.
    m_selectedBranchID = Rules::chooseBranch(m_branchHeads, preferred, m_selectedBranchID);
    // Announced before the branch is published, as publishing can throw and the new heads would
    // then go unannounced.
    Q_EMIT changed();
    publishSelectedBranch();
    // An empty answer leaves the notice as it was, so a refresh does not wipe a message that
    // another step has set.
    if (const auto notice =
            Rules::loadNotice(m_branchHeads.size(), m_selectedBranchID.has_value(), hasLegacyEvents()))
        m_notice = *notice;
    Q_EMIT changed();
}

QCoro::Task<> NativeAssistantConversationModel::refreshIgnoringFailure(std::shared_ptr<Unlocked> unlocked)
{
    // For paths that already have a failure to report: it shows what was stored before the
    // failure, and an error of its own must not hide the first one.
    try {
        auto refresh = refreshRecords(std::move(unlocked), std::nullopt);
        co_await std::move(refresh);
    } catch (...) {
    }
}

QCoro::Task<bool> NativeAssistantConversationModel::isRecoveryKeyConflict(std::exception_ptr error)
{
    // Read before the wait, so a lock during the listing does not change which key is compared.
    if (!m_unlocked || !m_unlocked->transport || !m_unlocked->keyID)
        co_return false;
    // The transport and key id are read from the member at this point; the diagnosis then works
    // with those and not with the model.
    auto diagnosis =
        AssistantRecoveryKeyConflict::diagnose(std::move(error), m_unlocked->transport, *m_unlocked->keyID);
    co_return co_await std::move(diagnosis);
}

// ---- Operations
// ------------------------------------------------------------------------------------------------

void NativeAssistantConversationModel::beginSendDraft()
{
    beginOperation(Operation::send);
}

void NativeAssistantConversationModel::beginRetryLastReply()
{
    beginOperation(Operation::retry);
}

void NativeAssistantConversationModel::beginSync()
{
    beginOperation(Operation::sync);
}

void NativeAssistantConversationModel::beginOperation(Operation operation)
{
    // One operation at a time. A further request is dropped, not queued.
    if (m_operationRunning)
        return;
    m_operationRunning = true;
    // Names this run, so that a run which ends late after a lock can tell it is no longer the
    // current one.
    const quint64 generation = ++m_operation;
    // Each run gets its own token. A lock cancels it, and the run sees that at its next check.
    const CancellationToken token = m_operationToken.restart();
    Q_EMIT changed();
    // Runs at once up to its first real wait, so the flags and the signal above have to come
    // first. Dropping the task object does not stop the coroutine.
    auto task = runOperation(operation, generation, token);
    Q_UNUSED(task); // runs on by itself; a lock cancels its token
}

QCoro::Task<> NativeAssistantConversationModel::runOperation(Operation operation, quint64 generation,
                                                             CancellationToken token)
{
    QPointer self(this);
    // A voice draft in the composer gets the reply that this send or retry stores.
    const std::optional<QString> voiceRequest =
        operation == Operation::sync ? std::nullopt : m_pendingTarselOSRequestID;
    // The replies known before the start. A reply that is in the records afterwards but not in
    // this set came from this operation.
    QSet<QString> assistantIDs;
    for (const Record &record : std::as_const(m_records))
        if (record.message.role() == AssistantConversationRole::assistant)
            assistantIDs.insert(record.eventID.rawValue());

    switch (operation) {
    case Operation::send: {
        // These three catch the failures of their steps themselves, so what is seen here is their
        // effect on the records and not an exception.
        auto send = sendDraft(token);
        co_await std::move(send);
        break;
    }
    case Operation::retry: {
        auto retry = retryLastReply(token);
        co_await std::move(retry);
        break;
    }
    case Operation::sync: {
        auto sync = syncNow(token);
        co_await std::move(sync);
        break;
    }
    }
    if (!self)
        co_return;
    // The request must still be the one that was waiting at the start. After a cancellation the
    // lock has already answered it, and a second answer would be wrong.
    if (voiceRequest && !token.isCancelled() && m_pendingTarselOSRequestID == voiceRequest) {
        // Without a new reply the request stays pending, so a later retry can still answer it.
        if (const auto reply = Rules::newAssistantReply(m_records, assistantIDs)) {
            m_pendingTarselOSRequestID.reset();
            completeVoiceRequest(*voiceRequest, reply->message.text());
        }
    }
    // After a lock another operation may have begun; its flag must not be cleared by this older
    // run.
    if (m_operation == generation)
        m_operationRunning = false;
    Q_EMIT changed();
}

bool NativeAssistantConversationModel::operationHolds(const CancellationToken &token)
{
    // A lock cancelled the operation and already dropped everything.
    if (token.isCancelled())
        return false;
    // The token is still good but the session has changed, for example by another sign-in. Locking
    // here keeps a result of the old session from being shown in the new one.
    if (!isSessionCurrent()) {
        lock();
        return false;
    }
    return true;
}

QCoro::Task<> NativeAssistantConversationModel::sendDraft(CancellationToken token)
{
    QPointer self(this);
    // Sends in a fixed order: store the message, sync it, ask the provider, store the reply, sync
    // again. Each step starts only if the one before succeeded, and each failure leaves its own
    // state and notice.
    const QString text = ComposerText::normalized(m_draft);
    // A pointer of its own keeps the stores alive to the end of the send, whatever happens to the
    // member.
    const std::shared_ptr<Unlocked> u = m_unlocked;
    // canSend() judges the visible conditions. The further tests guard the pointers and optionals
    // that are dereferenced below.
    if (!canSend() || text.isEmpty() || !m_identity || !u || !u->threadID || !u->archive ||
        !u->syncCoordinator || !u->transport || !selectedProvider() || !selectedModel())
        co_return;
    if (!isSessionCurrent()) {
        lock();
        co_return;
    }
    // The identity, provider and model are copied before the first wait, so a change of selection
    // during the send does not alter which provider is asked.
    const AuthenticatedTarselAccount identity = *m_identity;
    const QString instanceID = selectedProvider()->instanceID;
    const QString modelID = selectedModel()->id;
    const AssistantOpaqueID thread = *u->threadID;
    const auto inference = m_collaborators.inference;
    const auto clock = m_collaborators.clock;
    // Blocks a preparation and a second send until end() runs.
    m_isSending = true;
    setNotice(std::nullopt);

    // Any way out ends the send; a lock has already dropped the rest.
    const auto end = [&] {
        // Captures locals by reference and is called only within this coroutine. It does nothing
        // to a model that no longer exists.
        if (!self)
            return;
        m_isSending = false;
        Q_EMIT changed();
    };

    // The user's message, stored encrypted on this computer and queued for Drive.
    std::optional<Record> userRecord;
    // Becomes false if reading, appending or the refresh afterwards throws, so false does not
    // prove that the message was not stored.
    bool stored = true;
    try {
        // Reads what other writers added since the last load, so that the message is attached to a
        // head that is still current.
        const bool kept = m_recordsFrom.lock() == u;
        auto load = u->archive->loadEventsSince(
            thread, kept ? AssistantConversationArchive::ChangeCursor{m_recordsEpoch, m_recordsPosition}
                         : AssistantConversationArchive::ChangeCursor{});
        AssistantConversationArchive::Changes loaded = co_await std::move(load);
        if (!self || token.isCancelled())
            co_return end();
        std::optional<Record> parent;
        if (m_unlocked == u) {
            // The thread as read now, kept: the refresh after the message takes in only the message.
            takeRecords(u, std::move(loaded.records), loaded.everything, loaded.next.epoch,
                        loaded.next.position, kept && m_recordsFrom.lock() == u);
            // Chosen among the heads just brought up to date. An ambiguous choice must not be
            // guessed, since the parent decides which branch goes on.
            parent = Rules::selectAmongHeads(m_branchHeads, m_selectedBranchID);
        } else {
            // The model now holds other material, so its records and heads do not belong to this
            // archive. The thread is read whole and the parent found without touching them.
            auto whole = u->archive->loadEvents(thread);
            const QList<Record> records = co_await std::move(whole);
            if (!self || token.isCancelled())
                co_return end();
            parent = Rules::selectUnambiguousHead(records, m_selectedBranchID);
        }
        // Stays empty for the first message of a thread, which has nothing to follow.
        QList<AssistantOpaqueID> parents;
        if (parent)
            parents << parent->eventID;
        auto append = u->archive->append(AssistantConversationRole::user, text, thread, parents, clock());
        userRecord = co_await std::move(append);
        if (!self || token.isCancelled())
            co_return end();
        // Cleared only after the append succeeded; if storing fails, the text is still in the
        // composer.
        m_draft.clear();
        Q_EMIT changed();
        // Naming the new event as preferred moves the selection from its parent, which is no
        // longer a head, to the message itself.
        auto refresh = refreshRecords(u, userRecord->eventID.rawValue());
        co_await std::move(refresh);
    } catch (...) {
        stored = false;
    }
    if (!self || !operationHolds(token))
        co_return end();
    if (!stored) {
        // The failure may have come after the append, so the records are read again to show
        // whatever did get stored.
        auto refresh = refreshIgnoringFailure(u);
        co_await std::move(refresh);
        if (!self || token.isCancelled())
            co_return end();
        m_didSyncDrive = false;
        setState(State::syncFailed, local(QStringLiteral("Your message remains encrypted on this Mac. Sync "
                                                         "before sending it to the provider.")));
        co_return end();
    }

    // Nothing reaches the provider before the message is on Drive.
    std::exception_ptr syncError;
    try {
        auto sync = u->syncCoordinator->synchronize(token);
        co_await std::move(sync);
    } catch (...) {
        syncError = std::current_exception();
    }
    if (!self || !operationHolds(token))
        co_return end();
    if (syncError) {
        m_didSyncDrive = false;
        // The state changes before the diagnosis, which has to wait. The notice is passed back
        // unchanged until the cause is known.
        setState(State::syncFailed, m_notice);
        auto diagnosis = isRecoveryKeyConflict(syncError);
        const bool conflict = co_await std::move(diagnosis);
        if (!self || !operationHolds(token))
            co_return end();
        setNotice(
            conflict ? AssistantRecoveryKeyConflict::message()
            : m_keptByThisServer
                ? QStringLiteral("Your message is saved encrypted on this computer, but this computer's "
                                 "Tarsel server did not take it. Sync before asking Tarsel to answer.")
                : local(QStringLiteral("Your message is saved encrypted on this Mac, but Drive sync "
                                       "failed. Sync before asking Tarsel to answer.")));
        co_return end();
    }

    // Stays empty if reading the context or asking the provider throws; both are reported as no
    // reply.
    std::optional<QString> reply;
    try {
        // The context never holds more than its newest records: only those are read.
        auto read = u->archive->recentCausalAncestry(thread, userRecord->eventID, Rules::contextRecordLimit);
        const QList<Record> history = co_await std::move(read);
        if (!self || token.isCancelled())
            co_return end();
        QList<Record> context = Rules::boundedInferenceContext(history);
        // Cuts from the front, so the newest records are the ones that are kept, with the message
        // just sent among them.
        if (context.size() > Rules::contextRecordLimit)
            context = context.mid(context.size() - Rules::contextRecordLimit);
        auto ask = inference->inferAssistantReply(identity, instanceID, modelID, context);
        reply = co_await std::move(ask);
    } catch (...) {
    }
    if (!self || !operationHolds(token))
        co_return end();
    if (!reply) {
        // A refresh that throws does not change the outcome: the missing reply is what gets
        // reported.
        auto refresh = refreshIgnoringFailure(u);
        co_await std::move(refresh);
        if (!self || token.isCancelled())
            co_return end();
        // The message itself was synced above, so the state goes back to ready and the reply can
        // be requested again.
        m_didSyncDrive = true;
        setState(State::ready,
                 QStringLiteral("Tarsel did not return a reply. Your message is synced. Retrying "
                                "sends it to the provider again and may incur another charge."));
        co_return end();
    }

    bool replyStored = true;
    try {
        // The parent is the message that was answered and not the present selection, which may
        // have changed while the provider was working.
        auto append = u->archive->append(AssistantConversationRole::assistant, *reply, thread,
                                         {userRecord->eventID}, clock());
        const Record replyRecord = co_await std::move(append);
        if (!self || token.isCancelled())
            co_return end();
        auto refresh = refreshRecords(u, replyRecord.eventID.rawValue());
        co_await std::move(refresh);
    } catch (...) {
        replyStored = false;
    }
    if (!self || !operationHolds(token))
        co_return end();
    if (!replyStored) {
        // Reads the records again, because the append may have worked with only the refresh after
        // it failing.
        auto refresh = refreshIgnoringFailure(u);
        co_await std::move(refresh);
        if (!self || token.isCancelled())
            co_return end();
        // True because the last completed sync covered the message.
        m_didSyncDrive = true;
        setState(
            State::ready,
            local(QStringLiteral("Tarsel answered, but this Mac could not save the encrypted reply. You can "
                                 "ask again; the provider may charge for another request.")));
        co_return end();
    }

    bool synced = true;
    try {
        // Uploads the reply. If this fails the reply is still kept on this computer, so the notice
        // speaks of a pending sync and not of a lost answer.
        auto sync = u->syncCoordinator->synchronize(token);
        co_await std::move(sync);
    } catch (...) {
        synced = false;
    }
    if (!self || !operationHolds(token))
        co_return end();
    m_didSyncDrive = synced;
    if (synced)
        setState(State::ready, m_keptByThisServer ? QStringLiteral("Kept by this computer's Tarsel server.")
                                                  : QStringLiteral("Synced with Google Drive."));
    else
        setState(State::syncFailed,
                 m_keptByThisServer
                     ? QStringLiteral("Tarsel replied. The encrypted reply is saved on this "
                                      "computer; sync with this computer's Tarsel server is "
                                      "pending.")
                     : local(QStringLiteral("Tarsel replied. The encrypted reply is saved on this "
                                            "Mac; Drive sync is pending.")));
    co_return end();
}

QCoro::Task<> NativeAssistantConversationModel::retryLastReply(CancellationToken token)
{
    QPointer self(this);
    const std::shared_ptr<Unlocked> u = m_unlocked;
    // Does what the second half of sendDraft() does, with the selected head as the question. No
    // new user message is stored.
    if (!canRetryReply() || !m_identity || !u || !u->threadID || !u->archive || !u->syncCoordinator ||
        !u->transport || !selectedProvider() || !selectedModel() || !m_selectedBranchID)
        co_return;
    // The selection must be a head at this moment: a reply attached to an older event would open a
    // new branch.
    const auto head = std::find_if(m_branchHeads.cbegin(), m_branchHeads.cend(), [&](const Record &record) {
        return record.eventID.rawValue() == *m_selectedBranchID;
    });
    if (head == m_branchHeads.cend())
        co_return;
    if (!isSessionCurrent()) {
        lock();
        co_return;
    }
    // Copied before the first wait, because the iterator leads into the heads and does not survive
    // a change to them.
    const AssistantOpaqueID headID = head->eventID;
    const AuthenticatedTarselAccount identity = *m_identity;
    const QString instanceID = selectedProvider()->instanceID;
    const QString modelID = selectedModel()->id;
    const AssistantOpaqueID thread = *u->threadID;
    const auto inference = m_collaborators.inference;
    const auto clock = m_collaborators.clock;
    m_isSending = true;
    // The warning is shown before the request and stays until an outcome replaces it.
    setNotice(
        QStringLiteral("Retrying may create another provider charge if the previous request completed."));

    const auto end = [&] {
        if (!self)
            return;
        m_isSending = false;
        Q_EMIT changed();
    };

    std::optional<QList<Record>> context;
    try {
        auto read = u->archive->recentCausalAncestry(thread, headID, Rules::contextRecordLimit);
        const QList<Record> history = co_await std::move(read);
        if (!self || token.isCancelled())
            co_return end();
        QList<Record> bounded = Rules::boundedInferenceContext(history);
        if (bounded.size() > Rules::contextRecordLimit)
            bounded = bounded.mid(bounded.size() - Rules::contextRecordLimit);
        // Filled in only when reading and trimming are both done, so an empty context means that
        // no provider request has gone out.
        context = std::move(bounded);
    } catch (...) {
    }
    if (!self || !operationHolds(token))
        co_return end();
    if (!context) {
        // Nothing was sent or stored on this path, so the sync status from before the retry still
        // applies.
        m_didSyncDrive = true;
        setState(State::ready,
                 QStringLiteral("The encrypted conversation could not be prepared, so no provider "
                                "request was sent. Try syncing before retrying."));
        co_return end();
    }

    std::optional<QString> reply;
    try {
        auto ask = inference->inferAssistantReply(identity, instanceID, modelID, *context);
        // An exception leaves the reply empty. It does not show whether the provider completed the
        // request, which is why the notice below mentions another charge.
        reply = co_await std::move(ask);
    } catch (...) {
    }
    if (!self || !operationHolds(token))
        co_return end();
    if (!reply) {
        m_didSyncDrive = true;
        setState(
            State::ready,
            local(QStringLiteral("Tarsel did not return a reply to this Mac. The provider may have completed "
                                 "the request; retrying can incur another charge.")));
        co_return end();
    }

    // The exception itself is kept, unlike in sendDraft(), because one kind of failure means that
    // the reply was stored and only its upload is missing.
    std::exception_ptr storeError;
    std::optional<Record> replyRecord;
    try {
        auto append =
            u->archive->append(AssistantConversationRole::assistant, *reply, thread, {headID}, clock());
        replyRecord = co_await std::move(append);
    } catch (...) {
        storeError = std::current_exception();
    }
    if (!self)
        co_return end();
    // Any other failure leaves it open whether the reply exists locally, so the person is asked to
    // look at the history before paying for another one.
    if (storeError && !isArchivedButNotQueued(storeError)) {
        if (!operationHolds(token))
            co_return end();
        m_didSyncDrive = true;
        setState(State::ready,
                 local(QStringLiteral("Tarsel replied, but this Mac could not confirm the encrypted "
                                      "response locally. Check history before retrying; another "
                                      "provider charge may apply.")));
        co_return end();
    }
    // After a failed append replyRecord is empty, even if the reply was archived. The refresh
    // below reads its id, so it must be skipped then.
    bool refreshed = !storeError;
    if (refreshed) {
        if (token.isCancelled())
            co_return end();
        try {
            auto refresh = refreshRecords(u, replyRecord->eventID.rawValue());
            co_await std::move(refresh);
        } catch (...) {
            refreshed = false;
        }
    }
    if (!self || !operationHolds(token))
        co_return end();
    if (!refreshed) {
        // The reply is kept on this computer but is not on its way to Drive yet.
        auto refresh = refreshIgnoringFailure(u);
        co_await std::move(refresh);
        if (!self || token.isCancelled())
            co_return end();
        // The reply is readable here but not uploaded, so the state asks for a sync and not for
        // another request.
        m_didSyncDrive = false;
        setState(State::syncFailed, replyPendingSyncNotice(m_keptByThisServer));
        co_return end();
    }

    // Reached only with the reply stored and shown, so a failure from here on concerns the upload
    // alone.
    bool synced = true;
    try {
        auto sync = u->syncCoordinator->synchronize(token);
        co_await std::move(sync);
    } catch (...) {
        synced = false;
    }
    if (!self || !operationHolds(token))
        co_return end();
    m_didSyncDrive = synced;
    if (synced)
        setState(
            State::ready,
            m_keptByThisServer
                ? QStringLiteral("Tarsel replied. The encrypted conversation is kept by this computer's "
                                 "Tarsel server.")
                : QStringLiteral("Tarsel replied and synced the encrypted conversation to Google Drive."));
    else
        setState(State::syncFailed, replyPendingSyncNotice(m_keptByThisServer));
    co_return end();
}

QCoro::Task<> NativeAssistantConversationModel::syncNow(CancellationToken token)
{
    QPointer self(this);
    const std::shared_ptr<Unlocked> u = m_unlocked;
    // Material without a bundle or a Drive client has no coordinator, so the read-only state has
    // nothing to sync.
    if (m_isSyncing || !u || !u->syncCoordinator || !u->archive || !u->threadID)
        co_return;
    if (!isSessionCurrent()) {
        lock();
        co_return;
    }
    // Also keeps prepare() from replacing the material while the sync runs.
    m_isSyncing = true;
    Q_EMIT changed();
    const auto end = [&] {
        if (!self)
            return;
        m_isSyncing = false;
        Q_EMIT changed();
    };

    // Takes either failure, of the sync or of the refresh after it, so both end in the same report
    // below.
    std::exception_ptr error;
    std::optional<AssistantDriveSyncResult> result;
    try {
        auto sync = u->syncCoordinator->synchronize(token);
        result = co_await std::move(sync);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (result) {
        if (!operationHolds(token))
            co_return end();
        // A sync that finished but left legacy events behind does not count as synced; the final
        // state below says so.
        m_didSyncDrive = result->legacyUnsyncedEventCount == 0;
        try {
            auto refresh = refreshRecords(u, std::nullopt);
            co_await std::move(refresh);
        } catch (...) {
            error = std::current_exception();
        }
        if (!self || token.isCancelled())
            co_return end();
    }
    if (error) {
        if (!operationHolds(token))
            co_return end();
        m_didSyncDrive = false;
        // The state is set without touching the notice, because the text depends on a diagnosis
        // that has to wait first.
        m_state = State::syncFailed;
        Q_EMIT changed();
        auto diagnosis = isRecoveryKeyConflict(error);
        const bool conflict = co_await std::move(diagnosis);
        if (!self || !operationHolds(token))
            co_return end();
        setNotice(
            conflict ? AssistantRecoveryKeyConflict::message()
            : m_keptByThisServer
                ? QStringLiteral("Sync with this computer's Tarsel server failed. Your encrypted events "
                                 "remain on this computer; try again before sending.")
                : local(QStringLiteral("Drive sync failed. Your encrypted events remain on this Mac; "
                                       "try again before sending.")));
        co_return end();
    }
    // Older events block ready even after a good sync. Otherwise the state depends on having a
    // provider, and the notice asks for a branch when there are two or more heads and none is
    // selected.
    if (!m_didSyncDrive || hasLegacyEvents())
        setState(State::syncFailed, legacySyncNotice());
    else
        setState(m_providers.isEmpty() ? State::noProvider : State::ready,
                 m_branchHeads.size() >= 2 && !m_selectedBranchID
                     ? (m_keptByThisServer ? QStringLiteral("History is synced with this computer's Tarsel "
                                                            "server. Choose which device branch to continue.")
                                           : QStringLiteral("Drive is synced. Choose which device branch to "
                                                            "continue."))
                 : m_keptByThisServer
                     ? QStringLiteral("Encrypted assistant history is kept by this computer's Tarsel server.")
                     : QStringLiteral("Encrypted assistant history is synced with Google Drive."));
    co_return end();
}

// ---- Branches and voice drafts
// -------------------------------------------------------------------------------

QCoro::Task<> NativeAssistantConversationModel::refreshSelectedBranch()
{
    QPointer self(this);
    // Shows the branch that the view has just selected. The pointer is compared again after the
    // read to see whether the material was replaced.
    const std::shared_ptr<Unlocked> u = m_unlocked;
    if (!u || !u->archive || !u->threadID)
        co_return;
    // Counted before the wait, so the notice fits the heads among which the choice was made.
    const bool severalHeads = m_branchHeads.size() >= 2;
    const auto head = std::find_if(m_branchHeads.cbegin(), m_branchHeads.cend(), [&](const Record &record) {
        return m_selectedBranchID && record.eventID.rawValue() == *m_selectedBranchID;
    });
    // Reached with no selection, and also with one that has ceased to be a head. An empty
    // transcript is shown and not a branch that cannot be continued.
    if (head == m_branchHeads.cend()) {
        publishVisible({});
        if (severalHeads)
            m_notice = QStringLiteral(
                "Choose one branch to view and continue. All branches remain encrypted and preserved.");
        Q_EMIT changed();
        co_return;
    }
    std::optional<QList<Record>> history;
    try {
        // Reads the branch from the archive and not from the records in memory, so a branch that
        // can no longer be opened is noticed here.
        auto read = u->archive->causalAncestryContext(*u->threadID, head->eventID);
        history = co_await std::move(read);
    } catch (...) {
    }
    // A lock or a new preparation during the read has already set its own rows, and these must not
    // replace them.
    if (!self || m_unlocked != u)
        co_return;
    if (!history) {
        publishVisible({});
        // The branch could not be read, so the earlier sync result is withdrawn and the state asks
        // for a new sync.
        m_didSyncDrive = false;
        setState(
            State::syncFailed,
            QStringLiteral("Could not authenticate this conversation branch. Sync and unlock the recovery "
                           "key again."));
        co_return;
    }
    publishVisible(std::move(*history));
    if (severalHeads)
        m_notice = QStringLiteral("This branch is selected. Other device branches remain preserved.");
    Q_EMIT changed();
}

void NativeAssistantConversationModel::adoptTarselOSDraft(const TarselOSIncomingDraft &draft)
{
    // There is one slot for a request id. Taking a second draft would overwrite the first id, and
    // that device would get no answer.
    if (m_pendingTarselOSRequestID) {
        setNotice(Rules::voiceDraftPendingNotice);
        return;
    }
    // Replaces the text in the composer, including anything typed there.
    m_draft = draft.text;
    // Kept until a send or retry stores a reply, or until lock() answers with the closing text.
    m_pendingTarselOSRequestID = draft.id;
    if (m_collaborators.link)
        m_collaborators.link->markDraftUsed(draft.id);
    setNotice(Rules::voiceDraftAdoptedNotice(draft.deviceName));
}

// ---- The transcript's rows
// -----------------------------------------------------------------------------------

NativeAssistantTranscriptModel::NativeAssistantTranscriptModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int NativeAssistantTranscriptModel::rowCount(const QModelIndex &parent) const
{
    // A list has no children: a valid parent is one of its rows and must report 0, or a tree-aware
    // view would find the list again below each row.
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant NativeAssistantTranscriptModel::data(const QModelIndex &index, int role) const
{
    // Refuses an index of another model, one out of range and one with a parent, so the access to
    // the records below stays within bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto &record = m_records.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        return record.message.text();
    case EventIDRole:
        return record.eventID.rawValue();
    case IsUserRole:
        return record.message.role() == AssistantConversationRole::user;
    case CreatedAtRole:
        return record.message.createdAtMilliseconds();
    default:
        return {};
    }
}

QHash<int, QByteArray> NativeAssistantTranscriptModel::roleNames() const
{
    // Views bind to rows by these names, so changing one means changing the delegates that use it.
    return {{Qt::DisplayRole, "display"},
            {EventIDRole, "eventID"},
            {IsUserRole, "isUser"},
            {TextRole, "text"},
            {CreatedAtRole, "createdAt"}};
}

int NativeAssistantTranscriptModel::rowOf(const QString &eventID) const
{
    // A linear search, because the rows follow the conversation and not the order of ids that a
    // binary search needs. An unknown id gives -1.
    for (qsizetype row = 0; row < m_records.size(); ++row)
        if (m_records.at(row).eventID.rawValue() == eventID)
            return int(row);
    return -1;
}

void NativeAssistantTranscriptModel::appendRecords(const QList<AssistantConversationArchiveRecord> &records)
{
    // With nothing to add the last row would come before the first, which beginInsertRows() does
    // not allow.
    if (records.isEmpty())
        return;
    // Both row numbers are inclusive: 4 rows plus 2 new ones announces 4 to 5. The call must come
    // before the list changes, and endInsertRows() after it.
    beginInsertRows({}, int(m_records.size()), int(m_records.size() + records.size() - 1));
    m_records.append(records);
    endInsertRows();
}

void NativeAssistantTranscriptModel::setRecords(const QList<AssistantConversationArchiveRecord> &records)
{
    // Keeps the rows at the start that both lists share, so a view need not rebuild them or lose
    // its place. From A, B, C to A, B, D, E shared is 2: row 2 is removed and rows 2 to 3 are
    // inserted.
    qsizetype shared = 0;
    while (shared < m_records.size() && shared < records.size() &&
           m_records.at(shared).eventID == records.at(shared).eventID)
        ++shared;
    if (shared < m_records.size()) {
        // Removal comes first, so that the new rows are appended right behind the shared ones and
        // the announced numbers are true.
        beginRemoveRows({}, int(shared), int(m_records.size() - 1));
        m_records.erase(m_records.begin() + shared, m_records.end());
        endRemoveRows();
    }
    // Skipped when the new list is only a shorter beginning of the old one; with equal lists
    // neither block runs and no signal is sent.
    if (shared < records.size()) {
        beginInsertRows({}, int(shared), int(records.size() - 1));
        m_records.append(records.mid(shared));
        endInsertRows();
    }
}

} // namespace TarselMacCore

#include "moc_NativeAssistantConversationModel.cpp"
