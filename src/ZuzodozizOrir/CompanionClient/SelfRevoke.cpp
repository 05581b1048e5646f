/*
 * Withdraws this device's own credential by sending a DELETE and reading the `revoked` flag of the
 * reply. The strict call turns a missing token, a false flag and a 401 into the same outcome, and
 * the best-effort call wraps it so that a failure becomes an empty result.
 */
#include "ZuzodozizOrir/CompanionClient/SelfRevoke.h"

namespace ZuzodozizOrir {

QCoro::Task<SelfRevoke::Outcome> SelfRevoke::revokeSelfIn(CompanionClient client, double timeoutSeconds,
                                                          CancellationToken token)
{
    // Without a token there is nothing to withdraw, so this returns before any request is built.
    if (!client.token())
        co_return Outcome::alreadyUnpaired;
    CompanionRequest request = client.makeRequest("DELETE", QStringLiteral("/api/devices/self"));
    // Qt takes whole milliseconds, so 2.5 seconds becomes 2500; a value under one millisecond
    // truncates to 0, which turns the timeout off.
    request.request.setTransferTimeout(int(timeoutSeconds * 1000));
    try {
        auto sending = CompanionClient::sendIn(client, std::move(request), std::move(token));
        const CompanionResponse response = co_await std::move(sending);
        const Json::Value receipt = [&] {
            try {
                return Json::parseOrThrow(response.body);
            } catch (const DecodingError &) {
                throw CompanionClient::unreadableReply();
            }
        }();
        bool revoked = false;
        try {
            Json::expectObject(receipt);
            revoked = Json::required<bool>(receipt, "revoked");
        } catch (const DecodingError &) {
            throw CompanionClient::unreadableReply();
        }
        co_return revoked ? Outcome::revoked : Outcome::alreadyUnpaired;
    } catch (const APIError &error) {
        // A 401 means the computer no longer accepts the credential, which is the state the caller
        // wanted.
        if (error.isUnauthorized())
            co_return Outcome::alreadyUnpaired;
        throw;
    }
}

QCoro::Task<std::optional<SelfRevoke::Outcome>>
SelfRevoke::revokeSelfBestEffortIn(CompanionClient client, double timeoutSeconds, CancellationToken token)
{
    try {
        auto revoking = revokeSelfIn(std::move(client), timeoutSeconds, std::move(token));
        co_return co_await std::move(revoking);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

} // namespace ZuzodozizOrir
