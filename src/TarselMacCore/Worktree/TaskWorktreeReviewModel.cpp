/*
 * Drives the review of one task's worktree: loading it, keeping it or discarding it, with a single
 * `changed` signal for all state. Each public method sets its busy state and signals first, then
 * starts a static coroutine that holds the model by QPointer and owns copies of the ids and the
 * transport. A failed load is told in the phase; a failed keep or discard is told in the message
 * and leaves the phase as it was.
 */
#include "TarselMacCore/Worktree/TaskWorktreeReviewModel.h"

#include "Platform/PlatformWords.h"
#include "TarselMacCore/Transport/FailureSentences.h"

namespace TarselMacCore {

namespace {

// The server's own sentence when it refused with one; every other failure reads the same.
QString failureText(const std::exception_ptr &error)
{
    return failureSentence(FailedOperation::worktreeReview, error);
}

} // namespace

QString TaskWorktreeReviewModel::failureSentence()
{
    return TarselMacCore::failureSentence(FailedOperation::worktreeReview, std::optional<TransportFailure>());
}

QString TaskWorktreeReviewModel::keptNotice()
{
    return Platform::PlatformWords::local(
        QStringLiteral("Kept. The worktree stays on this Mac until you discard it."));
}

TaskWorktreeReviewModel::TaskWorktreeReviewModel(QString botId, QString threadId,
                                                 std::shared_ptr<const TaskWorktreeTransport> transport,
                                                 QObject *parent)
    : QObject(parent)
    , m_botId(std::move(botId))
    , m_threadId(std::move(threadId))
    , m_transport(std::move(transport))
{
}

void TaskWorktreeReviewModel::setMessage(std::optional<QString> message)
{
    m_message = std::move(message);
    Q_EMIT changed();
}

QCoro::Task<> TaskWorktreeReviewModel::load()
{
    // Must come before the coroutine, which starts running at the call and could otherwise have
    // its result overwritten by the loading phase. The last review is not cleared here.
    m_phase = Phase{Phase::Kind::loading, {}};
    Q_EMIT changed();
    return loadIn(this, m_transport, m_botId, m_threadId);
}

QCoro::Task<> TaskWorktreeReviewModel::keep()
{
    m_working = true;
    Q_EMIT changed();
    return keepIn(this, m_transport, m_botId, m_threadId);
}

QCoro::Task<> TaskWorktreeReviewModel::discardConfirmed()
{
    m_working = true;
    Q_EMIT changed();
    return discardIn(this, m_transport, m_botId, m_threadId);
}

QCoro::Task<> TaskWorktreeReviewModel::loadIn(QPointer<TaskWorktreeReviewModel> self,
                                              std::shared_ptr<const TaskWorktreeTransport> transport,
                                              QString botId, QString threadId)
{
    std::exception_ptr failure;
    std::optional<WorktreeReview> review;
    try {
        auto reading = transport->worktreeReview(botId, threadId);
        review = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Set only when the await returned, so the other branch always has an exception to describe.
    if (review) {
        self->m_review = std::move(review);
        self->m_phase = Phase{Phase::Kind::ready, {}};
    } else {
        // The earlier review stays in `m_review`, so readers must go by the phase to know whether
        // it is current.
        self->m_phase = Phase{Phase::Kind::failed, failureText(failure)};
    }
    Q_EMIT self->changed();
}

QCoro::Task<> TaskWorktreeReviewModel::keepIn(QPointer<TaskWorktreeReviewModel> self,
                                              std::shared_ptr<const TaskWorktreeTransport> transport,
                                              QString botId, QString threadId)
{
    std::exception_ptr failure;
    try {
        auto keeping = transport->keepWorktree(botId, threadId);
        co_await std::move(keeping);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // Written straight to the field, not through `setMessage`, so that the message and the end
        // of the work arrive in one signal.
        self->m_message = failureText(failure);
        self->m_working = false;
        Q_EMIT self->changed();
        co_return;
    }
    // Set before the reload, whose first `changed` then announces the notice together with the
    // loading phase. The notice stands even if the reload fails, since the keep itself succeeded.
    self->m_message = keptNotice();
    auto reloading = self->load();
    co_await std::move(reloading);
    // The reload is a second wait during which the model can be destroyed, so the earlier check no
    // longer counts.
    if (!self)
        co_return;
    // Cleared only now, so the model counts as working through both the request and the reload.
    self->m_working = false;
    Q_EMIT self->changed();
}

QCoro::Task<> TaskWorktreeReviewModel::discardIn(QPointer<TaskWorktreeReviewModel> self,
                                                 std::shared_ptr<const TaskWorktreeTransport> transport,
                                                 QString botId, QString threadId)
{
    std::exception_ptr failure;
    try {
        auto discarding = transport->discardWorktree(botId, threadId);
        co_await std::move(discarding);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        self->m_message = failureText(failure);
    } else {
        // There is nothing left to read after a discard, so the review is dropped and the phase
        // becomes discarded without a reload.
        self->m_review.reset();
        self->m_phase = Phase{Phase::Kind::discarded, {}};
    }
    self->m_working = false;
    Q_EMIT self->changed();
}

} // namespace TarselMacCore

#include "moc_TaskWorktreeReviewModel.cpp"
