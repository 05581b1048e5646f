/*
 * Sends approval answers and "always allow" grants to the companion. The confirmed calls validate
 * the reference, build the request, send it, check for cancellation, and then judge status and
 * body against what was asked. A grant also reads the health route first and goes out only if the
 * version fits. The direct forms just build and send. The transport methods at the end forward to
 * these static coroutines with the stored client.
 */
#include "ZuzodozizOrir/CompanionClient/CompanionApprovals.h"

#include "ZuzodozizOrir/CompanionClient/CompanionStatusReads.h"
#include "ZuzodozizOrir/CompanionClient/CompanionWrites.h"

#include <nlohmann/json.hpp>

namespace ZuzodozizOrir {

namespace {

using nlohmann::json;

// Shared first gate of both confirmed calls. They append the target's ids to the path as they
// stand, whereas the direct forms pass theirs through pathSegment, so this must run before a
// request is built.
bool validReference(const ApprovalReference &reference)
{
    return reference.context.target.isValid() && ComposerTarget::validId(reference.cardId) &&
           ApprovalContract::validRequestId(reference.requestId);
}

} // namespace

QCoro::Task<ApprovalGrantReceipt> CompanionApprovals::grantApprovalIn(CompanionClient client,
                                                                      ApprovalReference reference,
                                                                      CancellationToken token)
{
    // allowKey is optional and is dereferenced when the body is built below, so its presence has
    // to be settled here.
    if (!validReference(reference) || !ApprovalContract::canAlwaysAllow(reference) || !reference.allowKey)
        throw ApprovalError(ApprovalError::Kind::invalidReference);
    token.throwIfCancelled();
    // Built before the health check but held back until that passes. The body names thread,
    // request and card along with the key, tying the grant to the approval it came from.
    CompanionRequest grant = client.makeRequest(
        "POST",
        QStringLiteral("/api/bots/") + reference.context.target.ownerId + QStringLiteral("/always-allow"), {},
        json{{"allowKey", reference.allowKey->toStdString()},
             {"expectedThreadId", reference.context.target.threadId.toStdString()},
             {"requestId", reference.requestId.toStdString()},
             {"cardId", reference.cardId.toStdString()}});
    CompanionRequest health = CompanionStatusReads::statusRequest(client, QStringLiteral("/api/health"));
    const CompanionResponse healthReply =
        co_await CompanionClient::performIn(client, std::move(health), token);
    // Cancellation is looked at before the reply is judged, so a cancelled call ends as cancelled
    // even if the reply was also a failure.
    token.throwIfCancelled();
    CompanionClient::check(healthReply);
    // Stops before the grant is sent, so a companion without the expected version stores nothing
    // from this call.
    if (!CompanionWrites::speaksVersion(healthReply, "approvalActionVersion"))
        throw ApprovalError(ApprovalError::Kind::upgradeRequired);
    // Last chance to cancel before the write leaves; after this a cancellation can no longer
    // prevent the request from being started.
    token.throwIfCancelled();
    const CompanionResponse reply = co_await CompanionClient::performIn(client, std::move(grant), token);
    token.throwIfCancelled();
    CompanionClient::check(reply);
    // Stricter than the check above: a 204 that passed it would still end as invalidReceipt, since
    // the body is needed as proof.
    if (reply.status != 200)
        throw ApprovalError(ApprovalError::Kind::invalidReceipt);
    co_return ApprovalGrantReceipt::decode(reply.body, reference);
}

QCoro::Task<ApprovalOutcome>
CompanionApprovals::respondToApprovalIn(CompanionClient client, ApprovalReference reference,
                                        ApprovalAction action, DeviceKind deviceKind, CancellationToken token)
{
    // The action is tested against this very reference, so a valid reference alone is not enough.
    if (!validReference(reference) || !ApprovalContract::allows(action, reference))
        throw ApprovalError(ApprovalError::Kind::invalidReference);
    token.throwIfCancelled();
    json body{{"requestId", reference.requestId.toStdString()},
              {"behavior", action.behavior().toStdString()}};
    // The message key is left out entirely when the action carries no text, rather than sent as
    // null.
    if (const auto message = action.answerText())
        body["message"] = message->toStdString();
    CompanionRequest request = client.makeRequest(
        "POST",
        QStringLiteral("/api/threads/") + reference.context.target.threadId + QStringLiteral("/respond"), {},
        body);
    // The kind comes from the argument, not from the client, which lets a hardware answer travel
    // over the same client as an ordinary one.
    request.request.setRawHeader(deviceKindHeaderField, toString(deviceKind).toUtf8());
    const CompanionResponse reply = co_await CompanionClient::performIn(client, std::move(request), token);
    token.throwIfCancelled();
    CompanionClient::check(reply);
    if (reply.status != 200)
        throw ApprovalError(ApprovalError::Kind::invalidReceipt);
    co_return ApprovalContract::response(reply.body, action);
}

// Neither ids nor behavior are checked, and the reply is dropped: the caller learns only whether
// sendIn succeeded.
QCoro::Task<> CompanionApprovals::respondIn(CompanionClient client, QString threadId, QString requestId,
                                            QString behavior, std::optional<QString> message)
{
    json body{{"requestId", requestId.toStdString()}, {"behavior", behavior.toStdString()}};
    if (message)
        body["message"] = message->toStdString();
    CompanionRequest request = client.makeRequest(
        "POST", QStringLiteral("/api/threads/") + CompanionClient::pathSegment(threadId) + u"/respond", {},
        body);
    co_await CompanionClient::sendIn(client, std::move(request));
}

// Sends the key alone, with no thread, request or card and no version query beforehand, unlike
// grantApprovalIn.
QCoro::Task<> CompanionApprovals::alwaysAllowIn(CompanionClient client, QString botId, QString key)
{
    CompanionRequest request = client.makeRequest(
        "POST", QStringLiteral("/api/bots/") + CompanionClient::pathSegment(botId) + u"/always-allow", {},
        json{{"allowKey", key.toStdString()}});
    co_await CompanionClient::sendIn(client, std::move(request));
}

// The coroutine takes its client by value, so it works on a copy of m_client instead of referring
// back to this transport.
QCoro::Task<ApprovalGrantReceipt> CompanionActionsTransport::grantApproval(ApprovalReference reference,
                                                                           CancellationToken token) const
{
    return CompanionApprovals::grantApprovalIn(m_client, std::move(reference), std::move(token));
}

QCoro::Task<ApprovalOutcome> CompanionActionsTransport::respondToApproval(ApprovalReference reference,
                                                                          ApprovalAction action,
                                                                          CancellationToken token) const
{
    // Answers as the kind the client itself reports.
    return CompanionApprovals::respondToApprovalIn(m_client, std::move(reference), std::move(action),
                                                   m_client.deviceKind(), std::move(token));
}

QCoro::Task<ApprovalOutcome>
CompanionActionsTransport::respondToHardwareApproval(ApprovalReference reference, ApprovalAction action,
                                                     CancellationToken token) const
{
    // Differs from respondToApproval only in the fixed kind.
    return CompanionApprovals::respondToApprovalIn(m_client, std::move(reference), std::move(action),
                                                   DeviceKind::hardware, std::move(token));
}

QCoro::Task<ComposerAcknowledgment> CompanionActionsTransport::sendOrdinary(QString text, ComposerTarget to,
                                                                            CancellationToken token) const
{
    return CompanionWrites::sendOrdinaryIn(m_client, std::move(text), std::move(to), std::move(token));
}

} // namespace ZuzodozizOrir
