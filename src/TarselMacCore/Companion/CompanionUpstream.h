#pragma once

#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QDebug;

namespace TarselMacCore {

// The hosted account server the companion follows: its origin ("https://host[:port]") and the account's
// session cookie. Its text form names only the origin: the cookie is never written to text or logs.
struct CompanionUpstream {
    QString origin;
    QString cookieName;
    QString cookieValue;

    bool operator==(const CompanionUpstream &) const = default;

    // "CompanionUpstream(" + origin + ")".
    QString description() const;

    // The upstream for the signed-in account: none without an account, for an origin that is not https,
    // for a loopback host (a local server is reached without an upstream) and without a whole cookie.
    static std::optional<CompanionUpstream> following(const std::optional<ZerezuvAccount> &account);

    // "localhost", "*.localhost", "::1" and "127.a.b.c" (four non-empty parts), brackets ignored. Expects
    // the host lower-cased.
    static bool isLoopback(const QString &host);
};

QDebug operator<<(QDebug debug, const CompanionUpstream &upstream);

// The line the companion reads on its standard input at start: {"cookieName":…,"cookieValue":…} written
// compactly with sorted keys, then one line feed. None without an upstream.
std::optional<QByteArray> companionUpstreamCredentialLine(const std::optional<CompanionUpstream> &upstream);

} // namespace TarselMacCore
