#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace TarselMacCore {

// One signed-in session of the account: a browser or an application holding a session cookie for it.
struct AccountSession {
    QString id;        // the argument of revokeAccountSession
    QString createdAt; // the server's ISO-8601 text, kept as text
    QString updatedAt;
    std::optional<QString> userAgent;
    bool current = false; // the session of this application's own cookie

    bool operator==(const AccountSession &) const = default;

    static AccountSession fromJson(const nlohmann::json &json);
};

} // namespace TarselMacCore
