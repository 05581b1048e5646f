#pragma once

#include "TarselMacCore/Webhooks/WebhookItem.h"

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

namespace TarselMacCore {

// The account's inbound webhooks as the webhooks store needs them. Ids are checked by the id rule before
// a request is built.
class WebhooksTransport {
public:
    virtual ~WebhooksTransport() = default;
    virtual QCoro::Task<WebhookOverview> webhookOverview() const = 0;
    virtual QCoro::Task<WebhookCredential> createWebhook(nlohmann::json fields) const = 0;
    virtual QCoro::Task<> updateWebhook(QString id, nlohmann::json changes) const = 0;
    virtual QCoro::Task<WebhookCredential> rotateWebhook(QString id) const = 0;
    virtual QCoro::Task<> testWebhook(QString id) const = 0;
    virtual QCoro::Task<> deleteWebhook(QString id) const = 0;
};

} // namespace TarselMacCore
