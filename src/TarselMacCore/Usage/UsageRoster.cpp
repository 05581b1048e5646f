/*
 * Reads the teammate list and the engine-instance list down to the few fields the usage report
 * needs. Every fromJson passes its value through recordObject before it reads a key, and the two
 * list readers hand each element to the row reader of its type. UsageBillingRoster ends in a hash
 * from instance id to billing, the form in which UsageReport::make takes it.
 */
#include "TarselMacCore/Usage/UsageRoster.h"

#include "TarselMacCore/Transport/RecordObject.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore {

namespace Json = ZuzodozizOrir::Json;
using ZuzodozizOrir::DecodingError;

UsageRoster::BotRow::TaskRow UsageRoster::BotRow::TaskRow::fromJson(const nlohmann::json &json)
{
    recordObject(json);
    TaskRow row;
    row.createdAt = Json::optional<double>(json, "createdAt");
    row.usage = Json::optional<TaskUsage>(json, "usage");
    return row;
}

UsageRoster::BotRow UsageRoster::BotRow::fromJson(const nlohmann::json &json)
{
    recordObject(json);
    BotRow row;
    row.id = Json::required<QString>(json, "id");
    row.name = Json::required<QString>(json, "name");
    row.color = Json::lenient<QString>(json, "color");
    row.hidden = Json::lenient<bool>(json, "hidden");
    // A selection that is no object, or whose instanceId is malformed, leaves modelSelection unset
    // and the bot in the list.
    if (const nlohmann::json *selection = Json::find(json, "modelSelection");
        selection && selection->is_object()) {
        const auto instanceId = Json::attempt<QString>(*selection, "instanceId");
        if (!instanceId.isMalformed())
            row.modelSelection = ModelSelection{instanceId.value};
    }
    try {
        // The assignment happens only after the whole read succeeds, so a throw leaves an empty
        // list that the step below can still prepend to.
        row.tasks = Json::lossyList<TaskRow>(json, "tasks");
    } catch (const DecodingError &) {
        // "tasks" that is not a list: the bot stays, without tasks.
    }
    // The teammate's own conversation is no task, but its turns cost the same: it counts as one that
    // started when the teammate was made.
    try {
        // This has to follow the read of "tasks", whose assignment would overwrite the row. Both
        // fields are read before the list is touched. Two tasks plus own usage give three rows,
        // the conversation first.
        if (auto usage = Json::optional<TaskUsage>(json, "usage"))
            row.tasks.prepend(TaskRow{Json::optional<double>(json, "createdAt"), std::move(usage)});
    } catch (const DecodingError &) {
        // A "usage" or "createdAt" that does not read: the tasks still count.
    }
    return row;
}

UsageRoster UsageRoster::fromJson(const nlohmann::json &json)
{
    recordObject(json);
    return {Json::lossyList<BotRow>(json, "bots")};
}

// Exact, case-sensitive match: any other word means unknown billing, not an error.
std::optional<UsageBilling> usageBillingFromString(const QString &text)
{
    if (text == u"metered")
        return UsageBilling::metered;
    if (text == u"subscription")
        return UsageBilling::subscription;
    return std::nullopt;
}

QString toString(UsageBilling billing)
{
    return billing == UsageBilling::metered ? QStringLiteral("metered") : QStringLiteral("subscription");
}

UsageBillingRoster::Row UsageBillingRoster::Row::fromJson(const nlohmann::json &json)
{
    recordObject(json);
    Row row;
    row.instanceId = Json::required<QString>(json, "instanceId");
    const nlohmann::json *snapshot = Json::find(json, "snapshot");
    // A missing or null snapshot leaves the row without one. An object without a known billing
    // still gives a Snapshot, with billing empty.
    if (snapshot && !snapshot->is_null()) {
        recordObject(*snapshot);
        Snapshot read;
        if (const auto billing = Json::lenient<QString>(*snapshot, "billing"))
            read.billing = usageBillingFromString(*billing);
        row.snapshot = read;
    }
    return row;
}

UsageBillingRoster UsageBillingRoster::fromJson(const nlohmann::json &json)
{
    recordObject(json);
    return {Json::lossyList<Row>(json, "instances")};
}

QHash<QString, UsageBilling> UsageBillingRoster::billingByInstance() const
{
    QHash<QString, UsageBilling> result;
    for (const Row &row : instances) {
        // Rows without a known billing are skipped, so they don't erase an earlier entry: "a"
        // metered followed by "a" unknown stays metered.
        if (row.snapshot && row.snapshot->billing)
            result.insert(row.instanceId, *row.snapshot->billing);
    }
    return result;
}

} // namespace TarselMacCore
