#pragma once

#include "TarselMacCore/Transport/TransportCore.h"
#include "TarselMacCore/Webhooks/WebhooksTransport.h"

namespace TarselMacCore {

// The webhooks family of the account's server:
//   GET /api/webhooks                   the overview itself
//   POST /api/webhooks                  {"credential": {...}}
//   PATCH /api/webhooks/<id>            any JSON (not read)
//   POST /api/webhooks/<id>/rotate      "{}" -> {"credential": {...}}
//   POST /api/webhooks/<id>/test        "{}" -> any JSON (not read)
//   DELETE /api/webhooks/<id>           any JSON (not read)
// An empty or malformed success body is `unreadable`; a refused id sends nothing.
class WebhooksClient final : public WebhooksTransport {
public:
    explicit WebhooksClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    QCoro::Task<WebhookOverview> webhookOverview() const override;
    QCoro::Task<WebhookCredential> createWebhook(nlohmann::json fields) const override;
    QCoro::Task<> updateWebhook(QString id, nlohmann::json changes) const override;
    QCoro::Task<WebhookCredential> rotateWebhook(QString id) const override;
    QCoro::Task<> testWebhook(QString id) const override;
    QCoro::Task<> deleteWebhook(QString id) const override;

private:
    static QCoro::Task<WebhookOverview> overviewIn(TransportCore core);
    // `id` empty: the collection itself. `action` empty: no further segment.
    static QCoro::Task<WebhookCredential> credentialIn(TransportCore core, QString id, QString action,
                                                       nlohmann::json body);
    static QCoro::Task<> ignoredIn(TransportCore core, QByteArray method, QString id, QString action,
                                   std::optional<nlohmann::json> body);

    TransportCore m_core;
};

} // namespace TarselMacCore
