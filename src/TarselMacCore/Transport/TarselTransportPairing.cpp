// A short-lived host proof for a phone pairing that this Mac is about to offer.
#include "TarselMacCore/Transport/TarselTransport.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <QRegularExpression>

namespace TarselMacCore {

namespace {

// The pattern must cover the whole text: without the anchoring, 64 hex digits inside a longer
// string would pass as a host id.
bool matches(const QString &text, const QString &pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

struct PairingProof {
    QString proof;
    double expiresAt = 0; // milliseconds since 1970-01-01 UTC

    static PairingProof fromJson(const nlohmann::json &json)
    {
        using namespace ZuzodozizOrir::Json;
        expectObject(json);
        return {required<QString>(json, "proof"), required<double>(json, "expiresAt")};
    }
};

} // namespace

QCoro::Task<QString> TarselTransport::issueCompanionPairingHostProof(QString hostId, QString challengeId,
                                                                     QString access) const
{
    const TarselTransport self = *this;
    // Arguments are checked before any request goes out. The host id must be lower-case hex, while
    // the challenge id may mix cases; `access` takes exactly two values.
    if (!matches(hostId, QStringLiteral("[a-f0-9]{64}")) ||
        !matches(
            challengeId,
            QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")) ||
        (access != u"full" && access != u"approvals"))
        throw TarselTransportError::unreadable();

    // The session's user is confirmed before the proof is requested, so no proof is asked for when
    // the session belongs to someone other than the stored user.
    auto asking = self.authenticatedAccountIdentity();
    const AuthenticatedTarselAccount identity = co_await std::move(asking);
    if (self.m_account.userID && *self.m_account.userID != identity.userID())
        throw TarselTransportError::noSession();

    const nlohmann::json body = {{"hostId", hostId.toStdString()},
                                 {"challengeId", challengeId.toStdString()},
                                 {"deviceKind", "ios"},
                                 {"access", access.toStdString()}};
    auto sending = self.send<PairingProof>(
        self.request("POST", QStringLiteral("/api/companion/pairing-proofs/host"), {}, body));
    const PairingProof reply = co_await std::move(sending);
    // The reply is checked as strictly as the arguments: exactly 43 characters of the URL-safe
    // alphabet and an expiry still ahead. An expiry equal to the present is refused: at 1000 ms,
    // 1000 fails and 1001 passes.
    if (!matches(reply.proof, QStringLiteral("[A-Za-z0-9_-]{43}")) ||
        !(reply.expiresAt > double(self.m_nowMs())))
        throw TarselTransportError::unreadable();
    co_return reply.proof;
}

} // namespace TarselMacCore
