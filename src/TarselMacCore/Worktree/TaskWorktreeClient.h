#pragma once

#include "TarselMacCore/Transport/TransportCore.h"
#include "TarselMacCore/Worktree/TaskWorktreeTransport.h"

namespace TarselMacCore {

// The task worktree family of the account's server: GET /api/bots/{botId}/tasks/{threadId}/worktree and
// POST .../keep and .../discard. Both ids must pass the composer id rule; they then need no escaping.
class TaskWorktreeClient final : public TaskWorktreeTransport {
public:
    // The most of a review's body that is read: the server cuts the diff at 256 KiB, which escaping in
    // JSON can grow several times, and adds up to 200 commits and the file list.
    static constexpr qint64 reviewReplyLimit = 8 * 1024 * 1024;

    explicit TaskWorktreeClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    QCoro::Task<WorktreeReview> worktreeReview(QString botId, QString threadId) const override;
    QCoro::Task<> keepWorktree(QString botId, QString threadId) const override;
    QCoro::Task<> discardWorktree(QString botId, QString threadId) const override;

private:
    static QCoro::Task<WorktreeReview> reviewIn(TransportCore core, QString botId, QString threadId);
    static QCoro::Task<> keepIn(TransportCore core, QString botId, QString threadId);
    static QCoro::Task<> discardIn(TransportCore core, QString botId, QString threadId);

    TransportCore m_core;
};

} // namespace TarselMacCore
