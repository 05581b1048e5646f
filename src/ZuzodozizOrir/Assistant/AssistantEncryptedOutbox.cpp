/*
 * Stores encrypted event envelopes and segment records as one file each in a private folder, with
 * an in-memory index of what the files hold. An operation first takes a mutex and the folder's
 * file lock, which also brings the index up to date if another instance changed the folder. New
 * content goes to a temporary file, is synced, and is then linked to a final name derived from its
 * identity, so a name appears only with whole content. Writers and removers raise a counter in the
 * lock file before touching a stored name. Reads validate the files again and enforce the quotas.
 */
#include "ZuzodozizOrir/Assistant/AssistantEncryptedOutbox.h"

#include "ZuzodozizOrir/Assistant/AssistantCiphertextEnvelope.h"
#include "ZuzodozizOrir/Assistant/AssistantFormat.h"
#include "ZuzodozizOrir/Assistant/AssistantOutboxFileNames.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Assistant/AssistantSegmentRecord.h"
#include "ZuzodozizOrir/Assistant/AssistantStrictJSON.h"
#include "ZuzodozizOrir/Logging.h"

#include <QDir>
#include <QFile>

#include <QHash>
#include <type_traits>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZuzodozizOrir {

namespace {

using Error = AssistantEncryptedOutboxError;
using Kind = AssistantEncryptedOutboxError::Kind;

// Room for the record around a segment blob when a record file is read.
constexpr qsizetype recordHeaderAllowance = 2'000;
constexpr qsizetype readChunkBytes = 16'384;
// O_NOFOLLOW makes the open fail when the last component is a symbolic link, and O_DIRECTORY when
// it is not a folder. O_CLOEXEC keeps the descriptor out of programs this process starts.
constexpr int directoryFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

// Works for calls that report failure as -1 with the cause in errno. Any other result, including a
// failure with another cause, is returned at once with errno untouched, since callers inspect it.
template <typename Call> auto retryingInterrupted(Call &&call)
{
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

void closeDescriptor(int descriptor)
{
    // Linux releases the descriptor even when close reports EINTR: never close it twice.
    if (descriptor >= 0)
        ::close(descriptor);
}

// The folder and any missing parent, one component at a time with mode 0700. The last component is
// checked again without following links when it is opened.
void createPrivateDirectoryIfNeeded(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    // lstat looks at the entry itself, so a symbolic link at the folder's own path is refused with
    // unsafeStorage even when it leads to a folder.
    if (::lstat(native.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return;
        throw Error(Kind::unsafeStorage);
    }
    if (errno != ENOENT)
        throw Error(Kind::invalidDirectory);

    int parent = retryingInterrupted([] { return ::open("/", directoryFlags); });
    if (parent < 0)
        throw Error(Kind::invalidDirectory);
    const QList<QByteArray> components = native.split('/');
    // An absolute path starts with a slash, so the first piece of the split is empty and is
    // skipped: "/a/b" gives "", "a" and "b". Each folder is made and opened relative to its
    // parent's descriptor, and only one descriptor is held from one step to the next.
    for (const QByteArray &component : components) {
        if (component.isEmpty())
            continue;
        // EEXIST is accepted, both for parents that were there already and for a folder another
        // process made in the meantime.
        const bool created = ::mkdirat(parent, component.constData(), 0700) == 0;
        if (!created && errno != EEXIST) {
            closeDescriptor(parent);
            throw Error(Kind::invalidDirectory);
        }
        // Parents above the folder may be links (a home folder moved elsewhere); they are not ours.
        const int child = retryingInterrupted(
            [&] { return ::openat(parent, component.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        closeDescriptor(parent);
        if (child < 0)
            throw Error(Kind::invalidDirectory);
        // The process's umask can take bits away from the mode given to mkdirat, so the mode is
        // set again. Only folders created here are touched; existing parents keep their
        // permissions.
        if (created && ::fchmod(child, 0700) != 0) {
            closeDescriptor(child);
            throw Error(Kind::invalidDirectory);
        }
        parent = child;
    }
    closeDescriptor(parent);
}

QByteArray lockFileName()
{
    return assistantFormatBytes(AssistantFormat::lockFileName).toByteArray();
}

// The structural check of an event envelope; returns it decoded. Nothing is decrypted.
AssistantCiphertextEnvelope validateEnvelope(const QByteArray &bytes, const AssistantOpaqueID &eventID,
                                             bool allowLegacy)
{
    // The two shapes differ in accountScope, which the legacy one lacks. Legacy keys are accepted
    // only if the caller allows them.
    static const std::set<std::string> keys = {"v",          "keyEpoch", "accountScope",
                                               "threadId",   "eventId",  "nonce",
                                               "ciphertext", "tag",      "ciphertextHash"};
    static const std::set<std::string> legacyKeys = {"v",     "keyEpoch",   "threadId", "eventId",
                                                     "nonce", "ciphertext", "tag",      "ciphertextHash"};
    const auto hasKeys = [&](const std::set<std::string> &expected) {
        try {
            AssistantStrictJSON::validateObjectKeys(bytes, expected);
            return true;
        } catch (const std::exception &) {
            return false;
        }
    };
    if (!hasKeys(keys) && !(allowLegacy && hasKeys(legacyKeys)))
        throw Error(Kind::invalidEnvelopeBytes);

    AssistantCiphertextEnvelope envelope;
    try {
        envelope = AssistantCiphertextEnvelope::fromBytes(bytes);
    } catch (const std::exception &) {
        throw Error(Kind::invalidEnvelopeBytes);
    }
    // The id the caller filed the envelope under must be the one in its bytes; otherwise an event
    // could be stored or acknowledged under another event's name.
    if (envelope.eventID.rawValue() != eventID.rawValue())
        throw Error(Kind::eventIDMismatch);

    // The lengths of the text fields are checked before anything is decoded, so the size of the
    // decoding work is bounded. Without allowLegacy only the current version passes, even if the
    // key set and the shape hold.
    const bool shapeHolds =
        envelope.hasSupportedVersionShape() &&
        (allowLegacy || envelope.version == AssistantCiphertextEnvelope::currentVersion) &&
        envelope.keyEpoch != 0 && envelope.nonce.size() == qsizetype(AssistantFormat::nonceTextBytes) &&
        envelope.ciphertext.size() <= qsizetype(AssistantFormat::eventMaximumCiphertextTextBytes) &&
        envelope.tag.size() == qsizetype(AssistantFormat::tagTextBytes) &&
        assistantIsLowerHex(envelope.ciphertextHash, AssistantFormat::sha256HexBytes);
    if (!shapeHolds)
        throw Error(Kind::invalidEnvelopeBytes);
    // The decoded sizes are checked as well as the text sizes, because text of a permitted length
    // may still not decode or may decode to the wrong number of bytes.
    const auto nonce = AssistantBase64URL::decode(envelope.nonce);
    const auto ciphertext = AssistantBase64URL::decode(envelope.ciphertext);
    const auto tag = AssistantBase64URL::decode(envelope.tag);
    if (!nonce || nonce->size() != qsizetype(AssistantFormat::nonceBytes) || !ciphertext ||
        ciphertext->size() > qsizetype(AssistantFormat::eventMaximumPlaintextBytes) || !tag ||
        tag->size() != qsizetype(AssistantFormat::tagBytes))
        throw Error(Kind::invalidEnvelopeBytes);
    // The hash covers the raw nonce, ciphertext and tag, joined in that order. It uses no key, so
    // it finds damaged bytes but does not prove who sealed them; that takes decryption with the
    // account's keys.
    const QByteArray digest = AssistantCrypto::sha256Hex(QByteArray(*nonce + *ciphertext + *tag)).toLatin1();
    if (!assistantConstantTimeEqual(digest, envelope.ciphertextHash.toLatin1()))
        throw Error(Kind::invalidEnvelopeBytes);
    return envelope;
}

// The entries of what a load read, in its order.
template <typename Loaded> auto entriesOf(const QList<Loaded> &loaded)
{
    QList<std::decay_t<decltype(loaded.front().entry)>> entries;
    entries.reserve(loaded.size());
    for (const Loaded &item : loaded)
        entries.append(item.entry);
    return entries;
}

} // namespace

// Both locks, in the order mutex then flock, released in reverse; the listing and the orphan clean-up run
// under them.
class AssistantEncryptedOutbox::ExclusiveAccess {
public:
    // The mutex is taken in the initialiser list, before the lock file is opened, and the member
    // is destroyed after the destructor body has dropped the file lock. If this constructor
    // throws, the destructor does not run and only the mutex is released by itself, so each
    // failure path below has to close the lock descriptor.
    explicit ExclusiveAccess(AssistantEncryptedOutbox &outbox)
        : m_outbox(outbox)
        , m_guard(outbox.m_operationLock)
    {
        const AssistantOutboxSystemCalls &calls = *outbox.m_calls;
        const QByteArray name = lockFileName();
        m_lock = retryingInterrupted([&] {
            return calls.openat(outbox.m_directoryDescriptor, name.constData(),
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        });
        if (m_lock < 0)
            throw Error(Kind::unsafeStorage);
        struct stat status {};
        if (retryingInterrupted([&] { return calls.fstat(m_lock, &status); }) != 0 ||
            !S_ISREG(status.st_mode) ||
            retryingInterrupted([&] { return calls.fchmod(m_lock, 0600); }) != 0) {
            closeDescriptor(m_lock);
            throw Error(Kind::unsafeStorage);
        }
        // Waits until the other holder lets go. flock belongs to the open file description, and
        // each access opens the file anew, so two outbox objects on the same folder exclude each
        // other even within one process.
        if (retryingInterrupted([&] { return calls.flock(m_lock, LOCK_EX); }) != 0) {
            closeDescriptor(m_lock);
            throw Error(Kind::storageFailure);
        }
        // The index is brought up to date before the operation sees it, and while the lock is
        // held, so it stays correct until release.
        try {
            outbox.synchroniseIndex(m_lock);
        } catch (...) {
            release();
            throw;
        }
    }
    ~ExclusiveAccess() { release(); }
    ExclusiveAccess(const ExclusiveAccess &) = delete;
    ExclusiveAccess &operator=(const ExclusiveAccess &) = delete;

private:
    // m_heldLock is cleared first, so announceChange refuses to run outside a held lock. Setting
    // m_lock to -1 at the end makes a second call harmless.
    void release()
    {
        m_outbox.m_heldLock = -1;
        if (m_lock < 0)
            return;
        m_outbox.m_calls->flock(m_lock, LOCK_UN);
        closeDescriptor(m_lock);
        m_lock = -1;
    }

    AssistantEncryptedOutbox &m_outbox;
    std::lock_guard<std::mutex> m_guard;
    int m_lock = -1;
};

// This form keeps the quotas apart: each event version and the segments have the full limits for
// themselves.
AssistantEncryptedOutbox::AssistantEncryptedOutbox(const QUrl &directoryURL, qsizetype maximumEntryCount,
                                                   qsizetype maximumEntryBytes, qsizetype maximumTotalBytes)
    : AssistantEncryptedOutbox(directoryURL, maximumEntryCount, maximumEntryBytes, maximumTotalBytes, true)
{
}

AssistantEncryptedOutbox::AssistantEncryptedOutbox(
    const QUrl &directoryURL, qsizetype maximumEntryCount, qsizetype maximumEntryBytes,
    qsizetype maximumTotalBytes, bool separateLegacyQuota,
    std::shared_ptr<const AssistantOutboxSystemCalls> systemCalls)
    : m_maximumEntryCount(maximumEntryCount)
    , m_maximumEntryBytes(maximumEntryBytes)
    , m_maximumTotalBytes(maximumTotalBytes)
    , m_separateLegacyQuota(separateLegacyQuota)
    , m_calls(std::move(systemCalls))
{
    // The total must have room for at least one entry of the largest size, or an entry could pass
    // its own limit and never fit.
    if (!directoryURL.isLocalFile() || directoryURL.toLocalFile().isEmpty() || maximumEntryCount < 1 ||
        maximumEntryBytes < 1 || maximumTotalBytes < 1 || maximumTotalBytes < maximumEntryBytes || !m_calls)
        throw Error(Kind::invalidDirectory);
    // A relative path is taken from the root folder and not from the working directory, so the
    // result does not depend on where the process was started.
    const QString path = QDir::cleanPath(QDir(QDir::rootPath()).absoluteFilePath(directoryURL.toLocalFile()));
    m_directoryURL = QUrl::fromLocalFile(path);
    createPrivateDirectoryIfNeeded(path);

    const QByteArray native = QFile::encodeName(path);
    // This descriptor is the base of the later file calls, so they keep working on the same folder
    // even if its path is renamed. ELOOP means that a link was found in the folder's place.
    m_directoryDescriptor = retryingInterrupted([&] { return ::open(native.constData(), directoryFlags); });
    if (m_directoryDescriptor < 0)
        throw Error(errno == ELOOP ? Kind::unsafeStorage : Kind::invalidDirectory);
    struct stat status {};
    // A constructor that throws here never becomes an object whose destructor runs, so the
    // descriptor is closed by hand.
    if (m_calls->fstat(m_directoryDescriptor, &status) != 0 || !S_ISDIR(status.st_mode) ||
        m_calls->fchmod(m_directoryDescriptor, 0700) != 0) {
        closeDescriptor(m_directoryDescriptor);
        throw Error(Kind::unsafeStorage);
    }
}

AssistantEncryptedOutbox::~AssistantEncryptedOutbox()
{
    closeDescriptor(m_directoryDescriptor);
}

// The smaller of the configured entry limit and the format's maximum applies to a blob. The record
// around it is larger and gets recordHeaderAllowance on top when it is read back.
qsizetype AssistantEncryptedOutbox::segmentEnvelopeLimit() const
{
    return qMin<qsizetype>(m_maximumEntryBytes, AssistantFormat::segmentMaximumBlobBytes);
}

// --- Queue operations -------------------------------------------------------------------------------

bool AssistantEncryptedOutbox::insert(const QByteArray &envelopeBytes, const AssistantOpaqueID &eventID,
                                      bool allowLegacy)
{
    if (envelopeBytes.isEmpty())
        throw Error(Kind::invalidEnvelopeBytes);
    if (envelopeBytes.size() > m_maximumEntryBytes)
        throw Error(Kind::entryTooLarge);
    // Parsing and hashing happen before the locks are taken, so an invalid envelope never holds up
    // another instance.
    const AssistantCiphertextEnvelope envelope = validateEnvelope(envelopeBytes, eventID, allowLegacy);
    const quint32 version = envelope.version;

    ExclusiveAccess access(*this);
    const QByteArray name = AssistantOutboxFileNames::eventFileName(eventID);
    // The first envelope stored under an id stays. The same bytes again are reported as already
    // there, and different bytes are a conflict; nothing is overwritten. Checking before the quota
    // lets a repeated insert succeed in a full folder.
    if (const std::optional<LoadedEvent> stored = loadEvent(name)) {
        if (stored->entry.envelopeBytes == envelopeBytes)
            return false;
        throw Error(Kind::conflictingEvent);
    }
    // With separate quotas only events of this envelope's version are counted. With the shared
    // quota all events and all segments are.
    const Tally counted =
        tally(true, m_separateLegacyQuota ? std::optional(version) : std::nullopt, !m_separateLegacyQuota);
    // Both limits are inclusive: with a maximum of 100 entries the hundredth is accepted, as 99 +
    // 1 is not above 100, and the next one is refused.
    if (counted.count + 1 > m_maximumEntryCount || counted.bytes + envelopeBytes.size() > m_maximumTotalBytes)
        throw Error(Kind::capacityExceeded);
    // The index entry is prepared now, but its inode is filled in only when the file has been
    // written. The entry is marked as read because its content is already known.
    IndexedFile entry;
    entry.read = true;
    entry.version = version;
    entry.bytes = envelopeBytes.size();
    entry.threadID = envelope.threadID.rawValue();
    return writeAtomically(envelopeBytes, name, Kind::conflictingEvent, m_maximumEntryBytes,
                           std::move(entry));
}

bool AssistantEncryptedOutbox::insertSegment(const QByteArray &envelopeBytes,
                                             const AssistantTranscriptSegmentContext &context,
                                             const AssistantKeyID &keyID)
{
    // The blob is measured against this limit, while the quota below counts the whole encoded
    // record, which is what takes up space in the folder.
    const qsizetype limit = segmentEnvelopeLimit();
    if (envelopeBytes.size() > limit)
        throw Error(Kind::entryTooLarge);
    AssistantSegmentRecord::validateSegmentEnvelope(envelopeBytes, keyID, limit);
    const AssistantEncryptedSegmentOutboxEntry entry{context, keyID, envelopeBytes};
    const QByteArray record = AssistantSegmentRecord::encode(entry);
    const QByteArray name = AssistantOutboxFileNames::segmentFileName(context);

    ExclusiveAccess access(*this);
    // Equality covers the context, the key id and the blob. The same segment identity sealed again
    // into different bytes is therefore a conflict and not a duplicate.
    if (const std::optional<LoadedSegment> stored = loadSegment(name)) {
        if (stored->entry == entry)
            return false;
        throw Error(Kind::conflictingSegment);
    }
    // With separate quotas the segments are counted on their own; otherwise the events take up
    // part of the same allowance.
    const Tally counted = tally(!m_separateLegacyQuota, std::nullopt, true);
    if (counted.count + 1 > m_maximumEntryCount || counted.bytes + record.size() > m_maximumTotalBytes)
        throw Error(Kind::capacityExceeded);
    return writeAtomically(record, name, Kind::conflictingSegment, limit + recordHeaderAllowance,
                           segmentEntry(context, record.size()));
}

// The temporary files of one batch: closed, and removed unless linked and removed already, on every way out.
class AssistantEncryptedOutbox::TemporaryFiles {
public:
    // The descriptor stays open after writing because the batch still needs it for the sync and
    // for the inode. The owning TemporaryFiles closes it.
    struct File {
        QByteArray temporary;
        int descriptor = -1;
        bool removed = false;
    };
    explicit TemporaryFiles(AssistantEncryptedOutbox &outbox)
        : m_outbox(outbox)
    {
    }
    ~TemporaryFiles()
    {
        for (File &file : files) {
            closeDescriptor(file.descriptor);
            // A name left behind is removed by the next operation, which lists the folder for it.
            if (!file.removed && m_outbox.m_calls->unlinkat(m_outbox.m_directoryDescriptor,
                                                            file.temporary.constData(), 0) != 0)
                m_outbox.m_indexed = false;
        }
    }
    TemporaryFiles(const TemporaryFiles &) = delete;
    TemporaryFiles &operator=(const TemporaryFiles &) = delete;

    QList<File> files;

private:
    AssistantEncryptedOutbox &m_outbox;
};

QList<bool>
AssistantEncryptedOutbox::insertSegments(const QList<AssistantEncryptedSegmentOutboxEntry> &entries)
{
    // The batch runs in steps: validate and encode without the locks, sort out duplicates and
    // check the quota, write and sync the temporary files, then link them. Errors in the first
    // steps leave no file of the batch behind; a failure while linking can leave the segments
    // linked before it in place.
    const qsizetype limit = segmentEnvelopeLimit();
    struct Prepared {
        QByteArray record;
        QByteArray name;
        qsizetype index = 0;
    };
    QList<Prepared> prepared;
    prepared.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const AssistantEncryptedSegmentOutboxEntry &entry = entries[i];
        if (entry.envelopeBytes.size() > limit)
            throw Error(Kind::entryTooLarge);
        AssistantSegmentRecord::validateSegmentEnvelope(entry.envelopeBytes, entry.keyID, limit);
        prepared.append({AssistantSegmentRecord::encode(entry),
                         AssistantOutboxFileNames::segmentFileName(entry.context), i});
    }
    // The flags follow the input by position and start as false, so a segment skipped as a
    // duplicate needs no further handling.
    QList<bool> created(entries.size(), false);
    if (entries.isEmpty())
        return created;

    ExclusiveAccess access(*this);
    // Maps a file name to the position of its first use in this batch. If a new segment A is
    // passed twice, the first is written and the second skipped, giving true and false; a
    // different segment with the same name is a conflict.
    QHash<QByteArray, qsizetype> firstInBatch;
    QList<const Prepared *> toWrite;
    qsizetype newBytes = 0;
    for (const Prepared &item : prepared) {
        const AssistantEncryptedSegmentOutboxEntry &entry = entries[item.index];
        if (const auto earlier = firstInBatch.constFind(item.name); earlier != firstInBatch.cend()) {
            if (entries[*earlier] == entry)
                continue;
            throw Error(Kind::conflictingSegment);
        }
        firstInBatch.insert(item.name, item.index);
        if (const std::optional<LoadedSegment> stored = loadSegment(item.name)) {
            if (stored->entry == entry)
                continue;
            throw Error(Kind::conflictingSegment);
        }
        // The pointer stays valid because the prepared list is not changed after this loop starts.
        toWrite.append(&item);
        newBytes += item.record.size();
    }
    if (toWrite.isEmpty())
        return created;
    // The quota is checked for all new records at once, so the batch is refused as a whole instead
    // of being stored up to the limit.
    const Tally counted = tally(!m_separateLegacyQuota, std::nullopt, true);
    if (counted.count + toWrite.size() > m_maximumEntryCount ||
        counted.bytes + newBytes > m_maximumTotalBytes)
        throw Error(Kind::capacityExceeded);

    const AssistantOutboxSystemCalls &calls = *m_calls;
    const int folder = m_directoryDescriptor;
    TemporaryFiles temporaries(*this);
    temporaries.files.reserve(toWrite.size());
    // If one write fails it removes its own file, and the destructor of the list removes those
    // written before it.
    for (const Prepared *item : toWrite) {
        const QByteArray temporary = AssistantOutboxFileNames::newTemporaryFileName();
        temporaries.files.append({temporary, writeTemporary(item->record, temporary), false});
    }
    // Every file whole on the disk before any of them has its final name: a crash leaves whole records or
    // temporary names, which the next operation removes.
    for (const TemporaryFiles::File &file : temporaries.files) {
        if (retryingInterrupted([&] { return calls.fdatasync(file.descriptor); }) != 0)
            throw Error(Kind::storageFailure);
    }

    // A failure stops the loop but is thrown only after the folder sync, so that segments linked
    // before it are made durable and not left to chance.
    std::optional<Kind> failure;
    bool linkedAny = false;
    // One raise of the counter covers all links of the batch, because other instances cannot look
    // at the folder until the lock is released.
    announceChange();
    for (qsizetype i = 0; i < toWrite.size() && !failure; ++i) {
        const Prepared &item = *toWrite[i];
        TemporaryFiles::File &file = temporaries.files[i];
        if (retryingInterrupted([&] {
                return calls.linkat(folder, file.temporary.constData(), folder, item.name.constData(), 0);
            }) != 0) {
            // Another instance stored the same identity since the check above.
            if (errno != EEXIST) {
                failure = Kind::storageFailure;
                continue;
            }
            // Equal bytes under the name count as already stored: the flag stays false and the
            // loop goes on. Different bytes are a conflict, and a name that cannot be found any
            // more is a storage failure.
            const std::optional<QByteArray> existing = readFile(item.name, limit + recordHeaderAllowance);
            if (!existing)
                failure = Kind::storageFailure;
            else if (*existing != item.record)
                failure = Kind::conflictingSegment;
            continue;
        }
        linkedAny = true;
        created[item.index] = true;
        // A hard link shares the inode of the temporary file, so the open descriptor gives the
        // inode that the next listing will show for the final name. A matching inode spares the
        // file from being read again.
        IndexedFile indexed = segmentEntry(entries[item.index].context, item.record.size());
        indexed.inode = inodeOf(file.descriptor);
        m_index.set(item.name, std::move(indexed));
        if (retryingInterrupted([&] { return calls.unlinkat(folder, file.temporary.constData(), 0); }) == 0)
            file.removed = true;
    }
    // The one durable point of the batch: the caller records nothing as stored before it.
    if (linkedAny && retryingInterrupted([&] { return calls.fsync(folder); }) != 0)
        throw Error(Kind::storageFailure);
    if (failure)
        throw Error(*failure);
    return created;
}

QList<AssistantEncryptedOutboxEntry> AssistantEncryptedOutbox::pendingEntries()
{
    ExclusiveAccess access(*this);
    const QList<LoadedEvent> events = loadEntries();
    // Loading checked the events alone. In shared mode the segments count too, so the combined
    // total has to be checked separately.
    if (!m_separateLegacyQuota)
        checkSharedQuota();
    return entriesOf(events);
}

QList<AssistantEncryptedOutboxEntry>
AssistantEncryptedOutbox::pendingEntries(const AssistantOpaqueID &threadID)
{
    ExclusiveAccess access(*this);
    // Only this conversation's envelopes are loaded again, but files not read yet must be read
    // first to learn which conversation they belong to.
    const QList<LoadedEvent> events = loadEntries(threadID.rawValue());
    if (!m_separateLegacyQuota)
        checkSharedQuota();
    return entriesOf(events);
}

QList<AssistantEncryptedSegmentOutboxEntry> AssistantEncryptedOutbox::pendingSegments()
{
    ExclusiveAccess access(*this);
    const QList<LoadedSegment> segments = loadSegmentEntries();
    if (!m_separateLegacyQuota)
        checkSharedQuota();
    return entriesOf(segments);
}

QList<AssistantEncryptedSegmentOutboxEntry>
AssistantEncryptedOutbox::pendingSegments(const QString &threadID, const std::optional<QString> &segmentID)
{
    ExclusiveAccess access(*this);
    const QList<LoadedSegment> segments = loadSegmentEntries(threadID, segmentID);
    if (!m_separateLegacyQuota)
        checkSharedQuota();
    return entriesOf(segments);
}

AssistantEncryptedOutbox::IndexedSegments AssistantEncryptedOutbox::indexedSegments(const QString &threadID,
                                                                                    IndexCursor since)
{
    ExclusiveAccess access(*this);
    // A segment's thread, id and revision are known only from its content, so new files are read
    // once before the index can answer.
    readUnknownFiles();
    if (!m_separateLegacyQuota)
        checkSharedQuota();
    return indexedSince(threadID, since);
}

QHash<QString, AssistantEncryptedOutbox::IndexedSegments>
AssistantEncryptedOutbox::indexedSegments(const QHash<QString, IndexCursor> &since)
{
    ExclusiveAccess access(*this);
    readUnknownFiles();
    if (!m_separateLegacyQuota)
        checkSharedQuota();
    QHash<QString, IndexedSegments> result;
    // A thread that the caller did not name gets a default cursor from value(), as does a caller
    // asking for the first time.
    for (const QString &threadID : m_index.threadIDs())
        result.insert(threadID, indexedSince(threadID, since.value(threadID)));
    // Adds the threads that the caller named but the index no longer lists, so their answer is
    // present instead of having to be inferred from a gap.
    for (auto known = since.cbegin(); known != since.cend(); ++known) {
        if (!result.contains(known.key()))
            result.insert(known.key(), indexedSince(known.key(), *known));
    }
    return result;
}

AssistantEncryptedOutbox::IndexedSegments AssistantEncryptedOutbox::indexedSince(const QString &threadID,
                                                                                 IndexCursor since) const
{
    // The cursor returned as next is the one to pass in the following call. When everything is
    // set, the segments listed are the full set and replace what the caller held.
    const AssistantOutboxIndex::SegmentsSince changed = m_index.segmentsSince(threadID, since);
    IndexedSegments result{{}, changed.everything, changed.next};
    result.segments.reserve(changed.names.size());
    for (const QByteArray &name : changed.names) {
        // The lookup needs no null check: the names were just taken from the same index, and the
        // caller holds the lock.
        const IndexedFile &entry = *m_index.find(name);
        result.segments.append({name, entry.inode, entry.segmentID, entry.revision});
    }
    return result;
}

std::optional<AssistantEncryptedSegmentOutboxEntry>
AssistantEncryptedOutbox::storedSegment(const QByteArray &fileName)
{
    // The name comes from the caller, so it has to have the form of a segment file name before it
    // is used to open anything.
    if (!AssistantOutboxFileNames::segmentIdentityDigestFrom(fileName))
        throw Error(Kind::unsafeStorage);
    ExclusiveAccess access(*this);
    std::optional<LoadedSegment> segment = loadSegment(fileName);
    if (!segment)
        return std::nullopt;
    // The content was just read and checked, so the index entry is refreshed from it.
    remember(fileName, *segment);
    return std::move(segment->entry);
}

// Removes a queued event once it has been dealt with. False means that it was not there, so
// acknowledging twice does no harm.
bool AssistantEncryptedOutbox::acknowledge(const AssistantOpaqueID &eventID)
{
    ExclusiveAccess access(*this);
    const QByteArray name = AssistantOutboxFileNames::eventFileName(eventID);
    const std::optional<QByteArray> bytes = readFile(name, m_maximumEntryBytes);
    if (!bytes)
        return false;
    // Legacy envelopes are not accepted here: acknowledging one throws and its file stays in
    // place.
    validateEnvelope(*bytes, eventID, false);
    remove(name);
    return true;
}

bool AssistantEncryptedOutbox::acknowledgeSegment(const AssistantTranscriptSegmentContext &context,
                                                  const AssistantKeyID &keyID)
{
    ExclusiveAccess access(*this);
    const qsizetype limit = segmentEnvelopeLimit();
    const QByteArray name = AssistantOutboxFileNames::segmentFileName(context);
    const std::optional<QByteArray> record = readFile(name, limit + recordHeaderAllowance);
    if (!record)
        return false;
    const AssistantEncryptedSegmentOutboxEntry stored = AssistantSegmentRecord::decode(*record, limit);
    // The name is derived from the context alone, so a file found there may have been sealed with
    // another key. It is kept, and the conflict reported, unless both context and key id match.
    if (stored.context != context || stored.keyID != keyID)
        throw Error(Kind::conflictingSegment);
    remove(name);
    return true;
}

// --- Loads ------------------------------------------------------------------------------------------

std::optional<AssistantEncryptedOutbox::LoadedEvent>
AssistantEncryptedOutbox::loadEvent(const QByteArray &name)
{
    // The name must be an event file name, since the result is dereferenced without a check.
    // Callers build it from an event id or take it from the index's event names.
    const AssistantOpaqueID nameID = *AssistantOutboxFileNames::eventIDFrom(name);
    const std::optional<QByteArray> content = readFile(name, m_maximumEntryBytes);
    if (!content)
        return std::nullopt;
    AssistantCiphertextEnvelope envelope;
    try {
        envelope = AssistantCiphertextEnvelope::fromBytes(*content);
    } catch (const std::exception &) {
        throw Error(Kind::unsafeStorage);
    }
    // The name and the content must agree on the id, so a valid envelope that was copied or
    // renamed to another event's file is refused.
    if (envelope.eventID.rawValue() != nameID.rawValue())
        throw Error(Kind::unsafeStorage);
    // Legacy envelopes pass on reading whatever the quota mode, as files already in the folder may
    // have either shape.
    validateEnvelope(*content, nameID, true);
    return LoadedEvent{{envelope.eventID, *content}, envelope.version, envelope.threadID.rawValue()};
}

std::optional<AssistantEncryptedOutbox::LoadedSegment>
AssistantEncryptedOutbox::loadSegment(const QByteArray &name)
{
    // The file may exceed the blob limit by the record's header; decode is then given the plain
    // blob limit.
    const qsizetype limit = segmentEnvelopeLimit();
    const std::optional<QByteArray> record = readFile(name, limit + recordHeaderAllowance);
    if (!record)
        return std::nullopt;
    AssistantEncryptedSegmentOutboxEntry entry = AssistantSegmentRecord::decode(*record, limit);
    // The name is computed again from the decoded context. A record lying under another segment's
    // name is refused instead of being returned as that segment.
    if (AssistantOutboxFileNames::segmentFileName(entry.context) != name)
        throw Error(Kind::unsafeStorage);
    return LoadedSegment{std::move(entry), record->size()};
}

// Fills in what the record itself tells. The inode is not part of it and is set by whoever wrote
// or looked up the file.
AssistantEncryptedOutbox::IndexedFile
AssistantEncryptedOutbox::segmentEntry(const AssistantTranscriptSegmentContext &context,
                                       qsizetype recordBytes)
{
    IndexedFile entry;
    entry.segment = true;
    entry.read = true;
    entry.bytes = recordBytes;
    entry.threadID = context.threadID();
    entry.segmentID = context.segmentID();
    entry.revision = context.revision();
    return entry;
}

quint64 AssistantEncryptedOutbox::inodeOf(int file) const
{
    struct stat status {};
    if (retryingInterrupted([&] { return m_calls->fstat(file, &status); }) != 0)
        throw Error(Kind::storageFailure);
    return quint64(status.st_ino);
}

// A file read under a name the index lists keeps the inode of the listing: only a listing changes it.
void AssistantEncryptedOutbox::remember(const QByteArray &name, const LoadedEvent &event)
{
    const IndexedFile *listed = m_index.find(name);
    IndexedFile entry;
    // A name not in the index gets inode 0. The next listing then finds a different inode and has
    // the file read afresh.
    entry.inode = listed ? listed->inode : 0;
    entry.read = true;
    entry.version = event.version;
    entry.bytes = event.entry.envelopeBytes.size();
    entry.threadID = event.threadID;
    m_index.set(name, std::move(entry));
}

void AssistantEncryptedOutbox::remember(const QByteArray &name, const LoadedSegment &segment)
{
    const IndexedFile *listed = m_index.find(name);
    IndexedFile entry = segmentEntry(segment.entry.context, segment.recordBytes);
    entry.inode = listed ? listed->inode : 0;
    m_index.set(name, std::move(entry));
}

// The reference points into the index and must not be kept across a later change of it.
const AssistantEncryptedOutbox::IndexedFile &AssistantEncryptedOutbox::known(const QByteArray &name)
{
    const IndexedFile *found = m_index.find(name);
    if (found && found->read)
        return *found;
    // The listing marked each file as event or segment from its name, which decides the loader. A
    // listed file that has vanished means the folder was changed without the lock, and is reported
    // as unsafeStorage.
    if (found && found->segment) {
        const std::optional<LoadedSegment> segment = loadSegment(name);
        if (!segment)
            throw Error(Kind::unsafeStorage);
        remember(name, *segment);
    } else {
        const std::optional<LoadedEvent> event = loadEvent(name);
        if (!event)
            throw Error(Kind::unsafeStorage);
        remember(name, *event);
    }
    return *m_index.find(name);
}

// After the first complete read this returns at once, and after a change by another instance it
// reads only files that are new or have a new inode.
void AssistantEncryptedOutbox::readUnknownFiles()
{
    if (m_index.everyFileRead())
        return;
    for (const QByteArray &name : m_index.unreadNames())
        known(name);
}

QList<AssistantEncryptedOutbox::LoadedEvent>
AssistantEncryptedOutbox::loadEntries(const std::optional<QString> &threadID)
{
    QList<QByteArray> names;
    if (threadID) {
        readUnknownFiles(); // which conversation a file holds is known once it was read
        names = m_index.eventNames(*threadID);
    } else {
        // Not a walk of every name: a store of segments asked for its events holds few or none.
        names = QList<QByteArray>(m_index.eventFileNames().cbegin(), m_index.eventFileNames().cend());
    }
    // Names are the ids and a suffix, so name order is id order.
    std::sort(names.begin(), names.end());
    QList<LoadedEvent> events;
    // Used when the quotas are separate. With a limit of 100, 100 events of version 1 and 100 of
    // version 2 both load; in shared mode the 101st event of either version fails.
    QHash<quint32, std::pair<qsizetype, qsizetype>> perVersion; // count and bytes
    qsizetype count = 0;
    qsizetype bytes = 0;
    for (const QByteArray &name : names) {
        std::optional<LoadedEvent> event = loadEvent(name);
        if (!event)
            throw Error(Kind::unsafeStorage);
        remember(name, *event);
        const qsizetype size = event->entry.envelopeBytes.size();
        // The first use of a version creates a pair of zeros in the hash, so no separate
        // initialisation is needed.
        auto &[versionCount, versionBytes] = perVersion[event->version];
        ++versionCount;
        versionBytes += size;
        ++count;
        bytes += size;
        // Checked after each file, so loading stops at the first one over the limit and does not
        // pull an oversized folder into memory.
        const bool over = m_separateLegacyQuota
                              ? versionCount > m_maximumEntryCount || versionBytes > m_maximumTotalBytes
                              : count > m_maximumEntryCount || bytes > m_maximumTotalBytes;
        if (over)
            throw Error(Kind::capacityExceeded);
        events.append(std::move(*event));
    }
    return events;
}

QList<AssistantEncryptedOutbox::LoadedSegment>
AssistantEncryptedOutbox::loadSegmentEntries(const std::optional<QString> &threadID,
                                             const std::optional<QString> &segmentID)
{
    QList<QByteArray> names;
    if (threadID) {
        readUnknownFiles();
        names = m_index.segmentNames(*threadID, segmentID);
    } else {
        for (auto file = m_index.files().cbegin(); file != m_index.files().cend(); ++file) {
            if (file->segment)
                names.append(file.key());
        }
    }
    // This only fixes the order in which files are read; the order callers get is set by the sort
    // below.
    std::sort(names.begin(), names.end());
    QList<LoadedSegment> segments;
    qsizetype bytes = 0;
    for (const QByteArray &name : names) {
        std::optional<LoadedSegment> segment = loadSegment(name);
        if (!segment)
            throw Error(Kind::unsafeStorage);
        remember(name, *segment);
        bytes += segment->recordBytes;
        segments.append(std::move(*segment));
    }
    // Counts the segments loaded here and nothing else. In shared mode the callers check the sum
    // with the events afterwards.
    if (segments.size() > m_maximumEntryCount || bytes > m_maximumTotalBytes)
        throw Error(Kind::capacityExceeded);
    // Orders by thread id, then segment id, then revision. Revisions are compared as numbers, so 9
    // comes before 10, which text order would reverse.
    std::sort(segments.begin(), segments.end(), [](const LoadedSegment &a, const LoadedSegment &b) {
        const AssistantTranscriptSegmentContext &x = a.entry.context;
        const AssistantTranscriptSegmentContext &y = b.entry.context;
        // Ids are ASCII: QString's order is their byte order.
        if (x.threadID() != y.threadID())
            return x.threadID() < y.threadID();
        if (x.segmentID() != y.segmentID())
            return x.segmentID() < y.segmentID();
        return x.revision() < y.revision();
    });
    return segments;
}

// The sums come from the index, so no file is opened again. The index must know every file's size
// first, which is why unread files are read at the start.
AssistantEncryptedOutbox::Tally
AssistantEncryptedOutbox::tally(bool events, std::optional<quint32> eventVersion, bool segments)
{
    readUnknownFiles();
    Tally counted;
    if (events) {
        const Tally kind = eventVersion ? m_index.events(*eventVersion) : m_index.events();
        counted.count += kind.count;
        counted.bytes += kind.bytes;
    }
    if (segments) {
        counted.count += m_index.segments().count;
        counted.bytes += m_index.segments().bytes;
    }
    return counted;
}

void AssistantEncryptedOutbox::checkSharedQuota()
{
    // The comparison has no + 1, unlike the inserts: nothing is being added, and a folder filled
    // exactly to its limit is still readable.
    const Tally everything = tally(true, std::nullopt, true);
    if (everything.count > m_maximumEntryCount || everything.bytes > m_maximumTotalBytes)
        throw Error(Kind::capacityExceeded);
}

// --- Files ------------------------------------------------------------------------------------------

int AssistantEncryptedOutbox::writeTemporary(const QByteArray &bytes, const QByteArray &temporary)
{
    const AssistantOutboxSystemCalls &calls = *m_calls;
    const int folder = m_directoryDescriptor;
    // O_EXCL requires a new name, so an existing file or link under it is never opened and written
    // through.
    const int file = retryingInterrupted([&] {
        return calls.openat(folder, temporary.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    if (file < 0)
        throw Error(Kind::storageFailure);
    qsizetype written = 0;
    bool complete = true;
    // A write may take only part of the bytes: if 4,096 of 10,000 are taken, the next step
    // continues at offset 4,096 with 5,904 left. A result of 0 counts as failure, so the loop
    // cannot run forever.
    while (complete && written < bytes.size()) {
        const ssize_t step = retryingInterrupted(
            [&] { return calls.write(file, bytes.constData() + written, size_t(bytes.size() - written)); });
        if (step <= 0)
            complete = false;
        else
            written += step;
    }
    // The caller does not own the descriptor yet, so a failure here closes the file and removes
    // its name. On success both become the caller's responsibility.
    if (!complete || retryingInterrupted([&] { return calls.fchmod(file, 0600); }) != 0) {
        closeDescriptor(file);
        calls.unlinkat(folder, temporary.constData(), 0);
        throw Error(Kind::storageFailure);
    }
    return file;
}

bool AssistantEncryptedOutbox::writeAtomically(const QByteArray &bytes, const QByteArray &name,
                                               AssistantEncryptedOutboxError::Kind conflictError,
                                               qsizetype maximumExistingBytes, IndexedFile entry)
{
    const AssistantOutboxSystemCalls &calls = *m_calls;
    const int folder = m_directoryDescriptor;
    const QByteArray temporary = AssistantOutboxFileNames::newTemporaryFileName();
    const int file = writeTemporary(bytes, temporary);
    bool temporaryRemoved = false;
    // Holds references to the flags, so it sees a temporaryRemoved set later on. It covers every
    // way out from here, including the return for an identical file.
    struct Cleanup {
        const AssistantOutboxSystemCalls &calls;
        int folder;
        int file;
        const QByteArray &temporary;
        const bool &removed;
        bool &indexed;
        ~Cleanup()
        {
            closeDescriptor(file);
            // A name left behind is removed by the next operation, which lists the folder for it.
            if (!removed && calls.unlinkat(folder, temporary.constData(), 0) != 0)
                indexed = false;
        }
    } cleanup{calls, folder, file, temporary, temporaryRemoved, m_indexed};

    // The content must be on disk before the final name exists, or a crash could leave a stored
    // name with incomplete bytes.
    if (retryingInterrupted([&] { return calls.fsync(file); }) != 0)
        throw Error(Kind::storageFailure);
    entry.inode = inodeOf(file);

    announceChange();
    // A link is used instead of a rename because it fails with EEXIST when the name is taken,
    // where a rename would replace the stored file.
    if (retryingInterrupted(
            [&] { return calls.linkat(folder, temporary.constData(), folder, name.constData(), 0); }) != 0) {
        if (errno != EEXIST)
            throw Error(Kind::storageFailure);
        // An existing file with the same bytes means that the object is stored already, so the
        // result is false. Other bytes give the conflict error chosen by the caller.
        const std::optional<QByteArray> existing = readFile(name, maximumExistingBytes);
        if (!existing)
            throw Error(Kind::storageFailure);
        if (*existing == bytes)
            return false;
        throw Error(conflictError);
    }
    // The index changes only after the link succeeded, so it never lists a file that was not put
    // in place.
    m_index.set(name, std::move(entry));
    // The file is in place, complete and synced: from here on the write has happened. A temporary name
    // that cannot be removed now is an orphan for the next operation's clean-up, and a failed folder sync
    // leaves the link to the file system's own ordering; neither makes the caller store the object again.
    if (retryingInterrupted([&] { return calls.unlinkat(folder, temporary.constData(), 0); }) == 0)
        temporaryRemoved = true;
    if (retryingInterrupted([&] { return calls.fsync(folder); }) != 0)
        qCWarning(lcAssistantStore).noquote() << "[AssistantStore] folder sync failed:" << ::strerror(errno);
    return true;
}

std::optional<QByteArray> AssistantEncryptedOutbox::readFile(const QByteArray &name, qsizetype maximumBytes)
{
    // Only names in the two stored forms are opened, which keeps the lock file and temporary files
    // out of reach of the loaders.
    if (!AssistantOutboxFileNames::eventIDFrom(name) &&
        !AssistantOutboxFileNames::segmentIdentityDigestFrom(name))
        throw Error(Kind::unsafeStorage);
    const AssistantOutboxSystemCalls &calls = *m_calls;
    // Non-blocking open: a FIFO put under a stored name must be refused, not waited on.
    const int file = retryingInterrupted([&] {
        return calls.openat(m_directoryDescriptor, name.constData(),
                            O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
    });
    if (file < 0) {
        // An absent file is a normal answer and gives an empty result. Any other failure, such as
        // a symbolic link refused by O_NOFOLLOW, is reported as unsafeStorage.
        if (errno == ENOENT)
            return std::nullopt;
        throw Error(Kind::unsafeStorage);
    }
    struct Closer {
        int file;
        ~Closer() { closeDescriptor(file); }
    } closer{file};
    struct stat status {};
    // The checks use the open descriptor and not the name, so they apply to the very file that is
    // read afterwards.
    if (retryingInterrupted([&] { return calls.fstat(file, &status); }) != 0 || !S_ISREG(status.st_mode))
        throw Error(Kind::unsafeStorage);
    if (status.st_size > maximumBytes)
        throw Error(Kind::entryTooLarge);

    QByteArray content;
    content.reserve(qsizetype(status.st_size));
    char chunk[readChunkBytes];
    for (;;) {
        const ssize_t step = retryingInterrupted([&] { return calls.read(file, chunk, sizeof chunk); });
        if (step < 0)
            throw Error(Kind::storageFailure);
        if (step == 0)
            break;
        // The size is checked again while reading, because the file may have grown since its size
        // was taken.
        if (content.size() + step > maximumBytes)
            throw Error(Kind::entryTooLarge);
        content.append(chunk, step);
    }
    return content;
}

void AssistantEncryptedOutbox::synchroniseIndex(int lockDescriptor)
{
    // Kept so that announceChange can write the counter through the descriptor that holds the
    // lock.
    m_heldLock = lockDescriptor;
    // The lock file's first eight bytes count the changes of stored names; a lock file that never had one
    // written reads as generation 0.
    quint64 generation = 0;
    const ssize_t got =
        retryingInterrupted([&] { return ::pread(lockDescriptor, &generation, sizeof generation, 0); });
    if (got < 0)
        throw Error(Kind::storageFailure);
    // Fewer than eight bytes may have filled part of the variable, so it is set back to 0.
    if (got != ssize_t(sizeof generation))
        generation = 0;
    // If this instance last saw 7 and the file still says 7, no stored name has changed and the
    // listing is skipped. If it says 8, another instance has written or removed something.
    if (m_indexed && generation == m_generation)
        return;
    listStoredFilesAndRemoveOrphans();
    // The number is recorded only after the listing succeeded; a listing that throws leaves
    // m_indexed false, so the next operation tries again.
    m_generation = generation;
    m_indexed = true;
}

void AssistantEncryptedOutbox::announceChange()
{
    // Before the change itself: a writer that dies between the two leaves a generation that only makes
    // the others list the folder once more.
    const quint64 next = m_generation + 1;
    // Starting from 7, this instance writes 8 and remembers 8, so its own index stays valid while
    // others at 7 list again. m_generation matches the file at this point because synchroniseIndex
    // read it under the same lock.
    if (m_heldLock < 0 || retryingInterrupted([&] { return ::pwrite(m_heldLock, &next, sizeof next, 0); }) !=
                              ssize_t(sizeof next))
        throw Error(Kind::storageFailure);
    m_generation = next;
}

void AssistantEncryptedOutbox::listStoredFilesAndRemoveOrphans()
{
    // Should anything below fail, the next operation lists again.
    m_indexed = false;
    QHash<QByteArray, IndexedFile> index;
    // Opens the folder again instead of using the long-lived descriptor, because fdopendir takes
    // ownership and closedir closes it. A duplicate would also share its reading position with the
    // original.
    const int descriptor =
        retryingInterrupted([&] { return m_calls->openat(m_directoryDescriptor, ".", directoryFlags, 0); });
    if (descriptor < 0)
        throw Error(Kind::storageFailure);
    DIR *stream = ::fdopendir(descriptor);
    if (!stream) {
        closeDescriptor(descriptor);
        throw Error(Kind::storageFailure);
    }
    struct Closer {
        DIR *stream;
        ~Closer() { ::closedir(stream); }
    } closer{stream};
    QList<QByteArray> orphans;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        const dirent *entry = ::readdir(stream);
        if (!entry) {
            if (errno != 0)
                throw Error(Kind::storageFailure);
            break;
        }
        QByteArray name(entry->d_name, qsizetype(std::strlen(entry->d_name)));
        const quint64 inode = entry->d_ino;
        // A name seen before under the same inode holds the same file: it was judged and read then.
        const IndexedFile *known = m_index.find(name);
        // Relies on stored files never being rewritten in place: content is written under a
        // temporary name and linked afterwards. The entry is carried over, and the file does not
        // have to be read again.
        if (known && known->inode == inode) {
            index.insert(std::move(name), *known);
        } else if (known) {
            // Same name but another inode: the file was replaced. The kind still follows from the
            // name, while the content has to be read again.
            IndexedFile fresh;
            fresh.inode = inode;
            fresh.segment = known->segment;
            index.insert(std::move(name), fresh);
        } else if (AssistantOutboxFileNames::isTemporaryFileName(name)) {
            // Writers hold the lock while their temporary files exist, so one found here was left
            // behind by an operation that ended early. They are removed after the listing, not
            // while the folder is being read.
            orphans.append(std::move(name));
        } else if (const bool event = bool(AssistantOutboxFileNames::eventIDFrom(name));
                   event || AssistantOutboxFileNames::segmentIdentityDigestFrom(name)) {
            IndexedFile unread;
            unread.inode = inode;
            unread.segment = !event;
            index.insert(std::move(name), std::move(unread));
        }
    }
    // The new index replaces the old one whole, so files that have disappeared from the folder
    // drop out. Names of no known form, such as the lock file, were never added and are left
    // alone.
    m_index.replaceAll(std::move(index));

    bool removedAny = false;
    for (const QByteArray &name : orphans) {
        if (retryingInterrupted(
                [&] { return m_calls->unlinkat(m_directoryDescriptor, name.constData(), 0); }) == 0)
            removedAny = true;
        else if (errno != ENOENT)
            throw Error(Kind::storageFailure);
    }
    // Without this sync a removed temporary name could return after a crash. It is skipped when
    // nothing was removed.
    if (removedAny && retryingInterrupted([&] { return m_calls->fsync(m_directoryDescriptor); }) != 0)
        throw Error(Kind::storageFailure);
}

void AssistantEncryptedOutbox::remove(const QByteArray &name)
{
    // Raised before the file goes away, so other instances cannot go on using an index that still
    // lists it.
    announceChange();
    if (retryingInterrupted([&] { return m_calls->unlinkat(m_directoryDescriptor, name.constData(), 0); }) !=
        0)
        throw Error(Kind::storageFailure);
    // The index is updated only after the unlink succeeded. The folder sync that follows makes the
    // removal durable; if it fails the caller gets an error although the name is already gone, and
    // acknowledging again then returns false.
    m_index.erase(name);
    if (retryingInterrupted([&] { return m_calls->fsync(m_directoryDescriptor); }) != 0)
        throw Error(Kind::storageFailure);
}

} // namespace ZuzodozizOrir
