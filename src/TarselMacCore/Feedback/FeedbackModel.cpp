/*
 * Keeps the feedback draft, the two lists and their error text, and runs the load, send and vote
 * calls as coroutines. The public operations only hand a guarded pointer and a shared transport to
 * static coroutines, so a frame can outlive the store and still finish its call. After each await
 * the pointer is tested again before members are touched. Draft edits are announced by
 * draftChanged and the rest by changed; a finished send emits both, since it empties the draft as
 * well.
 */
#include "TarselMacCore/Feedback/FeedbackModel.h"

#include "TarselMacCore/Feedback/FeedbackRules.h"
#include "TarselMacCore/Transport/FailureSentences.h"

namespace TarselMacCore {

FeedbackModel::FeedbackModel(std::shared_ptr<const FeedbackTransport> transport,
                             std::optional<QString> appVersion, QObject *parent)
    : QObject(parent)
    , m_transport(std::move(transport))
    , m_appVersion(std::move(appVersion))
{
}

void FeedbackModel::setKind(FeedbackKind kind)
{
    if (m_kind == kind)
        return;
    m_kind = kind;
    Q_EMIT draftChanged();
}

void FeedbackModel::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    Q_EMIT draftChanged();
}

void FeedbackModel::setBody(const QString &body)
{
    if (m_body == body)
        return;
    m_body = body;
    Q_EMIT draftChanged();
}

// Only the choice is stored here: m_requests keeps its present order until the next load or
// answered vote sorts it by the new value.
void FeedbackModel::setSort(FeedbackSort sort)
{
    if (m_sort == sort)
        return;
    m_sort = sort;
    Q_EMIT changed();
}

qsizetype FeedbackModel::indexOf(const QString &id) const
{
    for (qsizetype index = 0; index < m_requests.size(); ++index) {
        if (m_requests[index].id == id)
            return index;
    }
    return -1;
}

// The coroutine gets its own shared_ptr to the transport, which keeps the transport alive until
// the replies are in, even if the store is destroyed meanwhile.
QCoro::Task<> FeedbackModel::load()
{
    return loadIn(this, m_transport);
}

QCoro::Task<> FeedbackModel::loadIn(QPointer<FeedbackModel> self,
                                    std::shared_ptr<const FeedbackTransport> transport)
{
    if (!self)
        co_return;
    // Both requests are under way before either is awaited.
    auto requesting = transport->feedbackRequests(self->m_sort);
    auto mining = transport->myFeedback();
    std::optional<QString> failure;
    // Kept apart from the failure text because it decides whether the second answer may be stored
    // and the old error cleared.
    bool requestsFailed = false;
    try {
        QList<FeedbackRequest> requests = co_await std::move(requesting);
        if (self)
            self->m_requests = FeedbackRules::sorted(std::move(requests), self->m_sort);
    } catch (...) {
        failure = currentFailureSentence(FailedOperation::feedback);
        requestsFailed = true;
    }
    // The second task is awaited even after the first failed. If only this one fails, the new
    // public list stays and the error is shown beside it.
    try {
        QList<FeedbackMineItem> mine = co_await std::move(mining);
        if (self && !requestsFailed) {
            self->m_mine = std::move(mine);
            self->m_error.reset();
        }
    } catch (...) {
        // The first failure wins, so a later one does not replace its sentence.
        if (!failure)
            failure = currentFailureSentence(FailedOperation::feedback);
    }
    if (!self)
        co_return;
    if (failure)
        self->m_error = failure;
    // Set after a failure too: it means that a load has finished, not that it succeeded.
    self->m_loaded = true;
    Q_EMIT self->changed();
}

QCoro::Task<bool> FeedbackModel::send()
{
    return sendIn(this, m_transport);
}

QCoro::Task<bool> FeedbackModel::sendIn(QPointer<FeedbackModel> self,
                                        std::shared_ptr<const FeedbackTransport> transport)
{
    // A value from problem() means the draft is not acceptable. The m_sending test refuses a
    // second send while one is running, so one draft is not submitted twice.
    if (!self || FeedbackRules::problem(self->m_title, self->m_body) || self->m_sending)
        co_return false;
    self->m_sending = true;
    self->m_sentMessage.reset();
    Q_EMIT self->changed();
    bool sent = false;
    try {
        auto submitting =
            transport->submitFeedback(self->m_kind, self->m_title, self->m_body, self->m_appVersion);
        co_await std::move(submitting);
        sent = true;
    } catch (...) {
        // The flag must be lowered here, because the return below leaves without touching it and a
        // flag left up would refuse every later send.
        if (self) {
            self->m_error = currentFailureSentence(FailedOperation::feedback);
            self->m_sending = false;
            Q_EMIT self->changed();
        }
    }
    if (!sent || !self)
        co_return false;
    self->m_sentMessage = self->m_kind == FeedbackKind::bug
                              ? QStringLiteral("Thanks — the bug report was sent.")
                              : QStringLiteral("Thanks — your request was sent.");
    self->m_title.clear();
    self->m_body.clear();
    self->m_error.reset();
    Q_EMIT self->draftChanged();
    Q_EMIT self->changed();
    try {
        auto mining = transport->myFeedback();
        QList<FeedbackMineItem> mine = co_await std::move(mining);
        if (self)
            self->m_mine = std::move(mine);
    } catch (...) {
        // The item was sent; a list that did not refresh says nothing.
    }
    // The server has accepted the item by now, so the result is true even when the store is gone.
    if (!self)
        co_return true;
    // Lowered only after the user's own list was asked for again, so no new send starts during
    // that refresh.
    self->m_sending = false;
    Q_EMIT self->changed();
    co_return true;
}

QCoro::Task<> FeedbackModel::toggleVote(FeedbackRequest request)
{
    return voteIn(this, m_transport, request.id);
}

QCoro::Task<> FeedbackModel::voteIn(QPointer<FeedbackModel> self,
                                    std::shared_ptr<const FeedbackTransport> transport, QString id)
{
    if (!self)
        co_return;
    const qsizetype index = self->indexOf(id);
    if (index < 0)
        co_return;
    // A copy, not a reference, since the list may be replaced during the await and this is what a
    // refusal restores.
    const FeedbackRequest previous = self->m_requests[index];
    self->m_requests[index] = FeedbackRules::applyVote(previous);
    Q_EMIT self->changed();
    try {
        auto voting = transport->voteFeedback(id);
        const FeedbackVote vote = co_await std::move(voting);
        if (!self)
            co_return;
        // The row is looked up again by id because a load may have moved or dropped it meanwhile.
        // The server's count replaces the guess: 4 votes show as 5 at once, and become 7 if the
        // answer says 7.
        if (const qsizetype now = self->indexOf(id); now >= 0) {
            self->m_requests[now].votes = vote.votes;
            self->m_requests[now].votedByMe = vote.votedByMe;
        }
        // Sorting waits for the answer, so the row does not jump at the moment of the click.
        self->m_requests = FeedbackRules::sorted(self->m_requests, self->m_sort);
        Q_EMIT self->changed();
    } catch (...) {
        if (!self)
            co_return;
        if (const qsizetype now = self->indexOf(id); now >= 0)
            self->m_requests[now] = previous;
        self->m_error = currentFailureSentence(FailedOperation::feedback);
        Q_EMIT self->changed();
    }
}

} // namespace TarselMacCore

#include "moc_FeedbackModel.cpp"
