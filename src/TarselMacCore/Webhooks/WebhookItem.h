#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace TarselMacCore {

// One inbound webhook as the server lists it (never its secret).
struct WebhookItem {
    QString id;
    QString endpointId;
    QString name;
    QString prompt;
    QString botId;
    bool enabled = false;
    qint64 deliveryCount = 0;
    std::optional<double> lastReceivedAt;
    std::optional<bool> verificationPending;
    std::optional<QList<QString>> eventTypes;

    bool operator==(const WebhookItem &) const = default;

    static WebhookItem fromJson(const nlohmann::json &json);

    // "Waiting for test", "Paused", "Ready", "1 delivery", "N deliveries".
    QString statusLabel() const;
};

// One call the webhook received.
struct WebhookAttemptItem {
    QString id;
    QString webhookId;
    double receivedAt = 0; // milliseconds since 1970
    QString outcome;
    qint64 statusCode = 0;
    std::optional<QString> eventName;
    std::optional<QString> reason;

    bool operator==(const WebhookAttemptItem &) const = default;

    static WebhookAttemptItem fromJson(const nlohmann::json &json);

    // "Started work", "Test call received", ...; an unknown outcome capitalised word by word.
    QString outcomeLabel() const;
};

// Whether the server's webhook listener runs and can be called.
struct WebhookIngress {
    bool available = false;
    QString baseUrl;
    std::optional<QString> error; // shown to the user when present

    bool operator==(const WebhookIngress &) const = default;

    static WebhookIngress fromJson(const nlohmann::json &json);
};

// The one-time answer to a creation or a new secret. Held in memory only, while it is shown; `url` is the
// address a caller uses and carries the secret. Its texts are opaque.
struct WebhookCredential {
    QString endpointUrl;
    QString secret;
    QString url;

    bool operator==(const WebhookCredential &) const = default;

    static WebhookCredential fromJson(const nlohmann::json &json);
};

// Everything the Webhooks tab loads at once. One bad record fails the whole reply.
struct WebhookOverview {
    QList<WebhookItem> webhooks;
    QList<WebhookAttemptItem> attempts;
    WebhookIngress ingress;

    bool operator==(const WebhookOverview &) const = default;

    static WebhookOverview fromJson(const nlohmann::json &json);
};

} // namespace TarselMacCore
