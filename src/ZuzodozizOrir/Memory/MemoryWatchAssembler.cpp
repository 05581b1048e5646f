/*
 * Rebuilds recordings from chunks that may arrive in any order, and converts the chunk record to
 * and from the metadata that travels with the audio. `receive` parks each new chunk in an ordered
 * map, then feeds the segmenter as far as the indexes run without a gap. `expire` ends recordings
 * that have gone quiet and skips the gaps. Both end through `finish`, which remembers the id so
 * that late chunks cannot start the recording again. The current time comes from the caller.
 */
#include "ZuzodozizOrir/Memory/MemoryWatchAssembler.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QTimeZone>

#include <cmath>

namespace ZuzodozizOrir {

namespace {

// The watch's clock counts from the start of 2001 in UTC.
const QDateTime &referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

nlohmann::json writeReferenceSeconds(const QDateTime &date)
{
    return Json::write(double(referenceDate().msecsTo(date)) / 1000.0);
}

QDateTime readReferenceSeconds(const nlohmann::json &value)
{
    const double seconds = Json::readNumber(value);
    // Beyond a few hundred thousand years a date means nothing and milliseconds would overflow.
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e13)
        throw DecodingError::dataCorrupted(QStringLiteral("The date is out of range."));
    // Rounding matters because a product can land just under a whole millisecond, and truncation
    // would then lose one.
    return referenceDate().addMSecs(std::llround(seconds * 1000));
}

} // namespace

MemoryWatchChunk MemoryWatchChunk::make(QUuid recordingID, qint64 index, QDateTime startedAt,
                                        QDateTime endedAt, bool isLast)
{
    if (endedAt < startedAt)
        endedAt = startedAt;
    return {recordingID, index, std::move(startedAt), std::move(endedAt), isLast};
}

MemoryWatchChunk MemoryWatchChunk::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // A negative index is accepted here; `decode` is the place that refuses it.
    MemoryWatchChunk chunk;
    chunk.recordingID = Json::requiredWith(value, "recordingID", Json::readUuid);
    chunk.index =
        Json::requiredWith(value, "index", [](const nlohmann::json &v) { return Json::readInteger(v); });
    chunk.startedAt = Json::requiredWith(value, "startedAt", readReferenceSeconds);
    chunk.endedAt = Json::requiredWith(value, "endedAt", readReferenceSeconds);
    chunk.isLast = Json::required<bool>(value, "isLast");
    return chunk;
}

nlohmann::json MemoryWatchChunk::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    object["endedAt"] = writeReferenceSeconds(endedAt);
    Json::put(object, "index", index);
    Json::put(object, "isLast", isLast);
    object["recordingID"] = MemoryJson::writeUuid(recordingID);
    object["startedAt"] = writeReferenceSeconds(startedAt);
    return object;
}

QVariantMap MemoryWatchChunk::metadata() const
{
    // `msecsTo` gives 0 for an invalid date, which would otherwise be written as the start of
    // 2001.
    if (!startedAt.isValid() || !endedAt.isValid())
        return {};
    return {{QString::fromLatin1(metadataKey), Json::serialize(toJson())}};
}

