#pragma once

#include "TarselMacCore/Worktree/WorktreeReview.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace TarselMacCore {

// A task's git worktree on the server. Failures: TarselTransportError (an id outside the id rule is
// `badOrigin`, thrown before anything is sent; a reply that is not the record, or a discard the server
// says did not happen, is `unreadable`) and the transfer errors of every request.
class TaskWorktreeTransport {
public:
    virtual ~TaskWorktreeTransport() = default;
    virtual QCoro::Task<WorktreeReview> worktreeReview(QString botId, QString threadId) const = 0;
    virtual QCoro::Task<> keepWorktree(QString botId, QString threadId) const = 0;
    // Deletes the worktree folder and its branch.
    virtual QCoro::Task<> discardWorktree(QString botId, QString threadId) const = 0;
};

} // namespace TarselMacCore
