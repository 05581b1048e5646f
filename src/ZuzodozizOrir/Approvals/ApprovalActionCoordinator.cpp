/*
 * Carries an answer to an approval card from the user's choice to its confirmed outcome. `submit`
 * or `submitFromHardware` checks the card and registers a Request; `run` then stores the
 * preference of an always-allow and sends the answer itself. `m_requests` holds the live tasks,
 * `m_actions` the states to show, which `store` writes and `finish` closes. Losing the session,
 * foreground, view or card invalidates a request, yet it stays registered until its task ends,
 * which blocks a second answer meanwhile. `bind` has to come before a submission can be accepted.
 */
#include "ZuzodozizOrir/Approvals/ApprovalActionCoordinator.h"

#include "ZuzodozizOrir/Async/OperationErrors.h"
#include "ZuzodozizOrir/CompanionLink/APIError.h"
#include "ZuzodozizOrir/Store/CompanionState.h"

#include <algorithm>

namespace ZuzodozizOrir {

// The pieces are joined without a separator, so the space belongs to them: this one leads with it,
// `savedPrefix` ends with it.
const QString ApprovalActionCoordinator::closingSuffix =
    QStringLiteral(" The previous request is still closing.");
const QString ApprovalActionCoordinator::savedPrefix = QStringLiteral("The preference was saved. ");
const QString ApprovalActionCoordinator::confirmingMessage =
    QStringLiteral("The preference was saved. Confirming your answer\u2026");

namespace {

const QString checkAgain = QStringLiteral("Check the conversation before choosing again.");

// An always-allow expects the same outcome as a plain allow, because its preference travels in a
// separate call before the answer.
ApprovalOutcome expectedOutcome(const ApprovalAction &action)
{
    switch (action.kind) {
    case ApprovalAction::Kind::allow:
    case ApprovalAction::Kind::alwaysAllow:
        return ApprovalOutcome::allowedOnce;
    case ApprovalAction::Kind::deny:
        return ApprovalOutcome::rejected;
    case ApprovalAction::Kind::answer:
        return ApprovalOutcome::answered;
    }
    // Reached only by a kind outside the enumerators. `run` handles an unavailable reply before it
    // compares, so no reply can match this value and the request fails.
    return ApprovalOutcome::unavailable;
}

QString deliveredSentence(ApprovalOutcome outcome)
{
    switch (outcome) {
    case ApprovalOutcome::allowedOnce:
        return QStringLiteral("Allowed once.");
    case ApprovalOutcome::rejected:
        return QStringLiteral("Denied.");
    case ApprovalOutcome::answered:
        return QStringLiteral("Answer delivered.");
    case ApprovalOutcome::unavailable:
        break;
    }
    return QStringLiteral("The request is no longer available. This answer was not delivered.");
}

} // namespace

QString toString(ApprovalActionPhase phase)
{
    switch (phase) {
    case ApprovalActionPhase::pending:
        return QStringLiteral("pending");
    case ApprovalActionPhase::failed:
        return QStringLiteral("failed");
    case ApprovalActionPhase::settled:
        return QStringLiteral("settled");
    }
    return {};
}

// Inverse of `toString` by trying each phase, so the spelling lives in one place; the match is
// exact and "Pending" gives nothing. A new phase has to be added to this list as well.
std::optional<ApprovalActionPhase> approvalActionPhaseFromString(QStringView text)
{
    for (const auto phase :
         {ApprovalActionPhase::pending, ApprovalActionPhase::failed, ApprovalActionPhase::settled}) {
        if (text == toString(phase))
            return phase;
    }
    return std::nullopt;
}

// One submitted answer. Identity matters: a request is live only while this very object is registered
// under its key, so a replaced or older request can never write into the table.
struct ApprovalActionCoordinator::Request {
    enum class Stage { preparing, grant, response };

    QUuid id = QUuid::createUuid();
    ApprovalReference reference;
    ApprovalAction action;
    ApprovalViewLease lease;
    std::shared_ptr<const ApprovalTransport> transport;
    bool requiresViewLease = true;
    bool hardwareAction = false;
    // How far the request got. It selects the failure sentence and decides whether `reconcile`
    // still demands an unanswered card.
    Stage stage = Stage::preparing;
    // True once a matching receipt came back, or taken over from an earlier attempt on the same
    // card.
    bool grantSaved = false;
    // Set once and never cleared: the request may no longer succeed, though its task can still be
    // running.
    bool invalidated = false;
    bool confirmationEmitted = false;
    CancellationToken task;
    // Exists from the moment `run` starts the time limit until `finish`; cancelling it tells the
    // sleep in `expire` to stop.
    std::optional<CancellationToken> timer;

