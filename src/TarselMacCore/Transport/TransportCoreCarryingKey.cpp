// The typed send for requests that carry an API key.
#include "TarselMacCore/Transport/TransportCore.h"

namespace TarselMacCore {

TarselTransportError TransportCore::withKeyHidden(const TarselTransportError &error, const QString &key)
{
    if (error.kind() != TarselTransportError::Kind::server || !error.message())
        return error;
    QString message = *error.message();
    // A server may echo the key as sent or trimmed; either form is hidden.
    for (const QString &form : {key, key.trimmed()}) {
        if (!form.isEmpty())
            message.replace(form, QStringLiteral("[key hidden]"));
    }
    return TarselTransportError::server(error.status(), message);
}

QCoro::Task<nlohmann::json> TransportCore::sendCarryingKeyIn(TransportCore self, TransportRequest request,
                                                             QString key,
                                                             ZuzodozizOrir::CancellationToken token)
{
    std::optional<TarselTransportError> failure;
    try {
        auto sending = sendJsonIn(self, std::move(request), std::move(token));
        co_return co_await std::move(sending);
    } catch (const TarselTransportError &error) {
        failure = withKeyHidden(error, key);
    }
    throw *failure;
}

} // namespace TarselMacCore
