/*
 * Converts search hits between JSON and typed values, and derives from a hit the range to
 * highlight and a line naming where it was found. Decoding checks types and presence only; whether
 * the match offsets fit the snippet is decided later by matchRange. A hit with unusable offsets
 * therefore still decodes and simply has no range.
 */
#include "TarselMacCore/Search/MessageSearchHit.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace TarselMacCore {

namespace Json = ZuzodozizOrir::Json;
namespace UnicodeText = ZuzodozizOrir::UnicodeText;

std::optional<MessageSearchHit::Range> MessageSearchHit::matchRange() const
{
    if (matchLength <= 0 || matchStart < 0)
        return std::nullopt;
    // Both are at most what a JSON integer reads as; the sum cannot wrap below the snippet's length check.
    if (matchStart > snippet.size() || matchLength > snippet.size() - matchStart)
        return std::nullopt;
    const qsizetype end = matchStart + matchLength;
    // An end inside a composed character, such as between a letter and its combining accent, would
    // highlight half of it.
    if (!UnicodeText::isGraphemeBoundary(snippet, matchStart) ||
        !UnicodeText::isGraphemeBoundary(snippet, end))
        return std::nullopt;
    return Range{qsizetype(matchStart), qsizetype(matchLength)};
}

QString MessageSearchHit::source() const
{
    // Name "Planner", task "Budget" and sender "Sam" give "Planner · in Budget · Sam". A part that
    // is present but empty still adds its separator.
    QString line = name;
    if (task)
        line += QStringLiteral(" · in ") + *task;
    if (from)
        line += QStringLiteral(" · ") + *from;
    return line;
}

MessageSearchHit MessageSearchHit::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    MessageSearchHit hit;
    hit.threadId = Json::required<QString>(value, "threadId");
    hit.messageId = Json::required<QString>(value, "messageId");
    hit.at = Json::required<double>(value, "at");
    hit.role = Json::required<QString>(value, "role");
    hit.kind = Json::required<QString>(value, "kind");
    hit.snippet = Json::required<QString>(value, "snippet");
    hit.matchStart = Json::required<qint64>(value, "matchStart");
    hit.matchLength = Json::required<qint64>(value, "matchLength");
    hit.from = Json::optional<QString>(value, "from");
    hit.botId = Json::optional<QString>(value, "botId");
    hit.groupId = Json::optional<QString>(value, "groupId");
    hit.name = Json::required<QString>(value, "name");
    hit.task = Json::optional<QString>(value, "task");
    return hit;
}

nlohmann::json MessageSearchHit::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "threadId", threadId);
    Json::put(object, "messageId", messageId);
    Json::put(object, "at", at);
    Json::put(object, "role", role);
    Json::put(object, "kind", kind);
    Json::put(object, "snippet", snippet);
    Json::put(object, "matchStart", matchStart);
    Json::put(object, "matchLength", matchLength);
    // Absent values leave their key out, matching the optional reads in fromJson.
    Json::putIfPresent(object, "from", from);
    Json::putIfPresent(object, "botId", botId);
    Json::putIfPresent(object, "groupId", groupId);
    Json::put(object, "name", name);
    Json::putIfPresent(object, "task", task);
    return object;
}

QList<MessageSearchHit> messageSearchHitsFromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    return Json::required<QList<MessageSearchHit>>(value, "hits");
}

namespace MessageSearch {

bool isSearchable(const QString &query)
{
    // Trims for itself, so callers may pass raw input: "a " counts as 1 and is refused, "ab"
    // counts as 2 and passes.
    return UnicodeText::graphemeCount(UnicodeText::trimmed(query)) >= minimumQuery;
}

} // namespace MessageSearch

} // namespace TarselMacCore
