/*
 * Keeps the drafts of one session and runs their sends, at most one per context at a time. enter
 * hands out the lease that edit and submit require; submit registers a Request and starts run,
 * which awaits the transport while expire races it against a timer. invalidate gives a send up and
 * cancels it but leaves it registered, and finish is what removes it. Signals can reach handlers
 * in the middle of these steps, so state is updated before it is announced and checked again after
 * each wait.
 */
#include "ZuzodozizOrir/Composer/ComposerCoordinator.h"

#include "ZuzodozizOrir/Async/OperationErrors.h"
#include "ZuzodozizOrir/Async/Sleep.h"
#include "ZuzodozizOrir/CompanionLink/APIError.h"
#include "ZuzodozizOrir/Composer/ComposerSendError.h"
#include "ZuzodozizOrir/Composer/ComposerText.h"
#include "ZuzodozizOrir/Store/CompanionState.h"

#include <algorithm>

namespace ZuzodozizOrir {

const QString ComposerCoordinator::recoveryMessage = QStringLiteral(
    "Couldn't confirm the send. Check the conversation before trying again. Your draft is still here.");
const QString ComposerCoordinator::capacityMessage = QStringLiteral(
    "There are too many saved drafts. Clear a draft in another conversation before writing here.");
// Shown while a given-up request is still registered; finish then replaces it with
// recoveryMessage.
const QString ComposerCoordinator::closingMessage = QStringLiteral(
    "Couldn't confirm the send. Check the conversation before trying again. Your draft is still "
    "here. The previous request is still closing.");
const QString ComposerCoordinator::busyMessage =
    QStringLiteral("Previous requests are still closing. Your draft is still here.");
const QString ComposerCoordinator::acknowledgmentMismatch =
    QStringLiteral("The send acknowledgment named another conversation.");

// One submitted send. It stays registered until its own coroutine reaches `finish`, even after it was
// given up, so a new send of the same conversation never overlaps it.
struct ComposerCoordinator::Request {
    QUuid id = QUuid::createUuid();
    ComposerContext context;
    ComposerViewLease lease;
    QString text;
    // The draft's revision at submit. run compares it later to see whether the user has typed
    // since.
    quint64 revision = 0;
    std::shared_ptr<const ComposerTransport> transport;
    // Once set, even a good acknowledgment no longer clears the draft.
    bool invalidated = false;
    CancellationToken task;
    // Empty until run starts the timeout, and again after finish.
    std::optional<CancellationToken> timer;
};

// The limit is at least 1, because with 0 no draft could ever be stored. It bounds both drafts and
// open requests.
ComposerCoordinator::ComposerCoordinator(StateReader readState, int maximumContexts,
                                         std::chrono::nanoseconds timeout, Timer timer, QObject *parent)
    : QObject(parent)
    , m_readState(std::move(readState))
    , m_maximumContexts(std::max(1, maximumContexts))
    , m_timeout(timeout)
    , m_timer(std::move(timer))
{
}

ComposerCoordinator::~ComposerCoordinator()
{
    // The coroutines see the QPointer go null; cancelling lets the transport stop early.
    for (const auto &request : std::as_const(m_requests)) {
        request->task.cancel();
        if (request->timer)
            request->timer->cancel();
    }
}

ComposerCoordinator::Timer ComposerCoordinator::systemTimer()
{
    return [](std::chrono::nanoseconds delay, CancellationToken token) -> QCoro::Task<> {
        // Rounded up, so the wait is not shorter than asked: 1.2 ms becomes 2 ms.
        co_await sleep(std::chrono::ceil<std::chrono::milliseconds>(delay), token);
    };
}

// True only for the bound session with a transport and a target that is still current. The state
// is read afresh on each call, so the answer can change between submit and the reply.
bool ComposerCoordinator::owns(const ComposerContext &context) const
{
    return m_sessionId && *m_sessionId == context.sessionId && m_transport && context.target.isValid() &&
           context.target.isCurrent(m_readState());
}

// A full store still has room if a draft is empty and has no request, because edit may evict it.
// This test and the eviction in edit must use the same rule. With a limit of 2, the drafts "hi"
// and "" leave room for one more.
bool ComposerCoordinator::hasRoom() const
{
    if (m_drafts.size() < m_maximumContexts)
        return true;
    for (auto it = m_drafts.cbegin(); it != m_drafts.cend(); ++it) {
        if (it->text.isEmpty() && !m_requests.contains(it.key()))
            return true;
    }
    return false;
}

// Keeps m_drafts and m_order on the same set of contexts. A context is appended once, so m_order
// runs from the oldest draft to the newest whatever is edited later.
void ComposerCoordinator::store(const ComposerContext &context, const ComposerDraft &draft)
{
    if (!m_drafts.contains(context))
        m_order.append(context);
    m_drafts.insert(context, draft);
    Q_EMIT draftChanged(context);
}

// May put a capacity or busy message into the returned copy, so such a message disappears by
// itself when space is free again. A context of another session gets an empty draft.
ComposerDraft ComposerCoordinator::draft(const ComposerContext &context) const
{
    if (!m_sessionId || *m_sessionId != context.sessionId)
        return {};
    const auto stored = m_drafts.constFind(context);
    if (stored == m_drafts.cend() && !hasRoom())
        return ComposerDraft{{}, 0, false, capacityMessage};
    ComposerDraft result = stored == m_drafts.cend() ? ComposerDraft{} : *stored;
    // Given-up requests count until they finish, even those of an earlier session, so this limit
    // can be reached with few drafts stored.
    if (m_requests.size() >= m_maximumContexts && !m_requests.contains(context))
        result.message = busyMessage;
    return result;
}

// The lease must be the current one, not just one for the same context, so a view that was
// replaced can no longer write.
bool ComposerCoordinator::canEdit(const ComposerContext &context,
                                  const std::optional<ComposerViewLease> &lease) const
{
    return lease && m_view && *lease == *m_view && lease->context == context && owns(context) &&
           (m_drafts.contains(context) || hasRoom());
}

// A given-up send still occupies its context, so the draft can be edited but not sent again until
// that request finishes.
bool ComposerCoordinator::canSend(const ComposerContext &context,
                                  const std::optional<ComposerViewLease> &lease) const
{
    return m_foreground && canEdit(context, lease) && !m_requests.contains(context) &&
           m_requests.size() < m_maximumContexts && !ComposerText::normalized(draft(context).text).isEmpty();
}

void ComposerCoordinator::edit(const QString &text, const ComposerContext &context,
                               const std::optional<ComposerViewLease> &lease)
{
    if (!canEdit(context, lease))
        return;
    const auto stored = m_drafts.constFind(context);
    if (stored == m_drafts.cend()) {
        if (m_drafts.size() >= m_maximumContexts) {
            for (qsizetype i = 0; i < m_order.size(); ++i) {
                // Evicts the oldest empty draft without a request; canEdit has already made sure
                // there is one. candidate refers into m_order, so the draft is removed first,
                // while the reference still names it.
                const ComposerContext &candidate = m_order.at(i);
                if (m_drafts.value(candidate).text.isEmpty() && !m_requests.contains(candidate)) {
                    m_drafts.remove(candidate);
                    m_order.removeAt(i);
                    break;
                }
            }
        }
        store(context, ComposerDraft{text, 1, false, std::nullopt});
        return;
    }
    // Typing during a send is allowed: inFlight and the message stay, and the higher revision
    // tells run that the text has changed.
    store(context, ComposerDraft{text, stored->revision + 1, stored->inFlight, stored->message});
}

std::optional<QUuid> ComposerCoordinator::submit(const ComposerContext &context,
                                                 const std::optional<ComposerViewLease> &lease)
{
    if (!canSend(context, lease) || !lease || !m_transport || !m_drafts.contains(context))
        return std::nullopt;
    const ComposerDraft stored = m_drafts.value(context);
    auto request = std::make_shared<Request>();
    // The request takes its own copies, so later edits or a new bind do not change what is sent or
    // through which transport.
    request->context = context;
    request->lease = *lease;
    request->text = stored.text;
    request->revision = stored.revision;
    request->transport = m_transport;
    // Registered before store emits draftChanged, so a handler that asks canSend already gets
    // false. run also needs the entry, since it may finish before it returns.
    m_requests.insert(context, request);
    store(context, ComposerDraft{stored.text, stored.revision, true, std::nullopt});
    // A QCoro task starts at once and goes on after its handle is dropped. The send may already be
    // over when submit returns the id.
    [[maybe_unused]] auto task = run(QPointer<ComposerCoordinator>(this), request);
    return request->id;
}

// Takes the QPointer and the shared request by value, so both survive a coordinator that is
// destroyed during a wait.
QCoro::Task<> ComposerCoordinator::run(QPointer<ComposerCoordinator> self, std::shared_ptr<Request> request)
{
    if (!self)
        co_return;
    // Handlers of the signal from submit may have changed the view, session or foreground, so
    // everything is tested again before anything is sent.
    if (request->task.isCancelled() || request->invalidated || !self->m_foreground || !self->m_view ||
        *self->m_view != request->lease || !self->owns(request->context)) {
        self->invalidate(request);
        self->finish(request);
        co_return;
    }
    // Must be set before expire starts, because expire reads it in its first step.
    request->timer = CancellationToken();
    [[maybe_unused]] auto timeout = expire(self, request);

    std::exception_ptr error;
    std::optional<ComposerAcknowledgment> acknowledgment;
    try {
        acknowledgment =
            co_await request->transport->sendOrdinary(request->text, request->context.target, request->task);
    } catch (...) {
        error = std::current_exception();
    }
    // The coordinator may have been destroyed during the wait, so no member is touched before this
    // test.
    if (!self)
        co_return;

    if (acknowledgment) {
        // A reply that arrives after the send was given up does not count as success: the text
        // stays and finish puts up recoveryMessage.
        if (request->invalidated || request->task.isCancelled() || !self->owns(request->context)) {
            self->invalidate(request);
            self->finish(request);
            co_return;
        }
        // An acknowledgment for another thread takes the failure path below, so the draft is kept.
        if (acknowledgment->threadId != request->context.target.threadId) {
            error = std::make_exception_ptr(APIError::transport(acknowledgmentMismatch));
        } else {
            const auto stored = self->m_drafts.constFind(request->context);
            if (stored != self->m_drafts.cend()) {
                ComposerDraft next = *stored;
                // If revision 4 was sent and the draft is still at 4, it is cleared and moves to
                // 5. If the user has typed on to 5 meanwhile, the new text stays.
                if (next.revision == request->revision) {
                    next.text.clear();
                    next.revision += 1;
                }
                next.message.reset();
                self->store(request->context, next);
            }
            self->finish(request);
            co_return;
        }
    }

    // After a bind to another session there is no draft to annotate; finish just frees the slot.
    if (!self->m_sessionId || *self->m_sessionId != request->context.sessionId) {
        self->finish(request);
        co_return;
    }
    const auto stored = self->m_drafts.constFind(request->context);
    if (stored != self->m_drafts.cend()) {
        ComposerDraft next = *stored;
        next.message = failureMessage(error);
        self->store(request->context, next);
        // The error of a cancelled send may come from the cancelling itself, so unauthorized is
        // raised only for a send that was still live.
        if (!request->invalidated && !request->task.isCancelled()) {
            try {
                std::rethrow_exception(error);
            } catch (const APIError &apiError) {
                if (apiError.isUnauthorized())
                    Q_EMIT self->unauthorized();
            } catch (...) {
            }
        }
    }
    // A handler of the signals above may have destroyed the coordinator.
    if (self)
        self->finish(request);
}

QCoro::Task<> ComposerCoordinator::expire(QPointer<ComposerCoordinator> self,
                                          std::shared_ptr<Request> request)
{
    // finish resets request->timer while this coroutine may still be waiting, so it keeps its own
    // copy.
    const CancellationToken token = *request->timer;
    try {
        co_await self->m_timer(self->m_timeout, token);
    } catch (const OperationCancelled &) {
        co_return;
    }
    if (!self || token.isCancelled())
        co_return;
    // Acts only while this request is still registered. It gives the send up but does not finish
    // it, so the slot stays taken until run gets its answer.
    if (self->m_requests.value(request->context) == request)
        self->invalidate(request);
}

void ComposerCoordinator::invalidate(const std::shared_ptr<Request> &request)
{
    // A repeated call does nothing, including one made by a signal handler while the first is
    // still at work.
    if (request->invalidated)
        return;
    request->invalidated = true;
    // The sentence first: cancelling may end the send on the spot (the network client aborts its reply),
    // and the draft must not say a send is still closing after it has closed.
    if (m_sessionId && *m_sessionId == request->context.sessionId) {
        const auto stored = m_drafts.constFind(request->context);
        if (stored != m_drafts.cend()) {
            ComposerDraft next = *stored;
            next.message = closingMessage;
            store(request->context, next);
        }
    }
    if (request->timer)
        request->timer->cancel();
    request->task.cancel();
}

void ComposerCoordinator::finish(const std::shared_ptr<Request> &request)
{
    if (request->timer) {
        request->timer->cancel();
        request->timer.reset();
    }
    // A request that is no longer registered is left alone, so finishing twice is harmless and
    // cannot remove a newer send.
    if (m_requests.value(request->context) != request)
        return;
    m_requests.remove(request->context);
    // After a bind the old draft is gone. It is not created again; its context is only announced
    // as changed.
    if (m_sessionId && *m_sessionId == request->context.sessionId && m_drafts.contains(request->context)) {
        ComposerDraft next = m_drafts.value(request->context);
        next.inFlight = false;
        // Replaces closingMessage. For a send that was not given up, the message set by run stays.
        if (request->invalidated)
            next.message = recoveryMessage;
        store(request->context, next);
        return;
    }
    Q_EMIT draftChanged(request->context);
}

void ComposerCoordinator::invalidateAll()
{
    // Works on a copy, because cancelling may end a send on the spot and finish then removes it
    // from m_requests.
    const QList<std::shared_ptr<Request>> requests = m_requests.values();
    for (const auto &request : requests)
        invalidate(request);
}

// Starts a session with no drafts and no valid lease. Old requests are given up but stay in
// m_requests, where they count against the limit until their coroutines end.
void ComposerCoordinator::bind(QUuid sessionId, std::shared_ptr<const ComposerTransport> transport)
{
    invalidateAll();
    m_sessionId = sessionId;
    m_transport = std::move(transport);
    m_view.reset();
    m_drafts.clear();
    m_order.clear();
    Q_EMIT draftsReset();
}

// Going to the background gives up open sends, and coming back does not restart them. draftsReset
// follows because canSend depends on this flag.
void ComposerCoordinator::setForeground(bool foreground)
{
    if (foreground == m_foreground)
        return;
    m_foreground = foreground;
    if (!foreground)
        invalidateAll();
    Q_EMIT draftsReset();
}

ComposerViewLease ComposerCoordinator::enter(const ComposerContext &context)
{
    if (m_view)
        leave(*m_view);
    // The id is new on each call, so entering the same context again makes the earlier lease
    // invalid.
    m_view = ComposerViewLease{QUuid::createUuid(), context};
    return *m_view;
}

void ComposerCoordinator::leave(const ComposerViewLease &lease)
{
    // A late call with an outdated lease is ignored, so it cannot close the view that took over.
    if (!m_view || *m_view != lease)
        return;
    m_view.reset();
    if (const auto request = m_requests.value(lease.context))
        invalidate(request);
}

// Gives up sends whose target is no longer current, by the same conditions as owns but with the
// state read once for the loop. The drafts keep their text.
void ComposerCoordinator::reconcile()
{
    const CompanionState &state = m_readState();
    const QList<std::shared_ptr<Request>> requests = m_requests.values();
    for (const auto &request : requests) {
        const ComposerTarget &target = request->context.target;
        if (!m_sessionId || *m_sessionId != request->context.sessionId || !m_transport || !target.isValid() ||
            !target.isCurrent(state))
            invalidate(request);
    }
}

// Unlike bind, this keeps the session, the view and the drafts' text.
void ComposerCoordinator::connectionChanged()
{
    invalidateAll();
}

// Keeps specific wording for a ComposerSendError and for status 403, where the computer has
// refused. Other errors leave the outcome open, so recoveryMessage asks the user to check the
// conversation first.
QString ComposerCoordinator::failureMessage(const std::exception_ptr &error)
{
    if (!error)
        return recoveryMessage;
    try {
        std::rethrow_exception(error);
    } catch (const ComposerSendError &sendError) {
        return sendError.description();
    } catch (const APIError &apiError) {
        if (apiError.kind() == APIError::Kind::status && apiError.code() == 403) {
            QString text = apiError.userText();
            // Adds a full stop only where the text lacks an end mark: "Not allowed" becomes "Not
            // allowed. Your draft is still here."
            const bool closed = text.endsWith(u'.') || text.endsWith(u'!') || text.endsWith(u'?');
            return text + (closed ? QStringLiteral(" ") : QStringLiteral(". ")) +
                   QStringLiteral("Your draft is still here.");
        }
        return recoveryMessage;
    } catch (...) {
        return recoveryMessage;
    }
}

} // namespace ZuzodozizOrir

#include "moc_ComposerCoordinator.cpp"
