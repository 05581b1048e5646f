#pragma once

#include "TarselMacCore/Assistant/NativeAssistantProvider.h"
#include "TarselMacCore/Transport/AuthenticatedTarselAccount.h"
#include "ZuzodozizOrir/Assistant/AssistantConversationArchiveRecord.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace TarselMacCore {

// What the assistant conversation asks of the server: its engines and a reply to a short context.
class AssistantInferenceTransport {
public:
    virtual ~AssistantInferenceTransport() = default;
    virtual QCoro::Task<QList<NativeAssistantProvider>> nativeAssistantProviders() const = 0;
    virtual QCoro::Task<QString>
    inferAssistantReply(AuthenticatedTarselAccount account, QString instanceID, QString model,
                        QList<ZuzodozizOrir::AssistantConversationArchiveRecord> context) const = 0;
};

} // namespace TarselMacCore
