#pragma once

// Stand-ins for the server's side of Ask Tarsel that the conversation model asks: the confirmed identity,
// the visible-Drive status, and the providers and inference. Each counts its calls and runs `during` while
// its request is "in flight" (a sign-out, a change of the world). And the signed-in account as the
// conversation and its view read it, without a session.
#include "TarselMacCore/Assistant/AssistantConversationTransports.h"
#include "TarselMacCore/Assistant/AssistantInferenceTransport.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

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
    // "local" is a server that keeps the objects in its own folder.
    QString scope = QStringLiteral("drive.file");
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
        co_return NativeVisibleDriveStatus{false, connected, scope};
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

// The signed-in account, set by the test; each change is told to those watching, as the session tells them
// of a sign-in or sign-out.
class SignedIn {
public:
    std::optional<ZerezuvAccount> account() const { return m_account; }
    void set(std::optional<ZerezuvAccount> account)
    {
        m_account = std::move(account);
        const auto watchers = m_watchers;
        for (const auto &[context, then] : watchers) {
            if (context)
                then();
        }
    }
    // Reads the account now, for as long as this lives.
    std::function<std::optional<ZerezuvAccount>()> reader()
    {
        return [this] { return m_account; };
    }
    // Calls `then` while `context` lives, at each change.
    void watch(QObject *context, std::function<void()> then)
    {
        m_watchers.emplace_back(QPointer<QObject>(context), std::move(then));
    }

private:
    std::optional<ZerezuvAccount> m_account;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_watchers;
};

} // namespace ConversationModelFakes
