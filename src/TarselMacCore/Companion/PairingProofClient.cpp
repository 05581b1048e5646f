// A short-lived host proof for a phone pairing that this Mac is about to offer.
#include "TarselMacCore/Companion/PairingProofClient.h"

#include "TarselMacCore/Transport/AccountIdentityClient.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <QDateTime>
#include <QRegularExpression>

namespace TarselMacCore {

namespace {

// The pattern must cover the whole text, not just a part of it.
bool matches(const QString &text, const QString &pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

// The server's reply. Both fields are required, so a reply without an expiry time cannot pass as a
// proof.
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

// An empty nowMs falls back to the system clock; a supplied one decides the time that expiry is
// measured against.
PairingProofClient::PairingProofClient(TransportCore core, std::function<qint64()> nowMs)
    : m_core(std::move(core))
    , m_nowMs(nowMs ? std::move(nowMs) : [] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

// Hands copies of the core and the clock to a static coroutine, which therefore does not touch
// this client after a suspension and can outlive it.
QCoro::Task<QString> PairingProofClient::issueCompanionPairingHostProof(QString hostId, QString challengeId,
                                                                        QString access) const
{
    return issueCompanionPairingHostProofIn(m_core, m_nowMs, std::move(hostId), std::move(challengeId),
                                            std::move(access));
}

QCoro::Task<QString> PairingProofClient::issueCompanionPairingHostProofIn(TransportCore self,
                                                                          std::function<qint64()> nowMs,
                                                                          QString hostId, QString challengeId,
                                                                          QString access)
{
    // Malformed arguments fail before anything is sent. These are the same shapes that
    // CompanionStatus::pairingLink demands of the invitation.
    if (!matches(hostId, QStringLiteral("[a-f0-9]{64}")) ||
        !matches(
            challengeId,
            QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")) ||
        (access != u"full" && access != u"approvals"))
        throw TarselTransportError::unreadable();

    // Asks the server whose session this is before requesting the proof, since the stored account
    // may name a different user.
    auto asking = AccountIdentityClient(self).authenticatedAccountIdentity();
    const AuthenticatedTarselAccount identity = co_await std::move(asking);
    // A mismatch counts as having no session and ends here, before the proof request. An account
    // without a stored user id has nothing to compare and goes on.
    if (self.account().userID && *self.account().userID != identity.userID())
        throw TarselTransportError::noSession();

    const nlohmann::json body = {{"hostId", hostId.toStdString()},
                                 {"challengeId", challengeId.toStdString()},
                                 {"deviceKind", "ios"},
                                 {"access", access.toStdString()}};
    auto sending = self.send<PairingProof>(
        self.request("POST", QStringLiteral("/api/companion/pairing-proofs/host"), {}, body));
    const PairingProof reply = co_await std::move(sending);
    // The clock is read after the reply arrives, so time spent waiting counts against the proof.
    // It must expire strictly later than now: at 1000, an expiry of 1000 is refused and 1001 is
    // accepted.
    if (!matches(reply.proof, QStringLiteral("[A-Za-z0-9_-]{43}")) || !(reply.expiresAt > double(nowMs())))
        throw TarselTransportError::unreadable();
    // Only the proof is returned; its expiry time has served its purpose in the check above.
    co_return reply.proof;
}

} // namespace TarselMacCore
