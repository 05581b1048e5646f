/*
 * Declares the networked implementation of ModelProvidersTransport. The public overrides are const
 * and leave the object unchanged; the work after validation is done by private static coroutines
 * that get the transport core and their arguments by value. A running task therefore depends on
 * its own copies and not on the client that started it.
 */
#pragma once

#include "TarselMacCore/ModelProviders/ModelProvidersTransport.h"
#include "TarselMacCore/Transport/AccountIdentityClient.h"
#include "TarselMacCore/Transport/TransportCore.h"

namespace TarselMacCore {

// The model-provider family of the account's server: provider keys (/api/user-keys, /api/providers,
// /api/config) and custom providers (/api/custom-providers).
class ModelProvidersClient final : public ModelProvidersTransport {
public:
    explicit ModelProvidersClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    QCoro::Task<NativeModelProviderKeys> modelProviderKeys() const override;
    QCoro::Task<std::optional<NativeProviderKeyCheck>>
    saveModelProviderKey(QString key, QString provider, NativeModelProviderKeyScope scope) const override;
    QCoro::Task<> removeModelProviderKey(QString provider, NativeModelProviderKeyScope scope) const override;

    QCoro::Task<QList<NativeCustomModelProvider>> customModelProviders() const override;
    QCoro::Task<QString> addCustomModelProvider(QString name, QString baseURL, QString format,
                                                QStringList models,
                                                std::optional<QString> apiKey) const override;
    QCoro::Task<> removeCustomModelProvider(QString id) const override;
    QCoro::Task<QStringList> fetchCustomProviderModels(QString baseURL,
                                                       std::optional<QString> apiKey) const override;
    QCoro::Task<QString> addLocalModelServer(LocalModelServer server) const override;

    // The reference is into this client and must not outlive it; copy the core to keep it longer.
    const TransportCore &core() const { return m_core; }

private:
    // The coroutines from here on are static and take no references for a reason: parameters taken
    // by value are moved or copied into the coroutine frame, so they survive each suspension. A
    // member coroutine would use `this` after an await, when the client may be gone. Keep both
    // traits when adding one. They also expect cleaned arguments, since the checks are in the
    // public methods.
    static QCoro::Task<NativeModelProviderKeys> keysIn(TransportCore core);
    static QCoro::Task<std::optional<NativeProviderKeyCheck>>
    saveKeyIn(TransportCore core, QString key, QString provider, NativeModelProviderKeyScope scope);
    static QCoro::Task<> removeKeyIn(TransportCore core, QString provider, NativeModelProviderKeyScope scope);
    static QCoro::Task<QList<NativeCustomModelProvider>> customIn(TransportCore core);
    static QCoro::Task<QString> addCustomIn(TransportCore core, QString name, QString baseURL, QString format,
                                            QStringList models, std::optional<QString> apiKey);
    static QCoro::Task<> removeCustomIn(TransportCore core, QString id);
    static QCoro::Task<QStringList> fetchModelsIn(TransportCore core, QString baseURL,
                                                  std::optional<QString> apiKey);

    // Set once in the constructor. The public methods copy it into the coroutine they start, and
    // addLocalModelServer also reads the account server's host from it.
    TransportCore m_core;
};

} // namespace TarselMacCore
