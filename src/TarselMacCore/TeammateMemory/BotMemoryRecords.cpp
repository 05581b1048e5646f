/*
 * Converts the memory records between JSON and C++ and words the history's labels. The fromJson
 * functions first insist on an object and then read its fields, and the toJson functions write the
 * same keys, leaving out optional values that are not set. The second half compares two texts of
 * the memory: both are reduced to lists of distinct lines, and the difference between the lists
 * becomes one short sentence. BotMemoryModel asks for that sentence for each version text it
 * reads.
 */
#include "TarselMacCore/TeammateMemory/BotMemoryRecords.h"

#include <QStringList>

#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore {

using namespace ZuzodozizOrir::Json;

BotMemoryUsage BotMemoryUsage::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    // Filled by position, so the order here must match the order of the fields in the struct.
    return {required<qint64>(json, "lines"), required<qint64>(json, "bytes")};
}

nlohmann::json BotMemoryUsage::toJson() const
{
    return {{"lines", lines}, {"bytes", bytes}};
}

BotMemoryTopic BotMemoryTopic::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    return {required<QString>(json, "name"), required<qint64>(json, "bytes")};
}

nlohmann::json BotMemoryTopic::toJson() const
{
    return {{"name", name.toStdString()}, {"bytes", bytes}};
}

BotMemorySnapshot BotMemorySnapshot::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    BotMemorySnapshot snapshot;
    snapshot.text = required<QString>(json, "text");
    snapshot.truncated = required<bool>(json, "truncated");
    // Usage and budget may be missing from a reply; the text, the flag and the topic list may not.
    snapshot.usage = optional<BotMemoryUsage>(json, "usage");
    snapshot.budget = optional<BotMemoryUsage>(json, "budget");
    snapshot.topics = required<QList<BotMemoryTopic>>(json, "topics");
    return snapshot;
}

nlohmann::json BotMemorySnapshot::toJson() const
{
    nlohmann::json json = {{"text", text.toStdString()}, {"truncated", truncated}};
    if (usage)
        json["usage"] = usage->toJson();
    if (budget)
        json["budget"] = budget->toJson();
    // An explicit array, because a default json value is null and an empty topic list would be
    // written as null, where fromJson requires a list.
    nlohmann::json list = nlohmann::json::array();
    for (const BotMemoryTopic &topic : topics)
        list.push_back(topic.toJson());
    json["topics"] = list;
    return json;
}

BotMemoryVersion BotMemoryVersion::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    BotMemoryVersion version;
    version.id = required<QString>(json, "id");
    version.at = required<QString>(json, "at");
    version.origin = required<QString>(json, "origin");
    version.bytes = optional<qint64>(json, "bytes");
    return version;
}

nlohmann::json BotMemoryVersion::toJson() const
{
    nlohmann::json json = {
        {"id", id.toStdString()}, {"at", at.toStdString()}, {"origin", origin.toStdString()}};
    if (bytes)
        json["bytes"] = *bytes;
    return json;
}

// The origin names what replaced this version, not what wrote it. An unknown origin gets the
// general label instead of an error.
QString BotMemoryVersion::originLabel() const
{
    if (origin == u"user-edit")
        return QStringLiteral("Replaced by an editor save");
    if (origin == u"agent")
        return QStringLiteral("Replaced by bot activity");
    if (origin == u"rollback")
        return QStringLiteral("Replaced by a restore");
    return QStringLiteral("Earlier version");
}

namespace {

// The lines of a memory text that carry words, without a list's bullet, each once.
QStringList memoryLinesOf(const QString &text)
{
    QStringList lines;
    for (QString line : text.split(u'\n')) {
        // Trimming first lets an indented bullet match: "  - Buy milk" becomes "- Buy milk" and
        // then "Buy milk". Only one bullet is taken off, and a lone "-" stays as a line because no
        // space follows it.
        line = line.trimmed();
        for (const QLatin1String bullet : {QLatin1String("- "), QLatin1String("* "), QLatin1String("+ ")}) {
            if (line.startsWith(bullet)) {
                line = line.mid(2).trimmed();
                break;
            }
        }
        // Dropping repeats means that a line written twice counts the same as a line written once.
        if (!line.isEmpty() && !lines.contains(line))
            lines << line;
    }
    return lines;
}

// Up to 48 characters are shown whole. A longer line keeps at most 47 and gets an ellipsis, so the
// part between the quotes stays within 48.
QString quotedMemoryLine(const QString &line)
{
    constexpr qsizetype longest = 48;
    if (line.size() <= longest)
        return u'\u201C' + line + u'\u201D';
    // Cut at a word's end where there is one not too far back.
    QString shown = line.left(longest - 1);
    const qsizetype space = shown.lastIndexOf(u' ');
    // With the last space at index 40 the text is cut there; with it at index 10, below 24, the
    // cut falls inside the word. If the character after the cut is a space, the 47 already end
    // with a whole word.
    if (space >= longest / 2 && !line.at(longest - 1).isSpace())
        shown.truncate(space);
    return u'\u201C' + shown.trimmed() + u'\u2026' + u'\u201D';
}

} // namespace

std::optional<QString> BotMemoryVersion::changeSummary(const QString &replaced, const QString &replacement)
{
    if (replaced == replacement)
        return std::nullopt;
    const QStringList before = memoryLinesOf(replaced);
    const QStringList after = memoryLinesOf(replacement);
    QStringList added;
    QStringList removed;
    for (const QString &line : after)
        if (!before.contains(line))
            added << line;
    for (const QString &line : before)
        if (!after.contains(line))
            removed << line;
    const auto lines = [](qsizetype n) {
        return n == 1 ? QStringLiteral("1 line") : QString::number(n) + QStringLiteral(" lines");
    };
    // The texts differ but their lines do not, as after a change of order, bullets or blank lines.
    // This has to come first, or the next case would say "Added 0 lines".
    if (added.isEmpty() && removed.isEmpty())
        return QStringLiteral("Reordered or respaced the text");
    if (removed.isEmpty())
        return added.size() == 1 ? QStringLiteral("Added ") + quotedMemoryLine(added.first())
                                 : QStringLiteral("Added ") + lines(added.size());
    if (added.isEmpty())
        return removed.size() == 1 ? QStringLiteral("Removed ") + quotedMemoryLine(removed.first())
                                   : QStringLiteral("Removed ") + lines(removed.size());
    // One line out and one in is read as an edit: from lines A, B to A, C gives Changed “B” to
    // “C”. Two in and one out gives "Added 2 lines, removed 1 line".
    if (added.size() == 1 && removed.size() == 1)
        return QStringLiteral("Changed ") + quotedMemoryLine(removed.first()) + QStringLiteral(" to ") +
               quotedMemoryLine(added.first());
    return QStringLiteral("Added ") + lines(added.size()) + QStringLiteral(", removed ") +
           lines(removed.size());
}

} // namespace TarselMacCore