    ApprovalActionKey key() const { return reference.key(); }
    QString prefix() const { return grantSaved ? savedPrefix : QString(); }
};

// The maximum limits both the live requests and the stored states. It is raised to at least 1,
// since with 0 `admits` would refuse every answer.
ApprovalActionCoordinator::ApprovalActionCoordinator(StateReader readState, std::chrono::nanoseconds timeout,
                                                     int maximumContexts, Timer timer, QObject *parent)
    : QObject(parent)
    , m_readState(std::move(readState))
    , m_timeout(timeout)
    , m_maximumContexts(std::max(1, maximumContexts))
    , m_timer(std::move(timer))
{
}

ApprovalActionCoordinator::~ApprovalActionCoordinator()
{
    // The coroutines find the QPointer null; cancelling lets the transport stop early.
    for (const auto &request : std::as_const(m_requests)) {
        request->task.cancel();
        if (request->timer)
            request->timer->cancel();
    }
}

// Compares the registered pointer, not just the key, so a request that was removed or replaced
// fails here even if a newer one has the same key.
bool ApprovalActionCoordinator::owns(const Request &request) const
{
    if (!m_sessionId || *m_sessionId != request.reference.context.sessionId || !m_transport)
        return false;
    const auto live = m_requests.constFind(request.key());
    return live != m_requests.cend() && live->get() == &request;
}

// Looks the card up in the present state on each call instead of trusting the reference. A card
// whose signature changed counts as closed, so an answer cannot land on a question the person did
// not see.
bool ApprovalActionCoordinator::cardIsOpen(const ApprovalReference &reference, bool pending) const
{
    const auto message =
        ApprovalContract::message(reference.context, reference.cardId, m_readState(), pending);
    return message && ApprovalContract::exact(ApprovalContract::signature(*message), reference.signature);
}

// The full test for going on, repeated around every await and after signals. A hardware request
// skips only the view check; session, foreground and card still apply to it.
bool ApprovalActionCoordinator::current(const Request &request, bool pending) const
{
    if (request.invalidated || !owns(request) || !m_foreground)
        return false;
    if (request.requiresViewLease && (!m_view || *m_view != request.lease))
        return false;
    return cardIsOpen(request.reference, pending);
}

// Says no more than is known at each stage. If the answer was sent after a saved grant, the text
// is "The preference was saved. Couldn't confirm the answer. Check the conversation before
// choosing again."
QString ApprovalActionCoordinator::stageSentence(const Request &request)
{
    switch (request.stage) {
    case Request::Stage::preparing:
        return QStringLiteral("This action stopped before sending. ") + checkAgain;
    case Request::Stage::grant:
        return (request.grantSaved ? savedPrefix
                                   : QStringLiteral("Couldn't confirm whether the preference was saved. ")) +
               QStringLiteral("No permission answer was sent. ") + checkAgain;
    case Request::Stage::response:
        return request.prefix() + QStringLiteral("Couldn't confirm the answer. ") + checkAgain;
    }
    return checkAgain;
}

// The ownership test keeps a late task from overwriting the state of another session or a newer
// request. The state is in the table before the signal, so a slot already reads the new one.
void ApprovalActionCoordinator::store(const Request &request, ApprovalActionState state)
{
    if (!owns(request))
        return;
    const ApprovalActionKey key = request.key();
    m_actions.insert(key, std::move(state));
    Q_EMIT actionChanged(key);
}

void ApprovalActionCoordinator::invalidate(const std::shared_ptr<Request> &request)
{
    if (request->invalidated)
        return;
    // The flag goes up before the cancel, so code woken by the cancel already sees it. Should the
    // task run to its end right there, the request is no longer registered and the store below
    // writes nothing.
    request->invalidated = true;
    request->task.cancel();
    if (request->timer)
        request->timer->cancel();
    // Shown until the cancelled task has really ended; `finish` then drops the closing words.
    store(*request, {request->reference, ApprovalActionPhase::failed, true, request->grantSaved, std::nullopt,
                     stageSentence(*request) + closingSuffix});
}

// Last step of a request: it frees the key and the slot that `admits` counts. Nothing is removed
// if another request holds the key by now.
void ApprovalActionCoordinator::finish(const std::shared_ptr<Request> &request)
{
    if (request->timer) {
        request->timer->cancel();
        request->timer.reset();
    }
    const ApprovalActionKey key = request->key();
    if (m_requests.value(key) != request)
        return;
    m_requests.remove(key);
    if (m_sessionId && *m_sessionId == request->reference.context.sessionId) {
        // The key names session, thread and request but not the card, so card id and signature are
        // compared before the stored state is touched.
        const auto stored = m_actions.find(key);
        if (stored != m_actions.end() && stored->reference.cardId == request->reference.cardId &&
            ApprovalContract::exact(stored->reference.signature, request->reference.signature)) {
            stored->inFlight = false;
            // An invalidated request ends as failed whatever was stored since, and its text loses
            // `closingSuffix` because the task is now over.
            if (request->invalidated) {
                stored->phase = ApprovalActionPhase::failed;
                stored->message = stageSentence(*request);
            }
        }
    }
    Q_EMIT actionChanged(key);
}

void ApprovalActionCoordinator::invalidateAll()
{
    // Works on a copy, since invalidating emits signals and may let tasks finish, both of which
    // can change `m_requests` during the loop.
    const QList<std::shared_ptr<Request>> requests = m_requests.values();
    for (const auto &request : requests)
        invalidate(request);
}

void ApprovalActionCoordinator::bind(QUuid sessionId, std::shared_ptr<const ApprovalTransport> transport)
{
    // Marked while the old session is still bound, so their states say why they stopped.
    invalidateAll();
    // Old requests stay in `m_requests` until their tasks end and still count towards the maximum.
    // Under a different session id `owns` is false for them, so they cannot write into the cleared
    // table.
    m_sessionId = sessionId;
    m_transport = std::move(transport);
    m_view.reset();
    m_actions.clear();
    Q_EMIT actionsReset();
}

// Leaving the foreground stops every request for good; coming back revives none of them and only
// makes submitting possible again.
void ApprovalActionCoordinator::setForeground(bool foreground)
{
    if (foreground == m_foreground)
        return;
    m_foreground = foreground;
    if (!foreground)
        invalidateAll();
    Q_EMIT actionsReset();
}

// Stops requests at every stage, including those whose answer is already sent: their outcome is
// then reported as unconfirmed.
void ApprovalActionCoordinator::connectionChanged()
{
    invalidateAll();
}

ApprovalViewLease ApprovalActionCoordinator::enter(const ComposerContext &context)
{
    // The earlier view is left first, so its requests are invalidated before the new lease exists.
    if (m_view)
        leave(*m_view);
    m_view = ApprovalViewLease{QUuid::createUuid(), context};
    Q_EMIT actionsReset();
    return *m_view;
}

void ApprovalActionCoordinator::leave(const ApprovalViewLease &lease)
{
    // A lease that is not the current one is ignored, so a screen that closes late does not end
    // the view that replaced it.
    if (!m_view || *m_view != lease)
        return;
    m_view.reset();
    // Talk-board answers too: the person is no longer looking at the card they answer.
    invalidateAll();
    Q_EMIT actionsReset();
}

void ApprovalActionCoordinator::reconcile()
{
    const QList<std::shared_ptr<Request>> requests = m_requests.values();
    for (const auto &request : requests) {
        // Once the answer is on its way the computer may already show the card answered.
        if (!current(*request, request->stage != Request::Stage::response))
            invalidate(request);
    }
}

std::optional<ApprovalReference> ApprovalActionCoordinator::reference(const ComposerContext &context,
                                                                      const Message &message) const
{
    if (!m_sessionId || *m_sessionId != context.sessionId || !m_transport)
        return std::nullopt;
    return ApprovalContract::reference(context, message, m_readState());
}

// Finds the state by session, thread and request, then checks the whole context and the card,
// which the key does not cover. The card may be answered already, so a settled state stays
// visible.
std::optional<ApprovalActionState> ApprovalActionCoordinator::actionState(const ComposerContext &context,
                                                                          const QString &cardId,
                                                                          const QString &requestId) const
{
    if (!m_sessionId || *m_sessionId != context.sessionId)
        return std::nullopt;
    const auto stored = m_actions.constFind({context.sessionId, context.target.threadId, requestId});
    if (stored == m_actions.cend() || stored->reference.context != context ||
        stored->reference.cardId != cardId)
        return std::nullopt;
    // A state whose card was edited, replaced or removed stays in the table but is not shown.
    if (!cardIsOpen(stored->reference, false))
        return std::nullopt;
    return *stored;
}

std::optional<ApprovalActionState>
ApprovalActionCoordinator::actionState(const ApprovalReference &reference) const
{
    auto state = actionState(reference.context, reference.cardId, reference.requestId);
    // The stored state matched the card as it is now; this also demands that the caller's
    // reference is of that same version.
    if (!state || !ApprovalContract::exact(state->reference.signature, reference.signature))
        return std::nullopt;
    return state;
}

bool ApprovalActionCoordinator::canAlwaysAllow(const ApprovalReference &reference) const
{
    return ApprovalContract::canAlwaysAllow(reference);
}

// The checks shared by screen and hardware: one live request per key, room in both tables, a card
// still open for an answer, and no final state. A plain failure is not final, so the person can
// try again.
bool ApprovalActionCoordinator::admits(const ApprovalReference &reference) const
{
    const ApprovalActionKey key = reference.key();
    // Invalidated requests that are still closing count here too, so the key stays blocked until
    // `finish` removes them.
    if (m_requests.contains(key) || m_requests.size() >= m_maximumContexts)
        return false;
    if (!cardIsOpen(reference, true))
        return false;
    // A delivered answer, or one the computer said was gone, is final while the card keeps its signature.
    if (const auto state = actionState(reference); state && (state->phase == ApprovalActionPhase::settled ||
                                                             state->outcome == ApprovalOutcome::unavailable))
        return false;
    // A key with a state reuses its entry and needs no room. With a maximum of 2, states A and B
    // and only A in flight, a new key passes because B can be evicted.
    if (!m_actions.contains(key) && m_actions.size() >= m_maximumContexts) {
        for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
            if (!m_requests.contains(it.key()))
                return true;
        }
        return false;
    }
    return true;
}

