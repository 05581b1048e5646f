#pragma once

// Stand-ins for the server's side of Ask Tarsel that the conversation model asks: the confirmed identity,
// the visible-Drive status, and the providers and inference. Each counts its calls and runs `during` while
// its request is "in flight" (a sign-out, a change of the world).
#include "TarselMacCore/Assistant/AssistantConversationTransports.h"
#include "TarselMacCore/Assistant/AssistantInferenceTransport.h"
#include "TarselMacCore/Transport/TarselTransportError.h"

#include <functional>
#include <optional>
#include <stdexcept>

namespace ConversationModelFakes {

using namespace TarselMacCore;
using Record = ZuzodozizOrir::AssistantConversationArchiveRecord;

class FakeIdentity final : public AssistantIdentityTransport {
public:
    std::optional<AuthenticatedTarselAccount> identity;
    mutable int calls = 0;
    // Runs while the request is in flight.
    std::function<void()> during;

    QCoro::Task<AuthenticatedTarselAccount> authenticatedAccountIdentity() const override
    {
        ++calls;
        if (during)
            during();
        if (!identity)
            throw TarselTransportError::noSession();
        co_return *identity;
    }
};

class FakeDriveStatus final : public AssistantDriveStatusTransport {
public:
    bool connected = true;
    bool fails = false;
    mutable int calls = 0;
    std::function<void()> during;

    QCoro::Task<NativeVisibleDriveStatus> nativeVisibleDriveStatus() const override
    {
        ++calls;
        if (during)
            during();
        if (fails)
            throw std::runtime_error("offline");
        co_return NativeVisibleDriveStatus{false, connected, QStringLiteral("drive.file")};
    }
};

inline NativeAssistantProvider provider(const QString &id, QStringList models,
                                        const QString &defaultModel = {})
{
    NativeAssistantProvider p{id, "openai", "Provider " + id, defaultModel, {}};
    for (const QString &model : models)
        p.models << NativeAssistantProviderModel{model, model.toUpper()};
    return p;
}

class FakeInference final : public AssistantInferenceTransport {
public:
    QList<NativeAssistantProvider> providers{provider("p1", {"m1", "m2"}, "m2")};
    bool providersFail = false;
    mutable int providerCalls = 0;
    QString reply = QStringLiteral("Hello from Tarsel");
    mutable int failures = 0; // the next this many inferences fail
    mutable QList<QList<Record>> contexts;
    mutable QStringList instances;
    std::function<void()> during;

    QCoro::Task<QList<NativeAssistantProvider>> nativeAssistantProviders() const override
    {
        ++providerCalls;
        if (providersFail)
            throw std::runtime_error("offline");
        co_return providers;
    }
    QCoro::Task<QString> inferAssistantReply(AuthenticatedTarselAccount, QString instanceID, QString model,
                                             QList<Record> context) const override
    {
        contexts << context;
        instances << instanceID + "/" + model;
        if (during)
            during();
        if (failures > 0) {
            --failures;
            throw TarselTransportError::server(500, std::nullopt);
        }
        co_return reply;
    }
};

} // namespace ConversationModelFakes
