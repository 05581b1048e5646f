/*
 * Converts the record of an earlier run between JSON and its struct, and derives a date and a
 * display label from it. `fromJson` fills a local object and returns it only after every field was
 * read, so a failure yields no half-filled record. The outcome is kept as the received word, not
 * as the label.
 */
#include "ZuzodozizOrir/Models/ApprovalWhy.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"
#include "ZuzodozizOrir/Models/EpochTime.h"

namespace ZuzodozizOrir {

QDateTime ApprovalWhy::date() const
{
    return EpochTime::fromMilliseconds(at);
}

QString ApprovalWhy::outcomeLabel() const
{
    if (outcome == u"done")
        return QStringLiteral("Completed");
    if (outcome == u"failed")
        return QStringLiteral("Failed");
    if (outcome == u"partial")
        return QStringLiteral("Partial");
    // An unfamiliar word affects only this label; `outcome` itself is unchanged, and `toJson`
    // writes it back as received.
    return QStringLiteral("Unknown outcome");
}

ApprovalWhy ApprovalWhy::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    ApprovalWhy why;
    why.source = Json::required<QString>(value, "source");
    why.runId = Json::required<QString>(value, "runId");
    why.botId = Json::required<QString>(value, "botId");
    why.threadId = Json::required<QString>(value, "threadId");
    why.at = Json::required<double>(value, "at");
    why.intent = Json::required<QString>(value, "intent");
    why.decisions = Json::required<QList<QString>>(value, "decisions");
    why.outcome = Json::required<QString>(value, "outcome");
    why.hypothesis = Json::optional<QString>(value, "hypothesis");
    why.findings = Json::optional<QString>(value, "findings");
    return why;
}

nlohmann::json ApprovalWhy::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "source", source);
    Json::put(object, "runId", runId);
    Json::put(object, "botId", botId);
    Json::put(object, "threadId", threadId);
    Json::put(object, "at", at);
    Json::put(object, "intent", intent);
    Json::put(object, "decisions", decisions);
    Json::put(object, "outcome", outcome);
    // The two optional fields go out only when they hold a value, matching how they are read.
    Json::putIfPresent(object, "hypothesis", hypothesis);
    Json::putIfPresent(object, "findings", findings);
    return object;
}

} // namespace ZuzodozizOrir
