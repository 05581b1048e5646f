#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace TarselMacCore {

// A server origin that passed the origin rule: any host over https, plain http only to a loopback
// host. `text` is kept exactly as validated (scheme and host in the letter case typed, a final "/"
// kept): it is what the "Origin" header carries and what an account saves. `url` is only for building
// request URLs.
struct ServerOrigin {
    QString text;
    QUrl url;

    bool operator==(const ServerOrigin &other) const { return text == other.text; }

    // No value for every refusal; never touches the network.
    static std::optional<ServerOrigin> validated(QStringView text);

    // Plain http: requests may only go out once the host is known to resolve to loopback alone.
    bool isPlainHttp() const;
    // The host as typed, lower-cased, without IPv6 brackets (what a resolver is asked).
    QString host() const;
};

} // namespace TarselMacCore