// The lease must be the one `enter` last handed out and must belong to the conversation of the
// card.
bool ApprovalActionCoordinator::canSubmit(const ApprovalReference &reference,
                                          const std::optional<ApprovalViewLease> &lease) const
{
    if (!m_foreground)
        return false;
    if (!lease || !m_view || *m_view != *lease || lease->context != reference.context)
        return false;
    if (!m_sessionId || *m_sessionId != reference.context.sessionId || !m_transport)
        return false;
    return admits(reference);
}

// Makes room for one new key by dropping the first state found without a live request; age plays
// no part and no signal is sent. A state in flight is kept, as `finish` still has to close it.
void ApprovalActionCoordinator::evictFor(const ApprovalActionKey &key)
{
    if (m_actions.contains(key) || m_actions.size() < m_maximumContexts)
        return;
    for (auto it = m_actions.begin(); it != m_actions.end(); ++it) {
        if (!m_requests.contains(it.key())) {
            m_actions.erase(it);
            return;
        }
    }
}

std::optional<QUuid> ApprovalActionCoordinator::submit(const ApprovalReference &reference,
                                                       const ApprovalAction &action,
                                                       const std::optional<ApprovalViewLease> &lease)
{
    if (!canSubmit(reference, lease) || !ApprovalContract::allows(action, reference) || !m_transport)
        return std::nullopt;
    // This cannot lose the state read below: a key that already has an entry evicts nothing.
    evictFor(reference.key());
    auto request = std::make_shared<Request>();
    request->reference = reference;
    request->action = action;
    request->lease = *lease;
    request->transport = m_transport;
    // A preference stored by an earlier, failed always-allow on the same card is remembered.
    if (const auto earlier = actionState(reference))
        request->grantSaved = earlier->grantSaved;
    // With a remembered grant the pending state opens with `confirmingMessage`, and later
    // sentences keep the prefix even for a plain allow: "The preference was saved. Allowed once."
    return start(request, request->grantSaved ? std::optional(confirmingMessage) : std::nullopt);
}

