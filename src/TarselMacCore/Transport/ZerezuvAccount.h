#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace TarselMacCore {

// The saved session of one server: the origin text as the user entered it (trimmed), the name and
// value of the server's session cookie, and the user's id once the server has confirmed it. Kept as
// JSON in one keychain item; the cookie value is a secret and is never logged.
struct ZerezuvAccount {
    QString origin;
    QString cookieName;
    QString cookieValue;
    std::optional<QString> userID;

    bool operator==(const ZerezuvAccount &) const = default;

    // Keys "origin", "cookieName", "cookieValue" (required text) and "userID" (optional; null reads as
    // absent); other keys are ignored. Throws DecodingError on a missing or mistyped member.
    static ZerezuvAccount fromJson(const nlohmann::json &json);
    // "userID" only when present, never null.
    nlohmann::json toJson() const;

    // The "Cookie" header value: name "=" value, nothing added, removed or escaped.
    QByteArray cookieHeader() const;
    // False when the name or value holds CR, LF or NUL, which could end a header early.
    bool cookieIsSendable() const;
};

} // namespace TarselMacCore
