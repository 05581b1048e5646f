#pragma once

#include "TarselMacCore/ModelProviders/LocalModelServerDetector.h"
#include "TarselMacCore/ModelProviders/ModelProviderRecords.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace TarselMacCore {

// The server calls of the model-provider settings. Keys go to the server and are never read back; every
// input is checked before a request (NativeModelProviderInputError), server faults are
// TarselTransportError, and a server error text that quotes a sent key has it hidden.
class ModelProvidersTransport {
public:
    virtual ~ModelProvidersTransport() = default;

    // The provider rows and where their keys live: the account's key store, or, when that answers 401
    // for a session the server still knows, the server's own configuration.
    virtual QCoro::Task<NativeModelProviderKeys> modelProviderKeys() const = 0;
    // Stores a key; the server's verdict on it, when it gave a known one.
    virtual QCoro::Task<std::optional<NativeProviderKeyCheck>>
    saveModelProviderKey(QString key, QString provider, NativeModelProviderKeyScope scope) const = 0;
    virtual QCoro::Task<> removeModelProviderKey(QString provider,
                                                 NativeModelProviderKeyScope scope) const = 0;

    virtual QCoro::Task<QList<NativeCustomModelProvider>> customModelProviders() const = 0;
    // Returns the new provider's engine instance id. A blank key sends none.
    virtual QCoro::Task<QString> addCustomModelProvider(QString name, QString baseURL, QString format,
                                                        QStringList models,
                                                        std::optional<QString> apiKey) const = 0;
    virtual QCoro::Task<> removeCustomModelProvider(QString id) const = 0;
    // The model names the service lists (the first 64 as sent; an empty list is an answer).
    virtual QCoro::Task<QStringList> fetchCustomProviderModels(QString baseURL,
                                                               std::optional<QString> apiKey) const = 0;
    // Registers a model server on this computer as an OpenAI-format custom provider named after its kind,
    // with its models and no key; refused (invalidBaseURL) when the account's server is not on this
    // computer, since it could not reach the model server.
    virtual QCoro::Task<QString> addLocalModelServer(LocalModelServer server) const = 0;
};

} // namespace TarselMacCore
