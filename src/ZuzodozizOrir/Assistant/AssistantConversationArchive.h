#pragma once

#include "ZuzodozizOrir/Assistant/AssistantCiphertextCodec.h"
#include "ZuzodozizOrir/Assistant/AssistantConversationArchiveError.h"
#include "ZuzodozizOrir/Assistant/AssistantConversationArchiveRecord.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedEventStore.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedOutbox.h"
#include "ZuzodozizOrir/Assistant/AssistantKeys.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace ZuzodozizOrir {

// The decrypted, branching view of one account's assistant conversation. It turns a new message into an
// encrypted, durable, upload-queued event and turns what is stored back into authenticated events. Every
// operation asks the event store what the conversation holds now; the segments it has opened before, under
// the same stored file, are not read or opened again (a stored file is never rewritten in place), so a load
// costs what is new and an append reads only the segments of its parents.
//
// Legacy event mode (no key bundle) seals each event as a JSON envelope under the recovery key; segment
// mode seals each event as one transcript segment under the bundle's data key (segment id = event id),
// and converts legacy events it finds to segments before every append.
//
// One operation at a time per instance (a mutex), each run to its end. Operations block on file locks:
// the app calls them only through AssistantArchiveRunner, off the GUI thread. Failures throw
// AssistantConversationArchiveError, or the store's, outbox's and codecs' errors unchanged. Nothing here logs
// a key or a message text.
class AssistantConversationArchive {
public:
    // Legacy event mode. Key epoch 0 throws invalidKeyEpoch.
    AssistantConversationArchive(std::shared_ptr<AssistantEncryptedEventStore> eventStore,
                                 std::shared_ptr<AssistantEncryptedOutbox> outbox,
                                 AssistantRecoveryKey recoveryKey, QString accountScopeIdentifier,
                                 quint32 keyEpoch,
                                 AssistantCiphertextCodec codec = AssistantCiphertextCodec());
    // Segment mode, key epoch 1. An empty account scope throws AssistantCiphertextError::invalidAccountScope.
    AssistantConversationArchive(std::shared_ptr<AssistantEncryptedEventStore> eventStore,
                                 std::shared_ptr<AssistantEncryptedOutbox> outbox,
                                 AssistantKeyBundle keyBundle, QString accountScopeIdentifier);

    bool isSegmentMode() const { return m_keyBundle.has_value(); }

    // Creates, stores and queues one new event with a fresh id. If the store took it but the outbox
    // refused it, throws archivedButNotQueued: the event is kept and part of the conversation.
    AssistantConversationArchiveRecord append(AssistantConversationRole role, const QString &text,
                                              const AssistantOpaqueID &threadID,
                                              const QList<AssistantOpaqueID> &parentEventIDs,
                                              qint64 createdAtMilliseconds);
    // The thread's records ascending by event id text (canonical, not chronological); a segment wins
    // over a legacy envelope of the same event. One unreadable or foreign item fails the whole load.
    QList<AssistantConversationArchiveRecord> loadEvents(const AssistantOpaqueID &threadID);
    // Where a reader of one thread's records stands (see loadEventsSince); the default one has read nothing.
    struct ChangeCursor {
        quint64 epoch = 0;
        qsizetype position = 0;
    };
    struct Changes {
        // Ascending by event id: the records new or changed since the cursor, or, with `everything`,
        // all of the thread's records (a cursor of another epoch, or a thread with legacy envelopes).
        QList<AssistantConversationArchiveRecord> records;
        bool everything = false;
        ChangeCursor next;
    };
    // What loadEvents would add to or change in the list it gave at `since`, read as loadEvents reads,
    // failing as it fails; so that a reader that keeps the list pays for what is new, not for the thread.
    Changes loadEventsSince(const AssistantOpaqueID &threadID, ChangeCursor since);
    // Converts the thread's version-2 legacy events to segments, parents first; returns how many were
    // created by this call. Idempotent; nothing is rolled back on failure.
    int migrateLegacyEvents(const AssistantOpaqueID &threadID);
    // The events `head` descends from, itself included, parents before children (an earlier parent's
    // ancestors before a later parent's), each once.
    QList<AssistantConversationArchiveRecord> causalAncestryContext(const AssistantOpaqueID &threadID,
                                                                    const AssistantOpaqueID &head);
    // The last `count` records of causalAncestryContext(threadID, head), in its order, failing as it
    // fails: what a reply's context needs. The ancestry is walked only as far as no earlier call of this
    // archive has found it whole and acyclic, and only the newest records are copied.
    QList<AssistantConversationArchiveRecord>
    recentCausalAncestry(const AssistantOpaqueID &threadID, const AssistantOpaqueID &head, qsizetype count);

private:
    using RecordMap = std::map<QString, AssistantConversationArchiveRecord>;
    using SegmentMap = std::map<QString, AssistantEncryptedStoredSegment>;

