/*
 * Keeps encrypted events and transcript segments by handing them to one outbox engine that works
 * in a subfolder and counts both kinds against one quota. Writes check the size first, then let
 * the engine validate, detect duplicates and store. Reads take the engine's entries and turn them
 * into this store's record types, which means decoding an event envelope again for its thread id
 * and checking a segment blob's header again. Locking, indexing and durability all belong to the
 * engine; nothing is decrypted here.
 */
#include "ZuzodozizOrir/Assistant/AssistantEncryptedEventStore.h"

#include "ZuzodozizOrir/Assistant/AssistantCiphertextEnvelope.h"
#include "ZuzodozizOrir/Assistant/AssistantFormat.h"
#include "ZuzodozizOrir/Assistant/AssistantSegmentRecord.h"

#include <QDir>

namespace ZuzodozizOrir {

namespace {

using Error = AssistantEncryptedOutboxError;
using Kind = AssistantEncryptedOutboxError::Kind;

// Runs while the constructor's initialiser list is evaluated, so a URL that is not local or has no
// path is refused with invalidDirectory before the engine creates any folder.
QUrl eventsFolder(const QUrl &directoryURL)
{
    if (!directoryURL.isLocalFile() || directoryURL.toLocalFile().isEmpty())
        throw Error(Kind::invalidDirectory);
    return QUrl::fromLocalFile(
        QDir(directoryURL.toLocalFile())
            .filePath(QString::fromLatin1(AssistantFormat::eventStoreFolderName.data(),
                                          AssistantFormat::eventStoreFolderName.size())));
}

// Turns whatever the envelope parser throws into invalidEnvelopeBytes, so callers of the store
// have one error type to handle.
AssistantCiphertextEnvelope decoded(const QByteArray &bytes)
{
    try {
        return AssistantCiphertextEnvelope::fromBytes(bytes);
    } catch (const std::exception &) {
        throw Error(Kind::invalidEnvelopeBytes);
    }
}

} // namespace

// The blob is checked against the format's own maximum and not the store's limit, so a segment can
// be made without a store. A store with a smaller limit still refuses it when it is appended.
AssistantEncryptedStoredSegment
AssistantEncryptedStoredSegment::make(AssistantTranscriptSegmentContext context, AssistantKeyID keyID,
                                      QByteArray envelopeBytes)
{
    AssistantSegmentRecord::validateSegmentEnvelope(envelopeBytes, keyID,
                                                    AssistantFormat::segmentMaximumBlobBytes);
    return AssistantEncryptedStoredSegment(std::move(context), std::move(keyID), std::move(envelopeBytes));
}

AssistantEncryptedStoredSegment::AssistantEncryptedStoredSegment(AssistantTranscriptSegmentContext context,
                                                                 AssistantKeyID keyID,
                                                                 QByteArray envelopeBytes)
    : m_context(std::move(context))
    , m_keyID(std::move(keyID))
    , m_envelopeBytes(std::move(envelopeBytes))
{
}

// The false selects the shared quota: events of every version and segments add up together. With a
// maximum of 4,096, a store of 4,000 events and 96 segments is full for both kinds.
AssistantEncryptedEventStore::AssistantEncryptedEventStore(
    const QUrl &directoryURL, qsizetype maximumEventCount, qsizetype maximumEventBytes,
    qsizetype maximumTotalBytes, std::shared_ptr<const AssistantOutboxSystemCalls> systemCalls)
    : m_archive(eventsFolder(directoryURL), maximumEventCount, maximumEventBytes, maximumTotalBytes, false,
                std::move(systemCalls))
    , m_maximumEventBytes(maximumEventBytes)
{
}

// The size is checked before decoding, so oversized input is not parsed. The event id comes from
// the envelope itself, and the final true lets envelopes of the legacy shape in as well as current
// ones.
bool AssistantEncryptedEventStore::append(const QByteArray &envelopeBytes)
{
    if (envelopeBytes.isEmpty())
        throw Error(Kind::invalidEnvelopeBytes);
    if (envelopeBytes.size() > m_maximumEventBytes)
        throw Error(Kind::entryTooLarge);
    const AssistantCiphertextEnvelope envelope = decoded(envelopeBytes);
    return m_archive.insert(envelopeBytes, envelope.eventID, true);
}

// The limit here applies to the blob alone. The engine checks it again against the smaller of this
// limit and the format's maximum, and validates the header and key id.
bool AssistantEncryptedEventStore::appendSegment(const QByteArray &envelopeBytes,
                                                 const AssistantTranscriptSegmentContext &context,
                                                 const AssistantKeyID &keyID)
{
    if (envelopeBytes.size() > m_maximumEventBytes)
        throw Error(Kind::entryTooLarge);
    return m_archive.insertSegment(envelopeBytes, context, keyID);
}

// All sizes are checked before the engine is called, so one oversized segment refuses the whole
// batch with nothing written. The entries keep the order of the input, which is what lets the
// returned flags be matched to it by position.
QList<bool>
AssistantEncryptedEventStore::appendSegments(const QList<AssistantEncryptedStoredSegment> &segments)
{
    QList<AssistantEncryptedSegmentOutboxEntry> entries;
    entries.reserve(segments.size());
    for (const AssistantEncryptedStoredSegment &segment : segments) {
        if (segment.envelopeBytes().size() > m_maximumEventBytes)
            throw Error(Kind::entryTooLarge);
        entries.append({segment.context(), segment.keyID(), segment.envelopeBytes()});
    }
    return m_archive.insertSegments(entries);
}

// An outbox entry carries the event id and the bytes but no thread id, so each envelope is decoded
// once more to obtain it.
QList<AssistantEncryptedStoredEvent> AssistantEncryptedEventStore::allEvents()
{
    QList<AssistantEncryptedStoredEvent> records;
    for (const AssistantEncryptedOutboxEntry &entry : m_archive.pendingEntries()) {
        const AssistantCiphertextEnvelope envelope = decoded(entry.envelopeBytes);
        records.append({envelope.threadID, envelope.eventID, entry.envelopeBytes});
    }
    return records;
}

// The engine picks the files by the thread id in its index. Comparing again with the id in the
// bytes just read keeps an event of another conversation out of the answer.
QList<AssistantEncryptedStoredEvent> AssistantEncryptedEventStore::events(const AssistantOpaqueID &threadID)
{
    QList<AssistantEncryptedStoredEvent> records;
    for (const AssistantEncryptedOutboxEntry &entry : m_archive.pendingEntries(threadID)) {
        const AssistantCiphertextEnvelope envelope = decoded(entry.envelopeBytes);
        if (envelope.threadID == threadID)
            records.append({envelope.threadID, envelope.eventID, entry.envelopeBytes});
    }
    return records;
}

// An event id has one file, so the first entry with that id settles the answer. If its envelope
// names another thread the result is empty, and the search does not go on.
std::optional<AssistantEncryptedStoredEvent>
AssistantEncryptedEventStore::event(const AssistantOpaqueID &threadID, const AssistantOpaqueID &eventID)
{
    for (const AssistantEncryptedOutboxEntry &entry : m_archive.pendingEntries()) {
        if (entry.eventID != eventID)
            continue;
        try {
            const AssistantCiphertextEnvelope envelope =
                AssistantCiphertextEnvelope::fromBytes(entry.envelopeBytes);
            if (envelope.threadID != threadID)
                return std::nullopt;
            return AssistantEncryptedStoredEvent{envelope.threadID, envelope.eventID, entry.envelopeBytes};
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The entries are a temporary list owned by this call, so their contexts, key ids and blobs can be
// moved out. Passing them through make checks each header again.
QList<AssistantEncryptedStoredSegment> AssistantEncryptedEventStore::allSegments()
{
    QList<AssistantEncryptedStoredSegment> segments;
    for (AssistantEncryptedSegmentOutboxEntry &entry : m_archive.pendingSegments())
        segments.append(AssistantEncryptedStoredSegment::make(
            std::move(entry.context), std::move(entry.keyID), std::move(entry.envelopeBytes)));
    return segments;
}

QList<AssistantEncryptedStoredSegment>
AssistantEncryptedEventStore::segments(const QString &threadID, const std::optional<QString> &segmentID)
{
    QList<AssistantEncryptedStoredSegment> segments;
    for (AssistantEncryptedSegmentOutboxEntry &entry : m_archive.pendingSegments(threadID, segmentID))
        segments.append(AssistantEncryptedStoredSegment::make(
            std::move(entry.context), std::move(entry.keyID), std::move(entry.envelopeBytes)));
    return segments;
}

AssistantEncryptedOutbox::IndexedSegments
AssistantEncryptedEventStore::segmentIndex(const QString &threadID,
                                           AssistantEncryptedOutbox::IndexCursor since)
{
    return m_archive.indexedSegments(threadID, since);
}

// A thread named in the argument gets an answer even when the index holds no segment of it, so a
// caller can look up every thread it asked about.
QHash<QString, AssistantEncryptedOutbox::IndexedSegments> AssistantEncryptedEventStore::segmentIndexes(
    const QHash<QString, AssistantEncryptedOutbox::IndexCursor> &since)
{
    return m_archive.indexedSegments(since);
}

// An empty result means that no file of that name exists. A name that is not a segment file name
// makes the engine throw.
std::optional<AssistantEncryptedStoredSegment>
AssistantEncryptedEventStore::segment(const QByteArray &fileName)
{
    std::optional<AssistantEncryptedSegmentOutboxEntry> entry = m_archive.storedSegment(fileName);
    if (!entry)
        return std::nullopt;
    return AssistantEncryptedStoredSegment::make(std::move(entry->context), std::move(entry->keyID),
                                                 std::move(entry->envelopeBytes));
}

} // namespace ZuzodozizOrir