// Needs no lease, but the bound transport must also implement HardwareApprovalTransport. A grant
// saved by an earlier attempt is not carried over.
std::optional<QUuid> ApprovalActionCoordinator::submitFromHardware(const ApprovalReference &reference,
                                                                   const ApprovalAction &action)
{
    if (!m_foreground || !m_sessionId || *m_sessionId != reference.context.sessionId || !m_transport ||
        !std::dynamic_pointer_cast<const HardwareApprovalTransport>(m_transport))
        return std::nullopt;
    // The board has two buttons: it never stores a preference or picks a free answer.
    if (!reference.tool ||
        (action.kind != ApprovalAction::Kind::allow && action.kind != ApprovalAction::Kind::deny) ||
        !ApprovalContract::allows(action, reference))
        return std::nullopt;
    if (!admits(reference))
        return std::nullopt;
    evictFor(reference.key());
    auto request = std::make_shared<Request>();
    request->reference = reference;
    request->action = action;
    // A fresh lease that no view holds; it is never compared, because `requiresViewLease` is
    // switched off below.
    request->lease = ApprovalViewLease{QUuid::createUuid(), reference.context};
    request->transport = m_transport;
    request->requiresViewLease = false;
    request->hardwareAction = true;
    return start(request, std::nullopt);
}

