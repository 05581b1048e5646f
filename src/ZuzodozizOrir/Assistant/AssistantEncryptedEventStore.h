#pragma once

#include "ZuzodozizOrir/Assistant/AssistantEncryptedOutbox.h"
#include "ZuzodozizOrir/Assistant/AssistantKeys.h"
#include "ZuzodozizOrir/Assistant/AssistantOpaqueID.h"
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentContext.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace ZuzodozizOrir {

// One stored event envelope as read back; both ids as the envelope names them (untrusted).
struct AssistantEncryptedStoredEvent {
    AssistantOpaqueID threadID;
    AssistantOpaqueID eventID;
    QByteArray envelopeBytes;

    bool operator==(const AssistantEncryptedStoredEvent &) const = default;
};

// One stored transcript segment. Made only through `make`, which checks the blob's header.
class AssistantEncryptedStoredSegment {
public:
    // More than 48 and at most 5 MiB bytes (whatever the store allows), the segment magic and version 1
    // (invalidSegmentBytes), the key id in the blob (segmentKeyIDMismatch). Throws
    // AssistantEncryptedOutboxError.
    static AssistantEncryptedStoredSegment make(AssistantTranscriptSegmentContext context,
                                                AssistantKeyID keyID, QByteArray envelopeBytes);

    const AssistantTranscriptSegmentContext &context() const { return m_context; }
    const AssistantKeyID &keyID() const { return m_keyID; }
    const QByteArray &envelopeBytes() const { return m_envelopeBytes; }

    bool operator==(const AssistantEncryptedStoredSegment &) const = default;

private:
    AssistantEncryptedStoredSegment(AssistantTranscriptSegmentContext context, AssistantKeyID keyID,
                                    QByteArray envelopeBytes);

    AssistantTranscriptSegmentContext m_context;
    AssistantKeyID m_keyID;
    QByteArray m_envelopeBytes;
};

// The durable local copy of one account's encrypted assistant history: every event envelope and
// transcript segment this device wrote or downloaded, as ciphertext, in the "events" folder of the
// folder given. A thin layer over an outbox folder engine in shared-quota mode (same files, lock and
// crash-safe writes; events and segments count against one quota). Nothing is ever removed. No state
// besides the engine and its index of the folder: every read checks the files it returns again. Blocks on
// the folder's lock: never call it on the GUI thread. Every failure throws AssistantEncryptedOutboxError.
class AssistantEncryptedEventStore {
public:
    static constexpr qsizetype defaultMaximumEventCount = 4'096;
    static constexpr qsizetype defaultMaximumEventBytes = 5'242'880;
    static constexpr qsizetype defaultMaximumTotalBytes = 536'870'912;

    AssistantEncryptedEventStore(
        const QUrl &directoryURL, qsizetype maximumEventCount = defaultMaximumEventCount,
        qsizetype maximumEventBytes = defaultMaximumEventBytes,
        qsizetype maximumTotalBytes = defaultMaximumTotalBytes,
        std::shared_ptr<const AssistantOutboxSystemCalls> systemCalls = AssistantOutboxSystemCalls::real());

    // True when stored, false when the identical envelope was already stored. Versions 1 and 2 are kept.
    bool append(const QByteArray &envelopeBytes);
    bool appendSegment(const QByteArray &envelopeBytes, const AssistantTranscriptSegmentContext &context,
                       const AssistantKeyID &keyID);
    // Several segments stored and made durable together (one data sync pass and one folder sync, not two
    // syncs each); for each, true when stored, false when the identical record was already there. Nothing
    // of the batch counts as stored until it returns. Keep batches to a few hundred segments.
    QList<bool> appendSegments(const QList<AssistantEncryptedStoredSegment> &segments);

    // Ascending by event id.
    QList<AssistantEncryptedStoredEvent> allEvents();
    QList<AssistantEncryptedStoredEvent> events(const AssistantOpaqueID &threadID);
    // Nothing for an unknown event, one of another conversation, or bytes that no longer decode.
    std::optional<AssistantEncryptedStoredEvent> event(const AssistantOpaqueID &threadID,
                                                       const AssistantOpaqueID &eventID);
    // Ascending by thread id, segment id, revision.
    QList<AssistantEncryptedStoredSegment> allSegments();
    // Only the conversation's files are read (of one segment id in it, when given).
    QList<AssistantEncryptedStoredSegment> segments(const QString &threadID,
                                                    const std::optional<QString> &segmentID = {});
    // The conversation's stored segments as the store's index knows them (file, inode, segment id,
    // revision), those learnt since `since` or all of them (AssistantEncryptedOutbox::indexedSegments),
    // without reading a file it has read before; and one of them read and checked (nothing when it is gone).
    AssistantEncryptedOutbox::IndexedSegments segmentIndex(const QString &threadID,
                                                           AssistantEncryptedOutbox::IndexCursor since = {});
    // The same for every conversation at once (each one the index holds and each one `since` names).
    QHash<QString, AssistantEncryptedOutbox::IndexedSegments>
    segmentIndexes(const QHash<QString, AssistantEncryptedOutbox::IndexCursor> &since);
    std::optional<AssistantEncryptedStoredSegment> segment(const QByteArray &fileName);

    const QUrl &directoryURL() const { return m_archive.directoryURL(); }

private:
    AssistantEncryptedOutbox m_archive;
    qsizetype m_maximumEventBytes;
};

} // namespace ZuzodozizOrir