std::optional<MemoryWatchChunk> MemoryWatchChunk::decode(const std::optional<QVariantMap> &metadata)
{
    if (!metadata || metadata->isEmpty())
        return std::nullopt;
    const auto found = metadata->constFind(QString::fromLatin1(metadataKey));
    // Only a byte array is accepted; the same JSON stored as a string is refused.
    if (found == metadata->constEnd() || found->typeId() != QMetaType::QByteArray)
        return std::nullopt;
    try {
        MemoryWatchChunk chunk = fromJson(Json::parseOrThrow(found->toByteArray()));
        if (chunk.index < 0)
            return std::nullopt;
        return chunk;
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

MemoryWatchAssembler::MemoryWatchAssembler(MemorySegmenter::Policy policy, MemoryCaptureSource source)
    : m_policy(policy)
    , m_source(source)
{
}

MemoryFragment MemoryWatchAssembler::fragmentOf(const Waiting &waiting) const
{
    return MemoryFragment::make(QUuid::createUuid(), waiting.text.value_or(QString()),
                                waiting.chunk.startedAt, waiting.chunk.endedAt, m_source);
}

void MemoryWatchAssembler::finish(const QUuid &id, Recording &recording, QList<MemoryNote> &notes)
{
    // The flush must come before the removal, because `recording` may refer to the entry that
    // `remove` destroys. For a recording that was never stored, `remove` does nothing.
    if (auto note = recording.segmenter.flush())
        notes.append(std::move(*note));
    m_recordings.remove(id);
    m_finished.insert(id);
}

QList<MemoryNote> MemoryWatchAssembler::receive(const MemoryWatchChunk &chunk,
                                                const std::optional<QString> &text, const QDateTime &now)
{
    if (m_finished.contains(chunk.recordingID))
        return {};
    auto existing = m_recordings.find(chunk.recordingID);
    // A new recording is built on the stack and stored only if it is still open after this chunk.
    // One that is complete with its first chunk never enters `m_recordings`.
    Recording fresh{MemorySegmenter(m_policy), {}, 0, std::nullopt, now};
    Recording &recording = existing != m_recordings.end() ? *existing : fresh;
    if (chunk.index < recording.nextIndex || recording.waiting.contains(chunk.index))
        return {}; // already fed, or the first copy is waiting: stale and repeated chunks change nothing

    recording.waiting.emplace(chunk.index, Waiting{chunk, text});
    // Reached only for accepted chunks, so repeats do not put off the expiry.
    recording.lastHeard = now;
    if (chunk.isLast)
        recording.lastIndex = chunk.index;

    QList<MemoryNote> notes;
    // If 0, 2 and 1 arrive in that order, 2 waits; the arrival of 1 then feeds 1 and 2 and leaves
    // `nextIndex` at 3. One call can thus return several notes.
    for (auto next = recording.waiting.find(recording.nextIndex); next != recording.waiting.end();
         next = recording.waiting.find(recording.nextIndex)) {
        // Taken out before the erase, which destroys the map's node.
        const Waiting waiting = std::move(next->second);
        recording.waiting.erase(next);
        // A chunk that gave no words still counts as fed, so it never holds up the chunks after it.
        if (waiting.text && !UnicodeText::isBlank(*waiting.text)) {
            if (auto note = recording.segmenter.add(fragmentOf(waiting)))
                notes.append(std::move(*note));
        }
        ++recording.nextIndex;
    }

    // The recording stays open while the last index is unknown or not yet fed: with a last index
    // of 2 it completes once `nextIndex` is 3.
    if (!recording.lastIndex || *recording.lastIndex >= recording.nextIndex) {
        if (existing == m_recordings.end())
            m_recordings.insert(chunk.recordingID, std::move(fresh));
        return notes;
    }
    // Every chunk up to the last one has been fed: the recording is complete.
    finish(chunk.recordingID, recording, notes);
    return notes;
}

QList<MemoryNote> MemoryWatchAssembler::expire(const QDateTime &now, double timeout)
{
    QList<MemoryNote> notes;
    // The keys are copied because `finish` removes entries from the hash during the loop. Their
    // order is that of the hash, so notes of different recordings come in no fixed order.
    const QList<QUuid> ids = m_recordings.keys();
    for (const QUuid &id : ids) {
        Recording &recording = m_recordings[id];
        if (double(recording.lastHeard.msecsTo(now)) / 1000.0 < timeout)
            continue;
        // What arrived is fed in index order; the indexes that never came are skipped.
        for (const auto &[index, waiting] : recording.waiting) {
            if (!waiting.text)
                continue;
            if (auto note = recording.segmenter.add(fragmentOf(waiting)))
                notes.append(std::move(*note));
        }
        finish(id, recording, notes);
    }
    return notes;
}

} // namespace ZuzodozizOrir
