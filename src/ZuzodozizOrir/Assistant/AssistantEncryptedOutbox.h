#pragma once

#include "ZuzodozizOrir/Assistant/AssistantEncryptedOutboxEntry.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedOutboxError.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedSegmentOutboxEntry.h"
#include "ZuzodozizOrir/Assistant/AssistantOutboxIndex.h"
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
// The folder is the only durable state: every operation takes this instance's mutex, then an exclusive
// flock on the folder's ".outbox.lock". An instance keeps an index of the folder's stored names (with what
// counts against the quota and which conversation each file belongs to), listed at its first operation,
// where temporary files that a crash left behind are removed, and listed again only when another instance
// or process changed the folder: every change of a stored name first counts up a generation number kept in
// the lock file, which each operation reads under the lock. So several cooperating instances and processes
// may share a folder, and an operation costs what it reads, not what the folder holds. The reads of queued
// items read and check every file they return again (a stored file is never rewritten in place). A file
// comes into being only whole: written under a temporary name, synced, hard-linked to its final name (never
// replacing one); a batch of segments is synced together before any of them is linked. Every file call is
// made relative to one descriptor of the folder opened at creation, never following a link, and no descriptor
// is inherited by a child process (it would keep the flock held). A file put into the folder by anything
// else than this engine is seen at the next instance's first operation.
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
    // The events of one conversation, ascending by event id: only their files are read.
    QList<AssistantEncryptedOutboxEntry> pendingEntries(const AssistantOpaqueID &threadID);
    // The segments of one conversation (of one segment id in it, when given), in the order of
    // pendingSegments(): only their files are read.
    QList<AssistantEncryptedSegmentOutboxEntry> pendingSegments(const QString &threadID,
                                                                const std::optional<QString> &segmentID = {});
    // What the index holds of one stored segment: its file (name and inode; a file is never rewritten in
    // place, so the two name its bytes) and its place in the conversation.
    struct IndexedSegment {
        QByteArray fileName;
        quint64 inode = 0;
        QString segmentID;
        quint64 revision = 0;
    };
    using IndexCursor = AssistantOutboxIndex::Cursor;
    struct IndexedSegments {
        QList<IndexedSegment> segments;
        // True when `segments` are all the conversation's stored segments, not only those since the cursor
        // (the first call, or a file of the conversation went or changed since).
        bool everything = false;
        IndexCursor next;
    };
    // The stored segments of one conversation that the index learnt since `since` (a cursor that an
    // earlier call returned; a default one asks for everything), in no particular order, without reading
    // any file the index has read before; the joint quota is checked as by the loads.
    IndexedSegments indexedSegments(const QString &threadID, IndexCursor since = {});
    // The same for every conversation at once, under one hold of the lock: each conversation the index
    // holds and each one `since` names (one whose files all went comes back with everything and nothing).
    QHash<QString, IndexedSegments> indexedSegments(const QHash<QString, IndexCursor> &since);
    // One stored segment read and checked as the loads do; nothing when no file has that name.
    std::optional<AssistantEncryptedSegmentOutboxEntry> storedSegment(const QByteArray &fileName);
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
        QString threadID;
    };
    struct LoadedSegment {
        AssistantEncryptedSegmentOutboxEntry entry;
        qsizetype recordBytes = 0;
    };
    using IndexedFile = AssistantOutboxIndex::File;
    using Tally = AssistantOutboxIndex::Tally;
    class ExclusiveAccess;

    qsizetype segmentEnvelopeLimit() const;
    // Under the lock, from the current index.
    IndexedSegments indexedSince(const QString &threadID, IndexCursor since) const;
    // The stored files of one kind (of one conversation and segment id, when given), read and checked, in
    // name order; a file that vanished is unsafe.
    QList<LoadedEvent> loadEntries(const std::optional<QString> &threadID = {});
    QList<LoadedSegment> loadSegmentEntries(const std::optional<QString> &threadID = {},
                                            const std::optional<QString> &segmentID = {});
    // One stored file read and checked; nothing when no file has that name.
    std::optional<LoadedEvent> loadEvent(const QByteArray &name);
    std::optional<LoadedSegment> loadSegment(const QByteArray &name);
    static IndexedFile segmentEntry(const AssistantTranscriptSegmentContext &context, qsizetype recordBytes);
    // The inode of an open file, for the index.
    quint64 inodeOf(int file) const;
    // The index entry of a file just read (its inode as the index has it).
    void remember(const QByteArray &name, const LoadedEvent &event);
    void remember(const QByteArray &name, const LoadedSegment &segment);
    // The index entry of `name` with what counts against the quota and whose it is, reading the file once.
    const IndexedFile &known(const QByteArray &name);
    // Every index entry not read yet read once (at an instance's first operation, after another writer's).
    void readUnknownFiles();
    // The stored files that count against the quota of an insert: the events of `eventVersion` (all
    // events when it is nothing) when `events`, and the segments when `segments`.
    Tally tally(bool events, std::optional<quint32> eventVersion, bool segments);
    // The joint quota over both kinds, from the index.
    void checkSharedQuota();
    // Under the lock: the index made current (listed again when another writer changed the folder).
    void synchroniseIndex(int lockDescriptor);
    void listStoredFilesAndRemoveOrphans();
    // Counts the generation up before a stored name is made or removed; throws when it cannot be written.
    void announceChange();

    class TemporaryFiles;
    // A new file under a fresh temporary name holding `bytes`, mode 0600, not yet synced; its descriptor.
    int writeTemporary(const QByteArray &bytes, const QByteArray &temporary);
    // On success the index holds `entry` under `name`.
    bool writeAtomically(const QByteArray &bytes, const QByteArray &name,
                         AssistantEncryptedOutboxError::Kind conflictError, qsizetype maximumExistingBytes,
                         IndexedFile entry);
    std::optional<QByteArray> readFile(const QByteArray &name, qsizetype maximumBytes);
    void remove(const QByteArray &name);

    QUrl m_directoryURL;
    int m_directoryDescriptor = -1;
    qsizetype m_maximumEntryCount;
    qsizetype m_maximumEntryBytes;
    qsizetype m_maximumTotalBytes;
    bool m_separateLegacyQuota;
    std::mutex m_operationLock;
    // Guarded by m_operationLock: the index as of the generation it was made at, and the lock file of the
    // operation that holds the folder's lock.
    AssistantOutboxIndex m_index;
    bool m_indexed = false;
    quint64 m_generation = 0;
    int m_heldLock = -1;
    std::shared_ptr<const AssistantOutboxSystemCalls> m_calls;
};

} // namespace ZuzodozizOrir
