#pragma once

#include "ZuzodozizOrir/Assistant/AssistantEncryptedOutboxEntry.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedOutboxError.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedSegmentOutboxEntry.h"
#include "ZuzodozizOrir/Assistant/AssistantOutboxSystemCalls.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

namespace ZuzodozizOrir {

// Encrypted assistant objects as files in one private folder: one event file per event envelope and one
// segment record per transcript segment. It serves as the upload queue of an account and, in shared-quota
// mode, as the engine of the event store.
//
// The folder is the only state: every operation takes this instance's mutex, then an exclusive flock on
// the folder's ".outbox.lock", lists the folder and removes temporary files that a crash left behind. The
// reads of queued items read and check every file of the kind they return again. So several instances and
// processes may share a folder. The quota is only counted: from the files not seen listed under the same
// inode before (a stored file is never rewritten in place), so filling a folder stays linear. A file comes
// into being only whole: written under a temporary name, synced, hard-linked to its final name (never
// replacing one); a batch of segments is synced together before any of them is linked. Every file call is
// made relative to one descriptor of the folder opened at creation, never following a link, and no descriptor
// is inherited by a child process (it would keep the flock held).
//
// The flock waits without limit: never call an operation on the GUI thread (see
// AssistantArchiveRunner). Every failure throws AssistantEncryptedOutboxError. Nothing is logged but a
// failed folder sync after a file was already in place (no names, no bytes).
class AssistantEncryptedOutbox {
public:
    static constexpr qsizetype defaultMaximumEntryCount = 128;
    static constexpr qsizetype defaultMaximumEntryBytes = 5'242'880;
    static constexpr qsizetype defaultMaximumTotalBytes = 16'777'216;

    // The upload queue: each envelope version and the segments have a quota of their own.
    AssistantEncryptedOutbox(const QUrl &directoryURL, qsizetype maximumEntryCount,
                             qsizetype maximumEntryBytes, qsizetype maximumTotalBytes);
    // `separateLegacyQuota` false: events and segments share one quota (the event store). `systemCalls`
    // replaces the real calls in tests.
    AssistantEncryptedOutbox(
        const QUrl &directoryURL, qsizetype maximumEntryCount, qsizetype maximumEntryBytes,
        qsizetype maximumTotalBytes, bool separateLegacyQuota,
        std::shared_ptr<const AssistantOutboxSystemCalls> systemCalls = AssistantOutboxSystemCalls::real());
    ~AssistantEncryptedOutbox();
    AssistantEncryptedOutbox(const AssistantEncryptedOutbox &) = delete;
    AssistantEncryptedOutbox &operator=(const AssistantEncryptedOutbox &) = delete;

    const QUrl &directoryURL() const { return m_directoryURL; }

    // Queues an event envelope of version 2 (and of version 1 too when `allowLegacy`, for the event
    // store) under its own event id. True when the file was created, false when the identical envelope
    // was already there. The caller's bytes are checked before any lock is taken.
    bool insert(const QByteArray &envelopeBytes, const AssistantOpaqueID &eventID, bool allowLegacy = false);
    // Queues a segment blob; true when created, false when the identical record was already there.
    bool insertSegment(const QByteArray &envelopeBytes, const AssistantTranscriptSegmentContext &context,
                       const AssistantKeyID &keyID);
    // Queues several segment blobs under one hold of the lock and makes them durable together: every new
    // record is written under a temporary name, the data of all of them synced in one pass, each linked to
    // its final name, then the folder synced once; only then does it return. For each entry, true when
    // created, false when the identical record was already there (or earlier in `entries`). Checks as
    // insertSegment, for the whole batch before anything is written (the quota counts all the new records
    // at once). A failure before the links leaves nothing of the batch in place; a conflict or failure met
    // while linking stops there, after the records already linked were synced. One descriptor per new
    // record stays open until the batch is synced: callers keep batches to a few hundred.
    QList<bool> insertSegments(const QList<AssistantEncryptedSegmentOutboxEntry> &entries);
    // Ascending by event id.
    QList<AssistantEncryptedOutboxEntry> pendingEntries();
    // Ascending by thread id, segment id, revision.
    QList<AssistantEncryptedSegmentOutboxEntry> pendingSegments();
    // Removes a queued version-2 event; false when none is queued under that id. A queued version-1
    // envelope is refused (invalidEnvelopeBytes) and stays.
    bool acknowledge(const AssistantOpaqueID &eventID);
    // Removes a queued segment; false when none is queued for that identity, conflictingSegment (file
    // kept) when the stored account, previous hash or key id differ.
    bool acknowledgeSegment(const AssistantTranscriptSegmentContext &context, const AssistantKeyID &keyID);

private:
    struct LoadedEvent {
        AssistantEncryptedOutboxEntry entry;
        quint32 version = 0;
    };
    struct LoadedSegment {
        AssistantEncryptedSegmentOutboxEntry entry;
        qsizetype recordBytes = 0;
    };
    // One stored name of the current operation's listing.
    struct ListedFile {
        QByteArray name;
        quint64 inode = 0;
        bool segment = false;
    };
    // What counts against the quota of a file already read and checked.
    struct KnownFile {
        quint64 inode = 0;
        bool segment = false;
        quint32 version = 0; // events only
        qsizetype bytes = 0;
    };
    struct Tally {
        qsizetype count = 0;
        qsizetype bytes = 0;
    };
    class ExclusiveAccess;

    qsizetype segmentEnvelopeLimit() const;
    QList<LoadedEvent> loadEntries();
    QList<LoadedSegment> loadSegmentEntries();
    // One stored file read and checked; nothing when no file has that name.
    std::optional<LoadedEvent> loadEvent(const QByteArray &name);
    std::optional<LoadedSegment> loadSegment(const QByteArray &name);
    void remember(const ListedFile &file, quint32 version, qsizetype bytes);
    // The joint quota over both kinds; the kind a read does not return is counted with `tally`, from what
    // this instance already read of it.
    void checkSharedQuota(const Tally &everything) const;
    // The stored files that count against the quota of an insert: the events of `eventVersion` (all
    // events when it is nothing) when `events`, and the segments when `segments`.
    Tally tally(bool events, std::optional<quint32> eventVersion, bool segments);
    void listStoredFilesAndRemoveOrphans();

    class TemporaryFiles;
    // A new file under a fresh temporary name holding `bytes`, mode 0600, not yet synced; its descriptor.
    int writeTemporary(const QByteArray &bytes, const QByteArray &temporary);
    bool writeAtomically(const QByteArray &bytes, const QByteArray &name,
                         AssistantEncryptedOutboxError::Kind conflictError, qsizetype maximumExistingBytes);
    std::optional<QByteArray> readFile(const QByteArray &name, qsizetype maximumBytes);
    void remove(const QByteArray &name);

    QUrl m_directoryURL;
    int m_directoryDescriptor = -1;
    qsizetype m_maximumEntryCount;
    qsizetype m_maximumEntryBytes;
    qsizetype m_maximumTotalBytes;
    bool m_separateLegacyQuota;
    std::mutex m_operationLock;
    // Both guarded by m_operationLock; m_listed is valid only while an operation holds the folder's lock.
    QList<ListedFile> m_listed;
    QHash<QByteArray, KnownFile> m_known;
    std::shared_ptr<const AssistantOutboxSystemCalls> m_calls;
};

} // namespace ZuzodozizOrir
