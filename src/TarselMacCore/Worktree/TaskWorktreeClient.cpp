/*
 * Sends the three worktree requests: read the review, keep and discard. Each public method moves
 * its ids and a copy of the core into a static coroutine, which builds the path through
 * `worktreePath` and awaits the reply. The two changes read their reply only to confirm it and
 * return nothing, so the caller learns of trouble by exception.
 */
#include "TarselMacCore/Worktree/TaskWorktreeClient.h"

#include "TarselMacCore/Transport/ApiPath.h"
#include "TarselMacCore/Transport/ReplyReaders.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore {

namespace {

// "/api/bots/<botId>/tasks/<threadId>/worktree"; an id outside the rule is refused as `badOrigin`.
ApiPath worktreePath(const QString &botId, const QString &threadId)
{
    // Both ids are tested before any part of the path is built, so a refused id sends nothing. The
    // callers are coroutines, so the exception reaches whoever awaits the task.
    if (!ApiPath::acceptable(botId, ApiPath::IdFamily::composer) ||
        !ApiPath::acceptable(threadId, ApiPath::IdFamily::composer))
        throw TarselTransportError::badOrigin();
    ApiPath path(u"/api/bots");
    // Bot `b1` and thread `t2` give /api/bots/b1/tasks/t2/worktree, to which keep and discard add
    // one more segment.
    path.id(botId).then(u"tasks").id(threadId).then(u"worktree");
    return path;
}

bool readKept(const nlohmann::json &json)
{
    // The returned worktree must be a whole record; it is then dropped (the review is read again).
    ReplyReaders::under<ZuzodozizOrir::TaskWorktree>(json, "worktree");
    return true;
}

bool readDiscarded(const nlohmann::json &json)
{
    // Called for its check alone; the bool returned below only satisfies `send<bool>`.
    ReplyReaders::confirmed(json, "discarded");
    return true;
}

} // namespace

QCoro::Task<WorktreeReview> TaskWorktreeClient::worktreeReview(QString botId, QString threadId) const
{
    return reviewIn(m_core, std::move(botId), std::move(threadId));
}

QCoro::Task<> TaskWorktreeClient::keepWorktree(QString botId, QString threadId) const
{
    return keepIn(m_core, std::move(botId), std::move(threadId));
}

QCoro::Task<> TaskWorktreeClient::discardWorktree(QString botId, QString threadId) const
{
    return discardIn(m_core, std::move(botId), std::move(threadId));
}

QCoro::Task<WorktreeReview> TaskWorktreeClient::reviewIn(TransportCore core, QString botId, QString threadId)
{
    TransportRequest request = core.request("GET", worktreePath(botId, threadId));
    // Uses the bounded send, unlike keep and discard, because a review carries a whole diff and
    // can be large.
    auto sending =
        core.sendBounded<WorktreeReview>(std::move(request), reviewReplyLimit, &WorktreeReview::fromJson);
    co_return co_await std::move(sending);
}

QCoro::Task<> TaskWorktreeClient::keepIn(TransportCore core, QString botId, QString threadId)
{
    ApiPath path = worktreePath(botId, threadId);
    path.then(u"keep");
    TransportRequest request = core.request("POST", path, {}, nlohmann::json::object());
    auto sending = core.send<bool>(std::move(request), &readKept);
    co_await std::move(sending);
}

QCoro::Task<> TaskWorktreeClient::discardIn(TransportCore core, QString botId, QString threadId)
{
    ApiPath path = worktreePath(botId, threadId);
    path.then(u"discard");
    // The nested braces make an object with one key, {"confirm": true}, not an array.
    TransportRequest request = core.request("POST", path, {}, nlohmann::json{{"confirm", true}});
    auto sending = core.send<bool>(std::move(request), &readDiscarded);
    co_await std::move(sending);
}

} // namespace TarselMacCore
