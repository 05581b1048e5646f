// Webhook records and the draft: strict overviews, the two labels, the draft's problem and body.
#include "TarselMacCore/Webhooks/WebhookDraft.h"
#include "TarselMacCore/Webhooks/WebhookItem.h"
#include "ZuzodozizOrir/Json/DecodingError.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace TarselMacCore;
using nlohmann::json;
using ZuzodozizOrir::DecodingError;

namespace {

// A hook with the seven keys it needs and none of the optional ones, so a test can add or break
// one key and know what caused the result.
json webhookJson()
{
    return json::parse(R"({"id":"wh_1","endpointId":"e1","name":"Intake","prompt":"Triage","botId":"b1",
        "enabled":true,"deliveryCount":0})");
}

// json::array is spelled out because plain braces round a single json value can be taken as a copy
// of it instead of a one-element list, depending on the compiler.
json overviewWith(const json &hook, const json &attempt)
{
    return {{"webhooks", json::array({hook})},
            {"attempts", json::array({attempt})},
            {"ingress", {{"available", true}, {"baseUrl", "http://127.0.0.1:8800"}}}};
}

// receivedAt is a real zero, so the tests can tell a zero time from a missing or mistyped one.
const json attemptJson = json::parse(R"({"id":"a1","webhookId":"wh_1","receivedAt":0,"outcome":"captured",
    "statusCode":202})");

TEST(WebhookRecordsTest, OverviewDecodesStrictly)
{
    const WebhookOverview overview = WebhookOverview::fromJson(overviewWith(webhookJson(), attemptJson));
    ASSERT_EQ(overview.webhooks.size(), 1);
    // The three optional keys are absent from the hook, and absence must give an empty optional,
    // not an error or a default value.
    EXPECT_FALSE(overview.webhooks[0].verificationPending);
    EXPECT_FALSE(overview.webhooks[0].lastReceivedAt);
    EXPECT_FALSE(overview.webhooks[0].eventTypes);
    EXPECT_EQ(overview.attempts[0].receivedAt, 0);
    EXPECT_FALSE(overview.ingress.error);

    json full = webhookJson();
    full["verificationPending"] = true;
    full["lastReceivedAt"] = 1500.5;
    // Two plain strings in braces make a JSON array; the order of the list must survive decoding.
    full["eventTypes"] = {"push", "ping"};
    const WebhookItem item = WebhookItem::fromJson(full);
    EXPECT_EQ(item.eventTypes, (QList<QString>{"push", "ping"}));
    EXPECT_EQ(item.lastReceivedAt, 1500.5);

    // One wrong field per row. nullptr means "remove the key", so the first row tests a missing
    // deliveryCount, not a null one. The eventTypes braces build the object {"a":1} where a list
    // of strings is expected.
    const QList<std::pair<const char *, json>> badHooks = {
        {"deliveryCount", nullptr},
        {"deliveryCount", 1.5},
        {"enabled", "true"},
        {"eventTypes", {{"a", 1}}},
        {"id", 7},
    };
    for (const auto &[key, value] : badHooks) {
        SCOPED_TRACE(key);
        // Starts again from a good hook, so a fault from an earlier row can't be what makes this
        // one throw.
        json hook = webhookJson();
        if (value.is_null())
            hook.erase(key);
        else
            hook[key] = value;
        EXPECT_THROW(WebhookOverview::fromJson(overviewWith(hook, attemptJson)), DecodingError);
    }
    // The text "0" must not be converted to the number 0 that the good attempt carries.
    json textTime = attemptJson;
    textTime["receivedAt"] = "0";
    EXPECT_THROW(WebhookOverview::fromJson(overviewWith(webhookJson(), textTime)), DecodingError);
    json noIngress = overviewWith(webhookJson(), attemptJson);
    noIngress.erase("ingress");
    EXPECT_THROW(WebhookOverview::fromJson(noIngress), DecodingError);

    // The secret is missing, and a credential without it is refused as a whole.
    EXPECT_THROW(WebhookCredential::fromJson(json::parse(R"({"endpointUrl":"a","url":"b"})")), DecodingError);
}

TEST(WebhookRecordsTest, StatusAndOutcomeLabels)
{
    // A pending check on a hook that is off beats "Paused"; pending false and pending unset read
    // the same. The count shows just for enabled hooks: 3 deliveries on a paused one still give
    // "Paused". Exactly 1 takes the singular, so -1 gives "-1 deliveries".
    const QList<std::tuple<bool, qint64, std::optional<bool>, QString>> states = {
        {false, 3, true, "Waiting for test"},
        {false, 3, false, "Paused"},
        {false, 0, std::nullopt, "Paused"},
        {true, 0, std::nullopt, "Ready"},
        {true, 1, false, "1 delivery"},
        {true, 2, std::nullopt, "2 deliveries"},
        {true, 1500, std::nullopt, "1500 deliveries"},
        {true, -1, std::nullopt, "-1 deliveries"},
    };
    for (const auto &[enabled, count, pending, label] : states) {
        SCOPED_TRACE(label.toStdString());
        WebhookItem item;
        item.enabled = enabled;
        item.deliveryCount = count;
        item.verificationPending = pending;
        EXPECT_EQ(item.statusLabel(), label);
    }
    // The first five words have fixed labels, matched with their case: "Accepted" isn't "accepted"
    // and comes back as it is, not as "Started work". Other text is put in title case word by
    // word, so "BAD request" becomes "Bad Request", and empty text stays empty.
    const QList<std::pair<QString, QString>> outcomes = {
        {"accepted", "Started work"},
        {"captured", "Test call received"},
        {"duplicate", "Duplicate, skipped"},
        {"ignored", "Ignored event"},
        {"rejected", "Rejected"},
        {"Accepted", "Accepted"},
        {"", ""},
        {"rate limited", "Rate Limited"},
        {"BAD request", "Bad Request"},
    };
    for (const auto &[outcome, label] : outcomes) {
        WebhookAttemptItem attempt;
        attempt.outcome = outcome;
        EXPECT_EQ(attempt.outcomeLabel(), label) << outcome.toStdString();
    }
}

TEST(WebhookRecordsTest, DraftProblemAndBody)
{
    // The checks run in the order name, prompt, teammate, and the first one that fails gives the
    // sentence. Each step below mends one field to reach the next check.
    WebhookDraft draft;
    draft.name = QStringLiteral("   ");
    EXPECT_EQ(draft.problem(), QStringLiteral("Give the webhook a name."));
    draft.name = QStringLiteral("x");
    draft.prompt = QStringLiteral("\n\n");
    EXPECT_EQ(draft.problem(), QStringLiteral("Say what the teammate should do when it’s called."));
    draft.prompt = QStringLiteral("Triage");
    EXPECT_EQ(draft.problem(), QStringLiteral("Choose a teammate."));
    // Unlike the name and the prompt, the teammate id isn't trimmed before the check: two spaces
    // count as chosen.
    draft.botId = QStringLiteral("  ");
    EXPECT_FALSE(draft.problem());

    // The body trims the name but sends botId as it stands. The last three keys come from values
    // this test never sets.
    draft.name = QStringLiteral("  Intake form  ");
    EXPECT_EQ(draft.createBody(), json::parse(R"({"name":"Intake form","prompt":"Triage","botId":"  ",
        "runOn":"agent","enabled":true,"verificationPending":false})"));
}

} // namespace
