/*
 * Sends the one request that turns a scanned invitation into a paired device. pairIn first runs
 * acceptsLocally over the invitation and the device's proofs, then posts both as one JSON body and
 * decodes the reply into a PairResponse. Nothing is kept between calls.
 */
#include "ZuzodozizOrir/CompanionClient/CompanionPairing.h"
#include "ZuzodozizOrir/CompanionClient/CompanionReplyDecoding.h"

#include "ZuzodozizOrir/CompanionLink/CompanionTokens.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

bool CompanionPairing::acceptsLocally(const PairingInvite &invite, const DeviceProofs &proofs)
{
    // The pinned fingerprint must equal hostId, so the TLS identity being connected to is the one
    // the invitation names; a mismatch stops pairing before any format check runs.
    return invite.connection.hasPinnedTLS() && invite.connection.tlsFingerprint == invite.hostId &&
           CompanionTokens::isLowerHex64(invite.hostId) && CompanionTokens::isUuid(invite.challengeId) &&
           CompanionTokens::isToken43(invite.hostProof) && CompanionTokens::isToken43(proofs.deviceProof) &&
           CompanionTokens::isToken43(proofs.receiptId) && CompanionTokens::isDeviceId(proofs.deviceId) &&
           (invite.access == u"full" || invite.access == u"approvals");
}

QCoro::Task<PairResponse> CompanionPairing::pairIn(PairingInvite invite, DeviceProofs proofs,
                                                   std::shared_ptr<QNetworkAccessManager> session,
                                                   CancellationToken token)
{
    // Thrown inside the coroutine, so the caller meets this error when it awaits the task, not at
    // the call.
    if (!acceptsLocally(invite, proofs))
        throw APIError::transport(
            QStringLiteral("This invitation is incomplete. Scan the current account-bound QR "
                           "code shown by Tarsel on your Mac."));
    const CompanionClient client(invite.connection, std::nullopt, DeviceKind::ios, std::move(session));
    nlohmann::json body = nlohmann::json::object();
    Json::put(body, "credential", invite.credential);
    // deviceName and credential go out as given; acceptsLocally looks only at the other fields.
    Json::put(body, "deviceName", proofs.deviceName);
    Json::put(body, "hostId", invite.hostId);
    Json::put(body, "challengeId", invite.challengeId);
    Json::put(body, "hostProof", invite.hostProof);
    Json::put(body, "deviceProof", proofs.deviceProof);
    Json::put(body, "receiptId", proofs.receiptId);
    Json::put(body, "deviceId", proofs.deviceId);
    Json::put(body, "access", invite.access);
    auto sending = CompanionClient::sendIn(
        client, client.makeRequest("POST", QStringLiteral("/api/pair"), {}, body), std::move(token));
    const CompanionResponse response = co_await std::move(sending);
    co_return CompanionClient::decodeReply<PairResponse>(response.body);
}

} // namespace ZuzodozizOrir
