// Who the server says the session belongs to.
#include "TarselMacCore/Transport/AccountIdentityClient.h"

#include "ZuzodozizOrir/Assistant/AssistantAccountScope.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore {

namespace {

// The get-session reply: JSON null means no session.
struct SessionPayload {
    // Read from `session.userId`. It names the same person as `userId` in a consistent reply, and
    // `identityIn` refuses the reply when the two differ.
    QString sessionUserId;
    QString userId;

    // An empty optional stands for JSON null alone. Any other value has to be an object holding
    // `session.userId` and `user.id`, so a malformed reply is not mistaken for a signed-out one.
    static std::optional<SessionPayload> read(const nlohmann::json &json)
    {
        using namespace ZuzodozizOrir::Json;
        // Null has to be handled before `expectObject`, because null is not an object.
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

// True for empty text as well, since the loop then finds nothing to object to: "" and "  " are
// blank, " a" is not.
bool blankOnly(const QString &text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

} // namespace

QCoro::Task<AuthenticatedTarselAccount> AccountIdentityClient::authenticatedAccountIdentity() const
{
    // The static coroutine takes its own copy of the core, so a task still running does not reach
    // back into this client.
    return identityIn(m_core);
}

QCoro::Task<AuthenticatedTarselAccount> AccountIdentityClient::identityIn(TransportCore self)
{
    auto reading = self.send<std::optional<SessionPayload>>(self.request("GET", "/api/auth/get-session"),
                                                            &SessionPayload::read);
    const std::optional<SessionPayload> payload = co_await std::move(reading);
    // `payload` is tested first because the later operands dereference it. Blankness is checked
    // apart from equality, as two empty ids would be equal.
    if (!payload || blankOnly(payload->userId) || payload->userId != payload->sessionUserId)
        throw TarselTransportError::noSession();
    QString scope;
    try {
        // The scope is derived from the server's origin together with the user id. Its refusal is
        // turned into `noSession`, so callers have one error to handle for an unusable identity.
        scope = ZuzodozizOrir::AssistantAccountScope::identifier(self.origin().text, payload->userId);
    } catch (const ZuzodozizOrir::AssistantAccountScopeError &) {
        throw TarselTransportError::noSession();
    }
    co_return AuthenticatedTarselAccount(self.origin(), payload->userId, scope);
}

QCoro::Task<> AccountIdentityClient::verifyAssistantAccount(AuthenticatedTarselAccount account) const
{
    return verifyAccountIn(m_core, std::move(account));
}

QCoro::Task<> AccountIdentityClient::verifyAccountIn(TransportCore self, AuthenticatedTarselAccount account)
{
    // The two local comparisons come first, so an account of another origin or user is refused
    // without a request.
    if (!(account.origin() == self.origin()))
        throw TarselTransportError::noSession();
    // A core that does not know its user id passes here and leaves the decision to the server's
    // answer.
    if (self.account().userID && *self.account().userID != account.userID())
        throw TarselTransportError::noSession();
    auto reading = identityIn(self);
    const AuthenticatedTarselAccount identity = co_await std::move(reading);
    // Equality covers origin, user id and scope identifier together.
    if (!(identity == account))
        throw TarselTransportError::noSession();
}

QCoro::Task<> AccountIdentityClient::verifyAssistantAccount(QString accountScopeIdentifier) const
{
    return verifyScopeIn(m_core, std::move(accountScopeIdentifier));
}

QCoro::Task<> AccountIdentityClient::verifyScopeIn(TransportCore self, QString accountScopeIdentifier)
{
    auto reading = identityIn(self);
    const AuthenticatedTarselAccount identity = co_await std::move(reading);
    // A scope identifier alone gives no user id to compare beforehand, so this check has to wait
    // for the server's answer, unlike in `verifyAccountIn`.
    if (self.account().userID && *self.account().userID != identity.userID())
        throw TarselTransportError::noSession();
    if (identity.accountScopeIdentifier() != accountScopeIdentifier)
        throw TarselTransportError::noSession();
}

} // namespace TarselMacCore
