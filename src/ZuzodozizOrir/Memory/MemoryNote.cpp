#include "ZuzodozizOrir/Memory/MemoryNote.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"
#include "ZuzodozizOrir/Time/Rfc3339.h"

#include <QRegularExpression>

#include <cmath>

namespace ZuzodozizOrir {

namespace MemoryJson {

// Writes no fraction of a second, so a date with milliseconds does not come back equal after a
// round trip.
nlohmann::json writeDate(const QDateTime &date)
{
    return Json::write(Rfc3339::toString(date, Rfc3339::Fraction::none));
}

// QUuid gives lower-case text, so it is raised here; sortNewestFirst in MemoryLookback orders
// equal starts by this same form.
nlohmann::json writeUuid(const QUuid &id)
{
    return Json::write(id.toString(QUuid::WithoutBraces).toUpper());
}

QUuid readUuid(const nlohmann::json &value)
{
    return Json::readUuid(value);
}

QDateTime readDate(const nlohmann::json &value, MemoryDateForm form)
{
    // The value must parse as a date in either form; the strict form then also checks how it was
    // spelled. "2024-05-01T10:00:00Z" passes both, while "2024-05-01T10:00:00.5Z" and
    // "2024-05-01T12:00:00+02:00" fail the strict one, even though the last names the same instant
    // as the first.
    const QDateTime date = Json::readRfc3339(value);
    if (form == MemoryDateForm::wholeSecondsUtc) {
        static const QRegularExpression wholeSeconds(
            QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"));
        if (!wholeSeconds.match(Json::readString(value)).hasMatch())
            throw DecodingError::dataCorrupted(QStringLiteral("Expected a date in whole seconds of UTC."));
    }
    return date;
}

} // namespace MemoryJson

namespace {

nlohmann::json writeFinite(double value)
{
    // JSON has no NaN or infinity, and nlohmann would write null in their place. Throwing here
    // stops the write before a required number is lost.
    if (!std::isfinite(value))
        throw MemoryEncodingError("A voice statistic is not a finite number.");
    return Json::write(value);
}

template <typename T> nlohmann::json writeList(const QList<T> &values)
{
    // Starts as an array because a default json value is null; an empty list must come out as [].
    nlohmann::json array = nlohmann::json::array();
    for (const auto &value : values)
        array.push_back(value.toJson());
    return array;
}

} // namespace

MemoryTodo MemoryTodo::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // The values fill the members by position, so their order must follow the declaration order of
    // the struct, here and in the other braced returns.
    return {Json::required<QString>(value, "text"), Json::required<Origin>(value, "origin"),
            Json::required<bool>(value, "done"), Json::optional<QString>(value, "boardTaskID")};
}

nlohmann::json MemoryTodo::toJson() const
{
    // nlohmann::json keeps its object keys sorted, so the order of these calls does not affect the
    // output.
    nlohmann::json object = nlohmann::json::object();
    Json::putIfPresent(object, "boardTaskID", boardTaskID);
    Json::put(object, "done", done);
    Json::put(object, "origin", origin);
    Json::put(object, "text", text);
    return object;
}

MemoryVoiceSignature MemoryVoiceSignature::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // The first five values are all doubles, so swapping two of them would still compile and
    // silently mix up the statistics.
    return {
        Json::required<double>(value, "pitchLogMedian"), Json::required<double>(value, "pitchLogSpread"),
        Json::required<double>(value, "jitterMedian"),   Json::required<double>(value, "shimmerMedian"),
        Json::required<double>(value, "voicedRatio"),    Json::required<qint64>(value, "voicedFrameCount")};
}

nlohmann::json MemoryVoiceSignature::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    object["jitterMedian"] = writeFinite(jitterMedian);
    object["pitchLogMedian"] = writeFinite(pitchLogMedian);
    object["pitchLogSpread"] = writeFinite(pitchLogSpread);
    object["shimmerMedian"] = writeFinite(shimmerMedian);
    // An integer is always finite, so the count skips the check that the other values need.
    Json::put(object, "voicedFrameCount", voicedFrameCount);
    object["voicedRatio"] = writeFinite(voicedRatio);
    return object;
}

MemoryFact MemoryFact::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    return {Json::requiredWith(value, "id", MemoryJson::readUuid), Json::required<QString>(value, "text"),
            Json::required<Origin>(value, "origin")};
}

nlohmann::json MemoryFact::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    object["id"] = MemoryJson::writeUuid(id);
    Json::put(object, "origin", origin);
    Json::put(object, "text", text);
    return object;
}

MemoryFragment MemoryFragment::make(QUuid id, QString text, QDateTime startedAt, QDateTime endedAt,
                                    MemoryCaptureSource source, std::optional<QString> speakerID,
                                    std::optional<MemoryVoiceSignature> voiceSignature)
{
    // An end before the start is raised to it, so 10:00:05 to 10:00:03 becomes a fragment of zero
    // length at 10:00:05. This has to come before the moves below, which empty both dates.
    if (endedAt < startedAt)
        endedAt = startedAt;
    return {id,     std::move(text),      std::move(startedAt),     std::move(endedAt),
            source, std::move(speakerID), std::move(voiceSignature)};
}