std::optional<QUuid> ApprovalActionCoordinator::start(std::shared_ptr<Request> request,
                                                      std::optional<QString> message)
{
    // Registered before the first `store`, which drops the state of a request that is not in the
    // table.
    m_requests.insert(request->key(), request);
    store(*request, {request->reference, ApprovalActionPhase::pending, true, request->grantSaved,
                     std::nullopt, std::move(message)});
    // Read before the request is moved away. A QCoro task starts at once, so `run` goes on to its
    // first real suspension, and may even have finished, before the id is returned.
    const QUuid id = request->id;
    [[maybe_unused]] auto task = run(QPointer<ApprovalActionCoordinator>(this), std::move(request));
    return id;
}

// Static, with a weak pointer and a shared request held by the coroutine itself, because the
// coordinator may be destroyed during an await. `self` must be tested after each await before
// anything else is done.
QCoro::Task<> ApprovalActionCoordinator::run(QPointer<ApprovalActionCoordinator> self,
                                             std::shared_ptr<Request> request)
{
    if (!self)
        co_return;
    // The pending state was just announced, and a slot may have left the view or changed the
    // session in response.
    if (request->task.isCancelled() || !self->current(*request, true)) {
        self->invalidate(request);
        self->finish(request);
        co_return;
    }
    // One limit for the whole answer, grant and response together.
    request->timer = CancellationToken();
    // The token has to be set first: `expire` starts running inside this call and copies it
    // immediately.
    [[maybe_unused]] auto timeout = expire(self, request);

    if (request->action.kind == ApprovalAction::Kind::alwaysAllow) {
        request->stage = Request::Stage::grant;
        std::optional<ApprovalGrantReceipt> receipt;
        std::exception_ptr error;
        try {
            auto call = request->transport->grantApproval(request->reference, request->task);
            receipt = co_await std::move(call);
        } catch (...) {
            // Only kept here, because `self` has to be tested before success or failure can be
            // acted on.
            error = std::current_exception();
        }
        if (!self)
            co_return;
        // A receipt for something else counts as a failure, so the answer is not sent on the
        // strength of it.
        if (!error && !receipt->matches(request->reference))
            error = std::make_exception_ptr(ApprovalError(ApprovalError::Kind::invalidReceipt));
        if (error) {
            self->fail(request, error);
            co_return;
        }
        if (!self->owns(*request)) {
            self->finish(request);
            co_return;
        }
        // Recorded before the checks for cancellation, so that a preference stored just as the
        // request was stopped is still remembered for the next attempt.
        request->grantSaved = true;
        if (request->task.isCancelled() || !self->current(*request, true)) {
            // `invalidate` would return at once here, so the state is written directly. After a
            // timeout during the grant, the text changes from "Couldn't confirm whether the
            // preference was saved." to "The preference was saved.", followed by the note that no
            // answer was sent.
            if (request->invalidated)
                self->store(*request, {request->reference, ApprovalActionPhase::failed, true, true,
                                       std::nullopt, stageSentence(*request)});
            else
                self->invalidate(request);
            self->finish(request);
            co_return;
        }
        self->store(*request, {request->reference, ApprovalActionPhase::pending, true, true, std::nullopt,
                               confirmingMessage});
    }

    // After a grant, the state announced just above may have led a slot to stop the request; this
    // is the last point at which nothing has been sent as an answer.
    if (request->task.isCancelled() || !self->current(*request, true)) {
        self->invalidate(request);
        self->finish(request);
        co_return;
    }
    // From here on a stop is reported as an unconfirmed answer, and `reconcile` accepts a card
    // that is already answered.
    request->stage = Request::Stage::response;
    std::optional<ApprovalOutcome> outcome;
    std::exception_ptr error;
    try {
        if (request->hardwareAction) {
            const auto board = std::dynamic_pointer_cast<const HardwareApprovalTransport>(request->transport);
            if (!board)
                throw ApprovalError(ApprovalError::Kind::unavailable);
            auto call = board->respondToHardwareApproval(request->reference, request->action, request->task);
            outcome = co_await std::move(call);
        } else {
            auto call =
                request->transport->respondToApproval(request->reference, request->action, request->task);
            outcome = co_await std::move(call);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (error) {
        self->fail(request, error);
        co_return;
    }
    // The card may be answered by now, but it must still be the same card (and the same screen).
    if (request->task.isCancelled() || !self->current(*request, false)) {
        self->invalidate(request);
        self->finish(request);
        co_return;
    }
    // Tested before the comparison below because it is a valid reply to each kind of action. The
    // stored outcome makes `admits` refuse further answers to this card.
    if (*outcome == ApprovalOutcome::unavailable) {
        self->store(*request, {request->reference, ApprovalActionPhase::failed, true, request->grantSaved,
                               ApprovalOutcome::unavailable,
                               request->prefix() + deliveredSentence(ApprovalOutcome::unavailable)});
        self->finish(request);
        co_return;
    }
    // A reply that contradicts the choice, such as rejected for an allow, is shown as unconfirmed
    // rather than as delivered.
    if (*outcome != expectedOutcome(request->action)) {
        self->fail(request, std::make_exception_ptr(ApprovalError(ApprovalError::Kind::invalidReceipt)));
        co_return;
    }
    self->store(*request, {request->reference, ApprovalActionPhase::settled, true, request->grantSaved,
                           *outcome, request->prefix() + deliveredSentence(*outcome)});
    // `store` has just emitted, so a slot may have destroyed the coordinator or stopped the
    // request; in that case no confirmation goes out.
    if (self && !request->task.isCancelled() && self->current(*request, false) &&
        !request->confirmationEmitted) {
        request->confirmationEmitted = true;
        if (request->hardwareAction)
            Q_EMIT self->confirmedFromHardware(request->reference, *outcome);
        else
            Q_EMIT self->confirmed(request->reference, *outcome);
    }
    // The request stays registered while `confirmed` is handled, so a slot cannot submit the same
    // key again; that slot may also have destroyed the coordinator.
    if (self)
        self->finish(request);
}

// Ends a request with an error. If it was invalidated before, the error adds nothing and the stage
// sentence stands; a request that is no longer owned is only removed.
void ApprovalActionCoordinator::fail(const std::shared_ptr<Request> &request, const std::exception_ptr &error)
{
    if (!owns(*request)) {
        finish(request);
        return;
    }
    QString sentence = stageSentence(*request);
    bool unauthorizedReply = false;
    if (!request->invalidated) {
        try {
            std::rethrow_exception(error);
        } catch (const ApprovalError &approvalError) {
            // This text replaces the stage sentence; other approval errors keep it.
            if (approvalError.kind() == ApprovalError::Kind::upgradeRequired)
                sentence = approvalError.description();
        } catch (const APIError &apiError) {
            if (apiError.kind() == APIError::Kind::status) {
                // Text is taken over from 4xx replies only: a 403 with a message has it appended
                // to the stage sentence, a 500 does not.
                if (apiError.code() >= 400 && apiError.code() <= 499 && apiError.message() &&
                    !apiError.message()->isEmpty())
                    sentence += u' ' + *apiError.message();
                unauthorizedReply = apiError.code() == 401 && !request->task.isCancelled();
            }
        } catch (...) {
        }
    }
    store(*request, {request->reference, ApprovalActionPhase::failed, true, request->grantSaved, std::nullopt,
                     sentence});
    // The failure is stored before the signal, since a slot of `unauthorized` may bind another
    // session, which clears the table, or destroy the coordinator.
    QPointer<ApprovalActionCoordinator> self(this);
    if (unauthorizedReply)
        Q_EMIT unauthorized();
    if (self)
        finish(request);
}

QCoro::Task<> ApprovalActionCoordinator::expire(QPointer<ApprovalActionCoordinator> self,
                                                std::shared_ptr<Request> request)
{
    // A copy, because `finish` resets the optional in the request while this coroutine may still
    // be asleep.
    const CancellationToken token = *request->timer;
    try {
        auto sleep = self->m_timer(self->m_timeout, token);
        co_await std::move(sleep);
    } catch (const OperationCancelled &) {
        co_return;
    }
    if (!self || token.isCancelled())
        co_return;
    // Only marks and cancels; `run` calls `finish` once the transport call returns, so until then
    // the key stays blocked and the state shows the request as closing.
    if (self->m_requests.value(request->key()) == request)
        self->invalidate(request);
}

} // namespace ZuzodozizOrir

#include "moc_ApprovalActionCoordinator.cpp"
