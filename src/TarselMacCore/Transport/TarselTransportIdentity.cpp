// Who the server says the session belongs to.
#include "TarselMacCore/Transport/TarselTransport.h"

#include "ZuzodozizOrir/Assistant/AssistantAccountScope.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore {

namespace {

// The get-session reply: JSON null means no session.
struct SessionPayload {
    // The user id as the session record gives it; identityIn accepts the reply only when it equals
    // userId.
    QString sessionUserId;
    QString userId;

    static std::optional<SessionPayload> read(const nlohmann::json &json)
    {
        using namespace ZuzodozizOrir::Json;
        // Null is an answer here, not an error, so it yields an empty optional. A reply of the
        // wrong shape throws instead, and send reports that as `unreadable`.
        if (json.is_null())
            return std::nullopt;
        expectObject(json);
        return SessionPayload{
            requiredWith(json, "session",
                         [](const nlohmann::json &session) {
                             expectObject(session);
                             return required<QString>(session, "userId");
                         }),
            requiredWith(json, "user",
                         [](const nlohmann::json &user) {
                             expectObject(user);
                             return required<QString>(user, "id");
                         }),
        };
    }
};

// Empty text counts as blank as well, because the loop then finds no character to object to.
bool blankOnly(const QString &text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

} // namespace

QCoro::Task<AuthenticatedTarselAccount> TarselTransport::authenticatedAccountIdentity() const
{
    return identityIn(*this);
}

// Takes the transport by value, so the copy lives in the coroutine frame and outlasts the object
// the call was made on.
QCoro::Task<AuthenticatedTarselAccount> TarselTransport::identityIn(TarselTransport self)
{
    auto reading = self.send<std::optional<SessionPayload>>(self.request("GET", "/api/auth/get-session"),
                                                            &SessionPayload::read);
    const std::optional<SessionPayload> payload = co_await std::move(reading);
    // A missing session, a blank user id and two records naming different users all end as
    // `noSession`. The payload is tested first because the other two conditions dereference it.
    if (!payload || blankOnly(payload->userId) || payload->userId != payload->sessionUserId)
        throw TarselTransportError::noSession();
    QString scope;
    try {
        // The scope is computed from this transport's origin text together with the user id the
        // server confirmed, not from an id the caller supplied.
        scope = ZuzodozizOrir::AssistantAccountScope::identifier(self.m_origin.text, payload->userId);
    } catch (const ZuzodozizOrir::AssistantAccountScopeError &) {
        throw TarselTransportError::noSession();
    }
    co_return AuthenticatedTarselAccount(self.m_origin, payload->userId, scope);
}

QCoro::Task<> TarselTransport::verifyAssistantAccount(AuthenticatedTarselAccount account) const
{
    return verifyAccountIn(*this, std::move(account));
}

QCoro::Task<> TarselTransport::verifyAccountIn(TarselTransport self, AuthenticatedTarselAccount account)
{
    // Both local checks come before the request, so an account from another origin or for another
    // user is turned down without asking the server.
    if (!(account.origin() == self.m_origin))
        throw TarselTransportError::noSession();
    // An account without a stored user id skips this check and relies on the server's answer
    // below.
    if (self.m_account.userID && *self.m_account.userID != account.userID())
        throw TarselTransportError::noSession();
    auto reading = identityIn(self);
    const AuthenticatedTarselAccount identity = co_await std::move(reading);
    // The whole identity is compared with the one the server reports now, so an account whose
    // session has since changed user fails.
    if (!(identity == account))
        throw TarselTransportError::noSession();
}

QCoro::Task<> TarselTransport::verifyAssistantAccount(QString accountScopeIdentifier) const
{
    return verifyScopeIn(*this, std::move(accountScopeIdentifier));
}

QCoro::Task<> TarselTransport::verifyScopeIn(TarselTransport self, QString accountScopeIdentifier)
{
    auto reading = identityIn(self);
    const AuthenticatedTarselAccount identity = co_await std::move(reading);
    // Here the caller gives only a scope, so the stored user id can be compared only once the
    // server has named the user.
    if (self.m_account.userID && *self.m_account.userID != identity.userID())
        throw TarselTransportError::noSession();
    if (identity.accountScopeIdentifier() != accountScopeIdentifier)
        throw TarselTransportError::noSession();
}

} // namespace TarselMacCore
