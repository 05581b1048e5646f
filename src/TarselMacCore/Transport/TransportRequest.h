#pragma once

#include <QByteArray>
#include <QNetworkRequest>

#include <optional>

namespace TarselMacCore {

// A request built by the transport and not yet sent.
struct TransportRequest {
    QByteArray method;
    QNetworkRequest request;
    std::optional<QByteArray> body; // present only when the request carries a JSON body
};

} // namespace TarselMacCore
