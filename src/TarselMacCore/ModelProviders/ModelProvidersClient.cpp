/*
 * Carries out the provider calls against the account's server. A public method that takes input
 * validates it in an ordinary function and then passes cleaned values to a static coroutine, which
 * builds the request, sends it and reads the reply. Invalid input therefore throws at the call,
 * before there is a task to await. Built-in keys have two homes, the account's key store and the
 * server's configuration; modelProviderKeys reports which one applies, and the caller must pass
 * that scope back when it saves or removes a key.
 */
#include "TarselMacCore/ModelProviders/ModelProvidersClient.h"

#include "TarselMacCore/ModelProviders/ModelProviderInput.h"
#include "TarselMacCore/Transport/ApiPath.h"
#include "TarselMacCore/Transport/ReplyReaders.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QUrl>

namespace TarselMacCore {

namespace {

using Input = NativeModelProviderInputError;

// Reads both /api/user-keys and /api/providers, so the two replies must keep the same shape: rows
// under "providers".
QList<NativeModelProviderKey> keyRows(const nlohmann::json &json)
{
    return ReplyReaders::listUnder<NativeModelProviderKey>(json, "providers",
                                                           ReplyReaders::providerKeyRowLimit);
}

QList<NativeCustomModelProvider> customRows(const nlohmann::json &json)
{
    return ReplyReaders::listUnder<NativeCustomModelProvider>(json, "providers",
                                                              ReplyReaders::customProviderLimit);
}

// Extracts the verdict word from {"keyCheck": {"result": "ok"}}. The check is optional, and a word
// that fromRaw does not know also ends as none, so a new server verdict does not turn a completed
// save into a failure.
std::optional<NativeProviderKeyCheck> keyCheckOf(const nlohmann::json &json)
{
    using namespace ZuzodozizOrir::Json;
    expectObject(json);
    const auto check = optionalWith(json, "keyCheck", [](const nlohmann::json &value) {
        return ReplyReaders::under<QString>(value, "result");
    });
    return check ? ProviderKeyCheckText::fromRaw(*check) : std::nullopt;
}

// Builds the nested object for /api/config: provider "p" with key "k" gives {"providers": {"p":
// {"apiKey": "k"}}}. The doubled braces matter, because nlohmann reads a list of string-led pairs
// as an object and a bare pair as an array.
nlohmann::json serverConfigKey(const QString &provider, const QString &key)
{
    return {{"providers", {{provider.toStdString(), {{"apiKey", key.toStdString()}}}}}};
}

// The optional key of a custom provider: blank sends none; any other is checked.
QString optionalKey(const std::optional<QString> &apiKey)
{
    // An empty result stands for no key. It cannot be mistaken for a checked one, because
    // validatedKey throws instead of returning an empty text.
    if (!apiKey || ZuzodozizOrir::UnicodeText::isBlank(*apiKey))
        return {};
    return NativeModelProviderInput::validatedKey(*apiKey);
}

const QString customPath = QStringLiteral("/api/custom-providers");

} // namespace

QCoro::Task<NativeModelProviderKeys> ModelProvidersClient::modelProviderKeys() const
{
    return keysIn(m_core);
}

// Tries the account's key store first and turns to the server's own list only after a 401. The
// scope in the result records which of the two answered.
QCoro::Task<NativeModelProviderKeys> ModelProvidersClient::keysIn(TransportCore self)
{
    try {
        auto listing = self.send<QList<NativeModelProviderKey>>(
            self.request("GET", QStringLiteral("/api/user-keys")), &keyRows);
        // Awaited into a local first: an await inside a braced initializer is miscompiled by GCC 12.
        QList<NativeModelProviderKey> rows = co_await std::move(listing);
        co_return NativeModelProviderKeys{NativeModelProviderKeyScope::account, std::move(rows)};
    } catch (const TarselTransportError &error) {
        // Other statuses and other kinds of failure go to the caller unchanged. The fallback
        // stands after the handler because C++ does not allow co_await inside a catch block.
        if (error.kind() != TarselTransportError::Kind::server || error.status() != 401)
            throw;
    }
    // A 401 from the account store alone means the keys are the server's own; the session must still be
    // good, or that is the failure to report.
    auto identity = AccountIdentityClient(self).authenticatedAccountIdentity();
    // The identity itself is not used. It is awaited so that a failed session throws here, before
    // the server's list is requested.
    co_await std::move(identity);
    auto listing = self.send<QList<NativeModelProviderKey>>(
        self.request("GET", QStringLiteral("/api/providers")), &keyRows);
    QList<NativeModelProviderKey> rows = co_await std::move(listing);
    co_return NativeModelProviderKeys{NativeModelProviderKeyScope::thisServer, std::move(rows)};
}

QCoro::Task<std::optional<NativeProviderKeyCheck>>
ModelProvidersClient::saveModelProviderKey(QString key, QString provider,
                                           NativeModelProviderKeyScope scope) const
{
    // Checked here, before the coroutine starts, so bad input never reaches the network.
    const QString id = NativeModelProviderInput::validatedProviderID(provider);
    // The provider is checked before the key, so when both are wrong the error names the provider.
    const QString cleaned = NativeModelProviderInput::validatedKey(key);
    return saveKeyIn(m_core, cleaned, id, scope);
}

// Expects a provider and key that saveModelProviderKey has already validated; nothing is checked
// again here.
QCoro::Task<std::optional<NativeProviderKeyCheck>>
ModelProvidersClient::saveKeyIn(TransportCore self, QString key, QString provider,
                                NativeModelProviderKeyScope scope)
{
    // The scopes differ in more than the path: the account store takes a flat providerId and
    // apiKey, the server configuration a nested entry per provider.
    const TransportRequest request =
        scope == NativeModelProviderKeyScope::account
            ? self.request(
                  "PUT", QStringLiteral("/api/user-keys"), {},
                  nlohmann::json{{"providerId", provider.toStdString()}, {"apiKey", key.toStdString()}})
            : self.request("PUT", QStringLiteral("/api/config"), {}, serverConfigKey(provider, key));
    // The key is passed a second time beside the request so that an error text from the server
    // that quotes it can have it hidden.
    auto saving = self.sendCarryingKey<std::optional<NativeProviderKeyCheck>>(request, key, &keyCheckOf);
    co_return co_await std::move(saving);
}

QCoro::Task<> ModelProvidersClient::removeModelProviderKey(QString provider,
                                                           NativeModelProviderKeyScope scope) const
{
    return removeKeyIn(m_core, NativeModelProviderInput::validatedProviderID(provider), scope);
}

QCoro::Task<> ModelProvidersClient::removeKeyIn(TransportCore self, QString provider,
                                                NativeModelProviderKeyScope scope)
{
    // The account store has a DELETE for this. The server configuration has none here, so its key
    // is removed by writing an empty one: {"providers": {"p": {"apiKey": ""}}}.
    const TransportRequest request =
        scope == NativeModelProviderKeyScope::account
            ? self.request("DELETE", QStringLiteral("/api/user-keys"), {},
                           nlohmann::json{{"providerId", provider.toStdString()}})
            : self.request("PUT", QStringLiteral("/api/config"), {}, serverConfigKey(provider, QString()));
    auto removing = self.send<bool>(request, &ReplyReaders::acknowledged);
    co_await std::move(removing);
}

QCoro::Task<QList<NativeCustomModelProvider>> ModelProvidersClient::customModelProviders() const
{
    return customIn(m_core);
}

QCoro::Task<QList<NativeCustomModelProvider>> ModelProvidersClient::customIn(TransportCore self)
{
    auto listing = self.send<QList<NativeCustomModelProvider>>(self.request("GET", customPath), &customRows);
    co_return co_await std::move(listing);
}

// Checks run in the order name, format, URL, models, key, and the first fault is the one reported:
// a blank name together with a bad URL gives emptyName.
QCoro::Task<QString> ModelProvidersClient::addCustomModelProvider(QString name, QString baseURL,
                                                                  QString format, QStringList models,
                                                                  std::optional<QString> apiKey) const
{
    const QString trimmedName = ZuzodozizOrir::UnicodeText::trimmed(name);
    // The length is counted in graphemes, so an emoji built from several code points uses one of
    // the 60.
    if (trimmedName.isEmpty() || ZuzodozizOrir::UnicodeText::graphemeCount(trimmedName) > 60)
        throw Input(Input::Kind::emptyName);
    if (format != u"openai" && format != u"anthropic")
        throw Input(Input::Kind::unknownProvider);
    const QString url = NativeModelProviderInput::validatedBaseURL(baseURL);
    const QStringList names = NativeModelProviderInput::models(models);
    const QString key = optionalKey(apiKey);
    // Turns the empty text from optionalKey back into no key, so that the body leaves out "apiKey"
    // instead of sending an empty one.
    return addCustomIn(m_core, trimmedName, url, format, names,
                       key.isEmpty() ? std::nullopt : std::optional(key));
}

// Posts the cleaned values and returns the engine instance id from the reply, not the provider's
// own id. Removal takes the provider's id, which comes from the custom provider list.
QCoro::Task<QString> ModelProvidersClient::addCustomIn(TransportCore self, QString name, QString baseURL,
                                                       QString format, QStringList models,
                                                       std::optional<QString> apiKey)
{
    // "models" starts as an explicit array, and the names are appended to it below as strings.
    nlohmann::json body{{"name", name.toStdString()},
                        {"baseUrl", baseURL.toStdString()},
                        {"format", format.toStdString()},
                        {"models", nlohmann::json::array()}};
    for (const QString &model : models)
        body["models"].push_back(model.toStdString());
    if (apiKey)
        body["apiKey"] = apiKey->toStdString();
    // Without a key an empty text is passed, as there is then nothing to hide in an error.
    auto adding = self.sendCarryingKey<QString>(self.request("POST", customPath, {}, body),
                                                apiKey.value_or(QString()), [](const nlohmann::json &json) {
                                                    // The id is read and its value dropped; the result
                                                    // is the instance id on the next line.
                                                    ReplyReaders::under<QString>(json, "id");
                                                    return ReplyReaders::under<QString>(json, "instanceId");
                                                });
    co_return co_await std::move(adding);
}

QCoro::Task<QString> ModelProvidersClient::addLocalModelServer(LocalModelServer server) const
{
    // Tests the host of the account's server, not that of the model server. The base URL will be
    // used from that server, where a loopback address means its own computer.
    if (!LocalModelServerDetector::isLoopbackHost(m_core.origin().url.host()))
        throw Input(Input::Kind::invalidBaseURL);
    // Takes the ordinary path, so the found URL and model names meet the same checks as typed
    // ones; a server without models is refused with noModels.
    return addCustomModelProvider(LocalModelServer::providerName(server.kind), server.baseURL,
                                  QStringLiteral("openai"), server.models, std::nullopt);
}

QCoro::Task<> ModelProvidersClient::removeCustomModelProvider(QString id) const
{
    return removeCustomIn(m_core, NativeModelProviderInput::validatedProviderID(id));
}

QCoro::Task<> ModelProvidersClient::removeCustomIn(TransportCore self, QString id)
{
    // The id becomes part of the path without escaping. This relies on validatedProviderID, whose
    // character set has no slash, percent or question mark.
    auto removing =
        self.send<bool>(self.request("DELETE", customPath + u'/' + id), &ReplyReaders::acknowledged);
    co_await std::move(removing);
}

// Uses the same URL and key rules as addCustomModelProvider, so an address that can be looked up
// here is also accepted when the provider is added.
QCoro::Task<QStringList> ModelProvidersClient::fetchCustomProviderModels(QString baseURL,
                                                                         std::optional<QString> apiKey) const
{
    const QString url = NativeModelProviderInput::validatedBaseURL(baseURL);
    const QString key = optionalKey(apiKey);
    return fetchModelsIn(m_core, url, key.isEmpty() ? std::nullopt : std::optional(key));
}

QCoro::Task<QStringList> ModelProvidersClient::fetchModelsIn(TransportCore self, QString baseURL,
                                                             std::optional<QString> apiKey)
{
    nlohmann::json body{{"baseUrl", baseURL.toStdString()}};
    if (apiKey)
        body["apiKey"] = apiKey->toStdString();
    // The account's server does the asking: it gets the base URL and the optional key in the body
    // and answers with the names. This is why the URL must be reachable from there and not merely
    // from this computer.
    auto fetching = self.sendCarryingKey<QStringList>(
        self.request("POST", customPath + QStringLiteral("/fetch-models"), {}, body),
        apiKey.value_or(QString()), [](const nlohmann::json &json) {
            return ReplyReaders::firstTexts(json, "models", ReplyReaders::fetchedModelNameLimit);
        });
    co_return co_await std::move(fetching);
}

} // namespace TarselMacCore