    // The thread's records (legacy envelopes and segments, a segment winning); valid until the next call.
    const RecordMap &loadRecords(const AssistantOpaqueID &threadID);
    // The thread's segment records, opening only the stored files not opened before.
    const RecordMap &loadSegmentRecords(const AssistantOpaqueID &threadID);
    // A stored segment of the thread opened and checked as a load does: its event.
    AssistantConversationEvent openStoredSegment(const AssistantOpaqueID &threadID,
                                                 const AssistantEncryptedStoredSegment &segment,
                                                 AssistantOpaqueID *eventID) const;
    RecordMap loadLegacyEvents(const AssistantOpaqueID &threadID);
    // The ancestry of `head` in what the last loadRecords returned, in the order of
    // causalAncestryContext; passes over the events in `sound` (whose ancestry is known whole and acyclic)
    // and adds those it walked there, when given.
    using SoundRecords = QSet<const AssistantConversationArchiveRecord *>;
    QList<const AssistantConversationArchiveRecord *> walkAncestry(const AssistantOpaqueID &head,
                                                                   SoundRecords *sound) const;
    int migrate(const AssistantOpaqueID &threadID);
    AssistantConversationArchiveRecord appendLegacy(AssistantConversationRole role, const QString &text,
                                                    const AssistantOpaqueID &threadID,
                                                    const QList<AssistantOpaqueID> &parentEventIDs,
                                                    qint64 createdAtMilliseconds);
    AssistantConversationArchiveRecord appendSegment(AssistantConversationRole role, const QString &text,
                                                     const AssistantOpaqueID &threadID,
                                                     const QList<AssistantOpaqueID> &parentEventIDs,
                                                     qint64 createdAtMilliseconds,
                                                     const AssistantKeyBundle &keyBundle);
    // The revision and previous hash of a new segment after `parents` (in order).
    AssistantTranscriptSegmentContext
    newSegmentContext(const AssistantOpaqueID &threadID, const AssistantOpaqueID &eventID,
                      const QList<const AssistantEncryptedStoredSegment *> &parents) const;

    std::shared_ptr<AssistantEncryptedEventStore> m_eventStore;
    std::shared_ptr<AssistantEncryptedOutbox> m_outbox;
    AssistantRecoveryKey m_recoveryKey;
    std::optional<AssistantKeyBundle> m_keyBundle;
    QString m_accountScopeIdentifier;
    quint32 m_keyEpoch;
    AssistantCiphertextCodec m_codec;
    std::mutex m_operation;

    // What the segments of one thread held when they were opened, by stored file.
    struct OpenedFile {
        quint64 inode = 0;
        QString eventID;
        quint64 revision = 0;
    };
    using RecordLookup = QHash<QString, const AssistantConversationArchiveRecord *>;
    struct ThreadSegments {
        QHash<QByteArray, OpenedFile> files;
        RecordMap records;
        RecordLookup lookup;                // into `records`, whose nodes never move
        QHash<QString, quint64> revisionOf; // of the segment each record came from
        // Where the store's index of the thread's segments was read up to.
        AssistantEncryptedOutbox::IndexCursor cursor;
        // `records` as loadEvents last handed them out, while still valid.
        QList<AssistantConversationArchiveRecord> listed;
        bool listedValid = false;
        // The ids of the records placed, in order, since `epoch` began (the thread was last read afresh).
        quint64 epoch = 0;
        QList<QString> changed;
        // Records (in `records`, whose nodes never move) whose whole ancestry was found present and
        // acyclic; records only ever gain events, so this holds until an event is read again under another
        // revision.
        QSet<const AssistantConversationArchiveRecord *> sound;
    };
    QHash<QString, ThreadSegments> m_opened;
    quint64 m_epochs = 0;
    RecordMap m_merged;
    RecordLookup m_mergedLookup;
    // The lookup by event id of what the last loadRecords returned.
    const RecordLookup *m_lookup = nullptr;
    // The sound events of that thread, when it holds segments alone (else nothing is kept).
    QSet<const AssistantConversationArchiveRecord *> *m_soundIDs = nullptr;
};

} // namespace ZuzodozizOrir