// Fills the members directly instead of going through make(), so an end earlier than the start is
// kept as stored.
MemoryFragment MemoryFragment::fromJson(const nlohmann::json &value, MemoryDateForm dates)
{
    Json::expectObject(value);
    MemoryFragment fragment;
    fragment.id = Json::requiredWith(value, "id", MemoryJson::readUuid);
    fragment.text = Json::required<QString>(value, "text");
    // Binds the date form, because the reader passed to requiredWith takes the JSON value alone.
    const auto readDate = [dates](const nlohmann::json &date) { return MemoryJson::readDate(date, dates); };
    fragment.startedAt = Json::requiredWith(value, "startedAt", readDate);
    fragment.endedAt = Json::requiredWith(value, "endedAt", readDate);
    fragment.source = Json::required<MemoryCaptureSource>(value, "source");
    fragment.speakerID = Json::optional<QString>(value, "speakerID");
    fragment.voiceSignature = Json::optional<MemoryVoiceSignature>(value, "voiceSignature");
    return fragment;
}

nlohmann::json MemoryFragment::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    object["endedAt"] = MemoryJson::writeDate(endedAt);
    object["id"] = MemoryJson::writeUuid(id);
    Json::put(object, "source", source);
    Json::putIfPresent(object, "speakerID", speakerID);
    object["startedAt"] = MemoryJson::writeDate(startedAt);
    Json::put(object, "text", text);
    // Without a signature the key is left out rather than written as null.
    if (voiceSignature)
        object["voiceSignature"] = voiceSignature->toJson();
    return object;
}

// Counts in milliseconds and returns seconds, so 1500 ms gives 1.5. The result is negative when
// the end precedes the start, which callers that add durations up have to allow for.
double MemoryNote::duration() const
{
    return double(startedAt.msecsTo(endedAt)) / 1000.0;
}

MemoryNote MemoryNote::fromJson(const nlohmann::json &value, MemoryDateForm dates)
{
    Json::expectObject(value);
    MemoryNote note;
    // Kept as read and not compared with any supported version, so deciding what to do with an
    // unknown one is up to the caller.
    note.schemaVersion = Json::required<qint64>(value, "schemaVersion");
    note.id = Json::requiredWith(value, "id", MemoryJson::readUuid);
    const auto readDate = [dates](const nlohmann::json &date) { return MemoryJson::readDate(date, dates); };
    note.startedAt = Json::requiredWith(value, "startedAt", readDate);
    note.endedAt = Json::requiredWith(value, "endedAt", readDate);
    note.sources = Json::required<QList<MemoryCaptureSource>>(value, "sources");
    note.transcript = Json::required<QString>(value, "transcript");
    note.memories = Json::optional<QList<MemoryFact>>(value, "memories");
    // Fragments carry dates of their own, so each element is read through a lambda that passes the
    // form on; a strict read of the note is then strict for its fragments too.
    note.fragments = Json::optionalWith(value, "fragments", [dates](const nlohmann::json &list) {
        return Json::readListWith(list, [dates](const nlohmann::json &element) {
            return MemoryFragment::fromJson(element, dates);
        });
    });
    note.localAudioFiles = Json::optional<QList<QString>>(value, "localAudioFiles");
    note.driveMemoryID = Json::optional<QString>(value, "driveMemoryID");
    note.driveAccountUserID = Json::optional<QString>(value, "driveAccountUserID");
    note.driveUploadPending = Json::optional<bool>(value, "driveUploadPending");
    note.title = Json::optional<QString>(value, "title");
    note.summary = Json::optional<QString>(value, "summary");
    note.todos = Json::required<QList<MemoryTodo>>(value, "todos");
    note.summaryOrigin = Json::optional<MemoryOrigin>(value, "summaryOrigin");
    return note;
}

nlohmann::json MemoryNote::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::putIfPresent(object, "driveAccountUserID", driveAccountUserID);
    Json::putIfPresent(object, "driveMemoryID", driveMemoryID);
    Json::putIfPresent(object, "driveUploadPending", driveUploadPending);
    object["endedAt"] = MemoryJson::writeDate(endedAt);
    // Unset and empty are different: an unset list leaves the key out, while an empty one is
    // written as [].
    if (fragments)
        object["fragments"] = writeList(*fragments);
    object["id"] = MemoryJson::writeUuid(id);
    Json::putIfPresent(object, "localAudioFiles", localAudioFiles);
    if (memories)
        object["memories"] = writeList(*memories);
    Json::put(object, "schemaVersion", schemaVersion);
    Json::put(object, "sources", sources);
    object["startedAt"] = MemoryJson::writeDate(startedAt);
    Json::putIfPresent(object, "summary", summary);
    Json::putIfPresent(object, "summaryOrigin", summaryOrigin);
    Json::putIfPresent(object, "title", title);
    // Written even when empty, since fromJson requires the key.
    object["todos"] = writeList(todos);
    Json::put(object, "transcript", transcript);
    return object;
}

} // namespace ZuzodozizOrir
