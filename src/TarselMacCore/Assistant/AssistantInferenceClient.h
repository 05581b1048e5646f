#pragma once

#include "TarselMacCore/Assistant/AssistantInferenceTransport.h"
#include "TarselMacCore/Transport/TransportCore.h"

namespace TarselMacCore {

// The assistant's engines and its inference. The inference carries decrypted conversation text, so it is
// guarded more closely than other requests: the session must belong to the conversation's account before
// and after, the request and the reply are each at most 32 KiB, and the reply must be an uncompressed,
// uncached JSON reply.
class AssistantInferenceClient final : public AssistantInferenceTransport {
public:
    explicit AssistantInferenceClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    // The available engine instances with usable models, sorted by name (case-insensitive, stable).
    QCoro::Task<QList<NativeAssistantProvider>> nativeAssistantProviders() const override;
    // Identity, inference, identity: the session must belong to `account` before the request and again
    // after the reply. Context of 1 to 16 records; request and reply each at most 32,768 bytes.
    QCoro::Task<QString>
    inferAssistantReply(AuthenticatedTarselAccount account, QString instanceID, QString model,
                        QList<ZuzodozizOrir::AssistantConversationArchiveRecord> context) const override;

private:
    static QCoro::Task<QList<NativeAssistantProvider>> nativeAssistantProvidersIn(TransportCore core);
    static QCoro::Task<QString> inferIn(TransportCore core, AuthenticatedTarselAccount account,
                                        QString instanceID, QString model,
                                        QList<ZuzodozizOrir::AssistantConversationArchiveRecord> context);
    static QCoro::Task<QByteArray> inferenceExchange(TransportCore core, TransportRequest request);

    TransportCore m_core;
};

} // namespace TarselMacCore
