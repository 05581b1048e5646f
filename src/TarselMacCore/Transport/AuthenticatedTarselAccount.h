#pragma once

#include "TarselMacCore/Transport/ServerOrigin.h"

#include <QString>

namespace TarselMacCore {

class AccountIdentityClient;

// The identity the server confirmed for a session cookie. Only AccountIdentityClient's read makes one,
// so holding one means the server said so. Encrypted assistant storage is keyed by its scope identifier.
class AuthenticatedTarselAccount {
public:
    const ServerOrigin &origin() const { return m_origin; }
    const QString &userID() const { return m_userID; }
    // "account-v1-" and 64 lower-case hexadecimal digits.
    const QString &accountScopeIdentifier() const { return m_scope; }

    bool operator==(const AuthenticatedTarselAccount &) const = default;

private:
    friend class AccountIdentityClient;
    AuthenticatedTarselAccount(ServerOrigin origin, QString userID, QString scope)
        : m_origin(std::move(origin))
        , m_userID(std::move(userID))
        , m_scope(std::move(scope))
    {
    }

    ServerOrigin m_origin;
    QString m_userID;
    QString m_scope;
};

} // namespace TarselMacCore
