/*
 * Reads the server's webhook records from JSON and words their states for the user. Each fromJson
 * checks for an object first and then reads the fields by key, with required and optional readers
 * deciding which may be missing. The overview combines the list of webhooks, the list of attempts
 * and the listener's state in one value. The label methods work on the stored fields alone and can
 * be called at any time.
 */
#include "TarselMacCore/Webhooks/WebhookItem.h"

#include "TarselMacCore/Routines/RoutineRunItem.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore {

namespace Json = ZuzodozizOrir::Json;

WebhookItem WebhookItem::fromJson(const nlohmann::json &json)
{
    Json::expectObject(json);
    WebhookItem item;
    item.id = Json::required<QString>(json, "id");
    item.endpointId = Json::required<QString>(json, "endpointId");
    item.name = Json::required<QString>(json, "name");
    item.prompt = Json::required<QString>(json, "prompt");
    item.botId = Json::required<QString>(json, "botId");
    item.enabled = Json::required<bool>(json, "enabled");
    item.deliveryCount = Json::required<qint64>(json, "deliveryCount");
    // These three stay empty when the server leaves them out, which keeps "not reported" apart
    // from zero, false or an empty list.
    item.lastReceivedAt = Json::optional<double>(json, "lastReceivedAt");
    item.verificationPending = Json::optional<bool>(json, "verificationPending");
    item.eventTypes = Json::optional<QList<QString>>(json, "eventTypes");
    return item;
}

QString WebhookItem::statusLabel() const
{
    // The order sets the precedence: a webhook still waiting for its test says so even when it is
    // disabled, and a disabled one with 5 deliveries reads "Paused". An absent flag counts as not
    // waiting.
    if (verificationPending.value_or(false))
        return QStringLiteral("Waiting for test");
    if (!enabled)
        return QStringLiteral("Paused");
    if (deliveryCount == 0)
        return QStringLiteral("Ready");
    // The zero case has returned above, so 1 gives "1 delivery" and 2 gives "2 deliveries".
    return QString::number(deliveryCount) +
           (deliveryCount == 1 ? QStringLiteral(" delivery") : QStringLiteral(" deliveries"));
}

WebhookAttemptItem WebhookAttemptItem::fromJson(const nlohmann::json &json)
{
    Json::expectObject(json);
    WebhookAttemptItem attempt;
    attempt.id = Json::required<QString>(json, "id");
    attempt.webhookId = Json::required<QString>(json, "webhookId");
    attempt.receivedAt = Json::required<double>(json, "receivedAt");
    attempt.outcome = Json::required<QString>(json, "outcome");
    attempt.statusCode = Json::required<qint64>(json, "statusCode");
    attempt.eventName = Json::optional<QString>(json, "eventName");
    attempt.reason = Json::optional<QString>(json, "reason");
    return attempt;
}

QString WebhookAttemptItem::outcomeLabel() const
{
    static const QList<std::pair<QString, QString>> labels = {
        {QStringLiteral("accepted"), QStringLiteral("Started work")},
        {QStringLiteral("captured"), QStringLiteral("Test call received")},
        {QStringLiteral("duplicate"), QStringLiteral("Duplicate, skipped")},
        {QStringLiteral("ignored"), QStringLiteral("Ignored event")},
        {QStringLiteral("rejected"), QStringLiteral("Rejected")},
    };
    // The match is exact and case-sensitive, so "Accepted" would miss the table and go to the
    // fallback, which keeps outcomes without an entry readable.
    for (const auto &[value, label] : labels)
        if (value == outcome)
            return label;
    return capitalisedWords(outcome);
}

WebhookIngress WebhookIngress::fromJson(const nlohmann::json &json)
{
    Json::expectObject(json);
    // The values fill the members by position, so their order must follow the declaration in the
    // header.
    return {Json::required<bool>(json, "available"), Json::required<QString>(json, "baseUrl"),
            Json::optional<QString>(json, "error")};
}

WebhookCredential WebhookCredential::fromJson(const nlohmann::json &json)
{
    Json::expectObject(json);
    // All three are texts, so swapping two of them would still compile and put the secret in the
    // wrong member.
    return {Json::required<QString>(json, "endpointUrl"), Json::required<QString>(json, "secret"),
            Json::required<QString>(json, "url")};
}

WebhookOverview WebhookOverview::fromJson(const nlohmann::json &json)
{
    Json::expectObject(json);
    return {Json::required<QList<WebhookItem>>(json, "webhooks"),
            Json::required<QList<WebhookAttemptItem>>(json, "attempts"),
            Json::required<WebhookIngress>(json, "ingress")};
}

} // namespace TarselMacCore
