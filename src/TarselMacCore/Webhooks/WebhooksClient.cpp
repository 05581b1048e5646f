/*
 * Turns each webhook operation into one HTTP request on the shared transport core. The public
 * methods are thin: they pass a copy of `m_core` to a static coroutine, whose parameters live in
 * its own frame, so a request under way does not depend on this object. Creation and rotation
 * share `credentialIn`; update, test and deletion share `ignoredIn`.
 */
#include "TarselMacCore/Webhooks/WebhooksClient.h"
#include "TarselMacCore/Transport/ApiPath.h"

#include "TarselMacCore/Transport/ReplyReaders.h"

namespace TarselMacCore {

namespace {

ApiPath webhookPath(const QString &id, const QString &action)
{
    ApiPath path(u"/api/webhooks");
    path.id(id);
    // With id `w1`, the action `test` gives /api/webhooks/w1/test, while an empty action stops at
    // /api/webhooks/w1.
    if (!action.isEmpty())
        path.then(action);
    return path;
}

} // namespace

QCoro::Task<WebhookOverview> WebhooksClient::webhookOverview() const
{
    return overviewIn(m_core);
}

QCoro::Task<WebhookOverview> WebhooksClient::overviewIn(TransportCore core)
{
    auto sending = core.send<WebhookOverview>(core.request("GET", QStringLiteral("/api/webhooks")));
    co_return co_await std::move(sending);
}

QCoro::Task<WebhookCredential> WebhooksClient::createWebhook(nlohmann::json fields) const
{
    return credentialIn(m_core, {}, {}, std::move(fields));
}

QCoro::Task<WebhookCredential> WebhooksClient::rotateWebhook(QString id) const
{
    return credentialIn(m_core, std::move(id), QStringLiteral("rotate"), nlohmann::json::object());
}

QCoro::Task<WebhookCredential> WebhooksClient::credentialIn(TransportCore core, QString id, QString action,
                                                            nlohmann::json body)
{
    // Creation passes no id and no action and so posts to the collection; branching on the action
    // keeps an empty id out of `webhookPath`.
    const ApiPath path = action.isEmpty() ? ApiPath(u"/api/webhooks") : webhookPath(id, action);
    auto sending =
        core.send<WebhookCredential>(core.request("POST", path, {}, body), [](const nlohmann::json &json) {
            return ReplyReaders::under<WebhookCredential>(json, "credential");
        });
    co_return co_await std::move(sending);
}

QCoro::Task<> WebhooksClient::updateWebhook(QString id, nlohmann::json changes) const
{
    return ignoredIn(m_core, "PATCH", std::move(id), {}, std::move(changes));
}

QCoro::Task<> WebhooksClient::testWebhook(QString id) const
{
    return ignoredIn(m_core, "POST", std::move(id), QStringLiteral("test"), nlohmann::json::object());
}

QCoro::Task<> WebhooksClient::deleteWebhook(QString id) const
{
    // Passes no body at all, unlike `testWebhook`, which passes an empty object.
    return ignoredIn(m_core, "DELETE", std::move(id), {}, std::nullopt);
}

QCoro::Task<> WebhooksClient::ignoredIn(TransportCore core, QByteArray method, QString id, QString action,
                                        std::optional<nlohmann::json> body)
{
    // The bool only gives `send` a result type and is dropped; a failure still reaches the caller
    // as an exception from the await.
    auto sending =
        core.send<bool>(core.request(method, webhookPath(id, action), {}, body), &ReplyReaders::acknowledged);
    co_await std::move(sending);
}

} // namespace TarselMacCore
