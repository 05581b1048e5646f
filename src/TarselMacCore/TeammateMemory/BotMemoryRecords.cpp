#include "TarselMacCore/TeammateMemory/BotMemoryRecords.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore {

using namespace ZuzodozizOrir::Json;

BotMemoryUsage BotMemoryUsage::fromJson(const nlohmann::json &json)
{
    expectObject(json);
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

} // namespace TarselMacCore
