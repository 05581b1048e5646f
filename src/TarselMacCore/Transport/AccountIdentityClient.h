#pragma once

#include "TarselMacCore/Transport/AuthenticatedTarselAccount.h"
#include "TarselMacCore/Transport/TransportCore.h"

namespace TarselMacCore {

// Who the server says the session belongs to. The clients that must be sure of the account before or
// after a request (assistant inference, Drive synchronisation, pairing proofs, sign-in) compose it.
class AccountIdentityClient {
public:
    explicit AccountIdentityClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    // GET /api/auth/get-session. No session, a blank user id, a user id that differs from the session's,
    // or one the account scope refuses: `noSession`.
    QCoro::Task<AuthenticatedTarselAccount> authenticatedAccountIdentity() const;
    // Returns when the session still belongs to `account` (checked locally first, then on the server).
    QCoro::Task<> verifyAssistantAccount(AuthenticatedTarselAccount account) const;
    // Returns when the session belongs to the account with that scope identifier.
    QCoro::Task<> verifyAssistantAccount(QString accountScopeIdentifier) const;

private:
    static QCoro::Task<AuthenticatedTarselAccount> identityIn(TransportCore core);
    static QCoro::Task<> verifyAccountIn(TransportCore core, AuthenticatedTarselAccount account);
    static QCoro::Task<> verifyScopeIn(TransportCore core, QString accountScopeIdentifier);

    TransportCore m_core;
};

} // namespace TarselMacCore
