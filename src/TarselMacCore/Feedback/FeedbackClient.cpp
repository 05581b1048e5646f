/*
 * Sends the feedback calls to the account's server and turns the replies into values. Each public
 * method passes a copy of the transport core to a static coroutine, so the task does not depend on
 * this client staying alive. The coroutine builds the request and awaits the core, with a small
 * reader where only one member of the reply is wanted.
 */
#include "TarselMacCore/Feedback/FeedbackClient.h"

#include "TarselMacCore/Feedback/FeedbackRules.h"
#include "TarselMacCore/Transport/ReplyReaders.h"

namespace TarselMacCore {

// The body is built at the call itself, before the coroutine exists, so the task holds finished
// JSON.
QCoro::Task<QString> FeedbackClient::submitFeedback(FeedbackKind kind, QString title, QString body,
                                                    std::optional<QString> appVersion) const
{
    return submitIn(m_core, FeedbackRules::submission(kind, title, body, appVersion));
}

QCoro::Task<QString> FeedbackClient::submitIn(TransportCore core, nlohmann::json body)
{
    auto sending = core.send<QString>(
        core.request("POST", QStringLiteral("/api/feedback"), {}, body),
        [](const nlohmann::json &json) { return ReplyReaders::under<FlexibleString>(json, "id").value; });
    co_return co_await std::move(sending);
}

QCoro::Task<QList<FeedbackRequest>> FeedbackClient::feedbackRequests(FeedbackSort sort) const
{
    return requestsIn(m_core, sort);
}

QCoro::Task<QList<FeedbackRequest>> FeedbackClient::requestsIn(TransportCore core, FeedbackSort sort)
{
    auto sending = core.send<QList<FeedbackRequest>>(
        core.request("GET", QStringLiteral("/api/feedback/requests"),
                     {{QStringLiteral("sort"), toString(sort)}}),
        [](const nlohmann::json &json) {
            return ReplyReaders::listUnder<FeedbackRequest>(json, "requests");
        });
    co_return co_await std::move(sending);
}

QCoro::Task<FeedbackVote> FeedbackClient::voteFeedback(QString id) const
{
    return voteIn(m_core, std::move(id));
}

QCoro::Task<FeedbackVote> FeedbackClient::voteIn(TransportCore core, QString id)
{
    // The id becomes part of the path as it stands, so it is checked before the request is built.
    // A refused id sends nothing, and the error reaches the caller through the awaited task.
    if (!FeedbackRules::isSafeId(id))
        throw TarselTransportError::unreadable();
    // No reader is given, since the whole reply is the vote.
    auto sending = core.send<FeedbackVote>(
        core.request("POST", QString(QStringLiteral("/api/feedback/") + id + QStringLiteral("/vote"))));
    co_return co_await std::move(sending);
}

QCoro::Task<QList<FeedbackMineItem>> FeedbackClient::myFeedback() const
{
    return mineIn(m_core);
}

QCoro::Task<QList<FeedbackMineItem>> FeedbackClient::mineIn(TransportCore core)
{
    auto sending = core.send<QList<FeedbackMineItem>>(
        core.request("GET", QStringLiteral("/api/feedback/mine")),
        [](const nlohmann::json &json) { return ReplyReaders::listUnder<FeedbackMineItem>(json, "items"); });
    co_return co_await std::move(sending);
}

} // namespace TarselMacCore
