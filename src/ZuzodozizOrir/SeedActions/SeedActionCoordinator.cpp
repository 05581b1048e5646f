/*
 * Runs the actions of seed cards (answer, start, check) and publishes a state for each card that
 * the host can show. act screens a request, registers it in m_requests under its card's key,
 * publishes it as pending and starts a timer and a send side by side. The send ends in
 * handleResponse or handleFailure, and the caller of act goes on when the request finishes, times
 * out or is given up. Host events invalidate running requests, and isCurrent is the shared fence
 * that keeps a late answer from changing anything. A request leaves m_requests in finish, so until
 * then its card takes no other action.
 */
#include "ZuzodozizOrir/SeedActions/SeedActionCoordinator.h"

#include "ZuzodozizOrir/Async/OperationErrors.h"
#include "ZuzodozizOrir/Async/Sleep.h"
#include "ZuzodozizOrir/Async/WakeUp.h"
#include "ZuzodozizOrir/CompanionLink/APIError.h"
#include "ZuzodozizOrir/Models/Fleet.h"
#include "ZuzodozizOrir/SeedCard/SeedCardContract.h"
#include "ZuzodozizOrir/Store/CompanionState.h"

#include <algorithm>

namespace ZuzodozizOrir {

// One started action. It stays registered until its sending coroutine finishes it, also after it timed
// out or was given up, so the card takes no new action while an answer may still arrive.
struct SeedActionCoordinator::Request {
    SeedReference reference;
    SeedAction action;
    QUuid viewId;
    // The value of m_focus when the action started; a later foreground change makes the two differ
    // for good.
    quint64 focus = 0;
    // The id of the last visible message when the action started, absent for an empty transcript.
    // isCurrent demands that this message is still visible.
    std::optional<QString> branchAnchor;
    std::optional<SeedAnswerReceipt> receipt; // the card's receipt when the action started
    bool invalidated = false;
    bool timedOut = false;
    bool released = false;
    // Read by runSend once, before it sends. The transport calls are not given it, so cancelling
    // does not by itself stop a call already under way.
    CancellationToken task;
    // Absent until act is about to start the timer, and reset again by finish.
    std::optional<CancellationToken> timer;
    CancellationToken waiter; // cancelled once the caller of act may go on
};

SeedActionCoordinator::SeedActionCoordinator(StateReader readState, StateWriter writeState, Changed changed,
                                             std::function<void()> unauthorized,
                                             std::chrono::nanoseconds timeout, Timer timer, QObject *parent)
    : QObject(parent)
    , m_readState(std::move(readState))
    , m_writeState(std::move(writeState))
    , m_changed(std::move(changed))
    , m_unauthorized(std::move(unauthorized))
    , m_timeout(timeout)
    , m_timer(std::move(timer))
{
}

SeedActionCoordinator::~SeedActionCoordinator()
{
    // Cancelling wakes the coroutines still waiting on these tokens. They hold the coordinator
    // through a QPointer and check it before they use it again.
    for (const auto &request : std::as_const(m_requests)) {
        request->task.cancel();
        if (request->timer)
            request->timer->cancel();
        request->waiter.cancel();
    }
}

SeedActionCoordinator::Timer SeedActionCoordinator::systemTimer()
{
    return [](std::chrono::nanoseconds delay, CancellationToken token) -> QCoro::Task<> {
        // Rounds up, so the wait is not shorter than asked: 1,200,000 ns becomes 2 ms, not 1 ms.
        co_await sleep(std::chrono::ceil<std::chrono::milliseconds>(delay), token);
    };
}

// ---- Host events ----

void SeedActionCoordinator::invalidateAll()
{
    // `changed` may call back in: work on a copy.
    const QList<RequestPtr> requests = m_requests.values();
    for (const auto &request : requests)
        invalidate(request);
}

void SeedActionCoordinator::bind(QUuid sessionId, std::shared_ptr<const SeedCardTransport> transport)
{
    // Requests are given up while the old session and transport are still in place. They stay
    // registered until their sends return, and runSend holds its own pointer to the old transport
    // meanwhile.
    invalidateAll();
    m_sessionId = sessionId;
    m_transport = std::move(transport);
    m_view.reset();
    m_actions.clear();
    if (m_changed)
        m_changed(m_actions);
}

void SeedActionCoordinator::setForeground(bool foreground)
{
    if (foreground == m_foreground)
        return;
    m_foreground = foreground;
    // Counting both directions keeps an old request from becoming current again: one started at
    // focus 4 sees 5 in the background and 6 on return, never 4.
    ++m_focus;
    invalidateAll();
}

void SeedActionCoordinator::connectionChanged()
{
    invalidateAll();
}

// Every call makes a new lease id, even for the conversation already open, so requests made under
// the earlier lease no longer match.
QUuid SeedActionCoordinator::viewConversation(const QString &botId, const QString &threadId)
{
    invalidateAll();
    m_view = ViewLease{QUuid::createUuid(), botId, threadId};
    return m_view->id;
}

void SeedActionCoordinator::leaveConversation(QUuid leaseId)
{
    // A late call with an old lease is ignored. If conversation B was opened after A, leaving A's
    // lease neither closes B nor gives up B's requests.
    if (!m_view || m_view->id != leaseId)
        return;
    invalidateAll();
    m_view.reset();
}

std::optional<SeedReference> SeedActionCoordinator::reference(const QString &botId, const QString &threadId,
                                                              const QString &cardId) const
{
    if (!m_sessionId || !m_transport)
        return std::nullopt;
    const std::optional<Message> card = m_readState().seedCard(botId, threadId, cardId);
    if (!card)
        return std::nullopt;
    // The signature pins the card as it is stored now. Once the stored card's signature differs,
    // storedCard finds nothing for this reference and act returns without doing anything.
    return SeedReference{*m_sessionId, botId, threadId, cardId, SeedCardContract::signature(*card)};
}

void SeedActionCoordinator::reconcile()
{
    // A copy, because invalidate can call m_changed, and the host may then alter m_requests.
    const QList<RequestPtr> requests = m_requests.values();
    for (const auto &request : requests) {
        if (!isCurrent(*request))
            invalidate(request);
    }
    clearSettledFailures();
}

// ---- Fences ----

std::optional<Message> SeedActionCoordinator::storedCard(const SeedReference &reference) const
{
    // A reference from another session finds no card, even if the conversation and card ids are
    // the same.
    if (!m_sessionId || *m_sessionId != reference.sessionId || !m_transport)
        return std::nullopt;
    std::optional<Message> card =
        m_readState().seedCard(reference.botId, reference.threadId, reference.cardId);
    if (!card || SeedCardContract::signature(*card) != reference.signature)
        return std::nullopt;
    return card;
}

// Whether the request may still publish or change anything. It reads the live state at each call,
// so it has to be asked again after every suspension or host callback. It does not look at
// timedOut; callers test that themselves.
bool SeedActionCoordinator::isCurrent(const Request &request) const
{
    const SeedReference &reference = request.reference;
    if (request.invalidated || !m_foreground || request.focus != m_focus)
        return false;
    // Compares the object, not just the key: a finished request is no longer registered and so is
    // not current, even if a newer one holds the same key.
    if (m_requests.value(reference.key()).get() != &request)
        return false;
    if (!m_view || m_view->id != request.viewId || m_view->botId != reference.botId ||
        m_view->threadId != reference.threadId)
        return false;
    if (!storedCard(reference))
        return false;
    if (!request.branchAnchor)
        return true;
    // Messages added later do no harm, but a switch to a branch without the anchor does. With
    // anchor b, a transcript of a, b, c passes and one of a, d fails.
    const QList<Message> visible = m_readState().visibleTranscript(reference.threadId);
    return std::any_of(visible.cbegin(), visible.cend(),
                       [&](const Message &message) { return message.id == *request.branchAnchor; });
}

// ---- Publishing and the request's life ----

void SeedActionCoordinator::publish(const RequestPtr &request, SeedActionPhase phase,
                                    std::optional<QString> message, bool inFlight)
{
    // A request that is no longer current publishes nothing, and the caller is not told.
    if (!isCurrent(*request))
        return;
    const SeedActionKey key = request->reference.key();
    // An action without an answer text keeps the last answer stored for the same card signature.
    // clearSettledFailures later compares that text with the saved one.
    std::optional<QString> lastAnswer = request->action.answerText();
    if (!lastAnswer) {
        const auto stored = m_actions.constFind(key);
        if (stored != m_actions.cend() && stored->reference.signature == request->reference.signature)
            lastAnswer = stored->lastAnswer;
    }
    m_actions.insert(key, SeedActionState{request->reference, request->action.operation(), phase, inFlight,
                                          std::move(message), std::move(lastAnswer)});
    if (m_changed)
        m_changed(m_actions);
}

void SeedActionCoordinator::refuse(const RequestPtr &request, const QString &sentence)
{
    // Publishing has to come first: finish unregisters the request, after which isCurrent is false
    // and the sentence would be dropped.
    publish(request, SeedActionPhase::failed, sentence, false);
    finish(request);
}

// Gives a request up without unregistering it; finish does that when the send returns. Only a
// pending state is rewritten, so a failure or result already shown keeps its message.
void SeedActionCoordinator::invalidate(const RequestPtr &request)
{
    request->invalidated = true;
    request->task.cancel();
    if (request->timer)
        request->timer->cancel();
    const auto stored = m_actions.find(request->reference.key());
    if (stored != m_actions.end() && stored->phase == SeedActionPhase::pending) {
        stored->phase = SeedActionPhase::failed;
        // Still in flight, since the send may not have returned. finish clears the flag.
        stored->inFlight = true;
        stored->message = SeedActionText::stillClosing();
        if (m_changed)
            m_changed(m_actions);
    }
    releaseWaiter(request);
}

void SeedActionCoordinator::finish(const RequestPtr &request)
{
    if (request->timer) {
        request->timer->cancel();
        request->timer.reset();
    }
    const SeedActionKey key = request->reference.key();
    // Removes the entry only if it is this very request, so another one under the same key stays
    // registered.
    if (m_requests.value(key) == request)
        m_requests.remove(key);
    const auto stored = m_actions.find(key);
    // A state that belongs to a different signature of the card is left alone.
    if (stored != m_actions.end() && stored->reference.signature == request->reference.signature) {
        stored->inFlight = false;
        // A request given up before it got anywhere leaves nothing behind.
        if (request->invalidated && stored->phase == SeedActionPhase::pending)
            m_actions.erase(stored);
        if (m_changed)
            m_changed(m_actions);
    }
    // Must follow the removal from m_requests, because a card with a registered request is skipped
    // there.
    clearSettledFailures();
    releaseWaiter(request);
}

void SeedActionCoordinator::releaseWaiter(const RequestPtr &request)
{
    if (request->released)
        return;
    // The flag lets act see a release that came before it began to wait; it then does not wait at
    // all.
    request->released = true;
    request->waiter.cancel();
}

void SeedActionCoordinator::clearSettledFailures()
{
    // A failed answer whose very text the card now shows as saved is no longer a failure.
    bool removed = false;
    for (auto it = m_actions.begin(); it != m_actions.end();) {
        const SeedActionState &state = *it;
        bool settled = false;
        // Example: the answer "Yes" timed out and shows as failed. Once the send has finished and
        // the card is stored as answered with "Yes", the failure goes; if the card says "No", it
        // stays.
        if (state.operation == SeedOperation::answer && state.phase == SeedActionPhase::failed &&
            !m_requests.contains(it.key()) && state.lastAnswer) {
            const std::optional<Message> card = storedCard(state.reference);
            settled = card && card->card && card->card->seedAnswer && card->card->answered &&
                      *card->card->answered == *state.lastAnswer;
        }
        if (settled) {
            it = m_actions.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    // One call after the loop, so a host that calls back in cannot upset the iterator.
    if (removed && m_changed)
        m_changed(m_actions);
}

// ---- Running an action ----

QCoro::Task<> SeedActionCoordinator::act(SeedReference reference, SeedAction action)
{
    // These cases end without a word to the host, including a second action on a card whose first
    // one is still registered.
    if (!m_foreground || !m_transport || !m_view || m_view->botId != reference.botId ||
        m_view->threadId != reference.threadId || m_requests.contains(reference.key()))
        co_return;
    const std::optional<Message> card = storedCard(reference);
    if (!card || !card->card)
        co_return;

    auto request = std::make_shared<Request>();
    request->reference = reference;
    request->action = action;
    request->viewId = m_view->id;
    request->focus = m_focus;
    request->receipt = card->card->seedAnswer;
    const std::optional<QString> answered = card->card->answered;
    const QList<Message> visible = m_readState().visibleTranscript(reference.threadId);
    if (!visible.isEmpty())
        request->branchAnchor = visible.last().id;
    // Registered before anything is published, since publish and refuse drop the message of an
    // unregistered request.
    m_requests.insert(reference.key(), request);

    const SeedOperation operation = action.operation();
    const auto blocker = [this, &reference] {
        return m_readState().seedWriteBlocker(reference.botId, reference.threadId, reference.cardId);
    };
    // Starting again needs a receipt whose status is recorded or notStarted. Past this point a
    // start request has a receipt, which the later dereferences rely on.
    if (operation == SeedOperation::start &&
        (!request->receipt || (request->receipt->status != SeedAnswerStatus::recorded &&
                               request->receipt->status != SeedAnswerStatus::notStarted))) {
        refuse(request, SeedActionText::cannotStartAgain());
        co_return;
    }
    if (operation == SeedOperation::answer) {
        const QString text = *action.answerText();
        if (!SeedCardContract::isValidAnswer(text)) {
            refuse(request, SeedActionText::invalidAnswer());
            co_return;
        }
        // Sending the same text again is allowed, so an unconfirmed answer can be repeated. With
        // "Yes" saved, "Yes" goes on and "No" is refused.
        if (answered && *answered != text) {
            refuse(request, SeedActionText::alreadyAnswered());
            co_return;
        }
    }
    // A check changes nothing on the card, so a write blocker does not stop it.
    if (operation != SeedOperation::check) {
        if (const auto sentence = blocker()) {
            refuse(request, *sentence);
            co_return;
        }
    }

    // publish calls the host, which may destroy the coordinator; nothing of it may be touched
    // before this pointer is tested.
    QPointer<SeedActionCoordinator> self(this);
    publish(request, SeedActionPhase::pending, std::nullopt, true);
    // The host may have reacted to the pending state.
    if (!self)
        co_return;
    if (!isCurrent(*request)) {
        finish(request);
        co_return;
    }
    // Asked a second time because the host's reaction to the pending state may have brought up a
    // blocker.
    if (operation != SeedOperation::check) {
        if (const auto sentence = blocker()) {
            refuse(request, *sentence);
            co_return;
        }
    }
    if (operation == SeedOperation::start) {
        // The receipt must still equal the one noted at the beginning, because its attempt is what
        // the start call sends.
        const std::optional<Message> again = storedCard(reference);
        if (!again || !again->card || !again->card->seedAnswer ||
            *again->card->seedAnswer != *request->receipt) {
            refuse(request, SeedActionText::taskChanged());
            co_return;
        }
    }

    // Set before either coroutine starts: runTimer dereferences it at once, and finish may already
    // reset it during runSend.
    request->timer = CancellationToken();
    [[maybe_unused]] auto timing = runTimer(self, request);
    [[maybe_unused]] auto sending = runSend(self, request);
    if (!request->released) {
        WakeUp wake;
        wake.onCancel(request->waiter);
        // After a timeout this returns while the send is still running. Nothing of the coordinator
        // is used afterwards, as it may be gone by then.
        co_await std::move(wake);
    }
}

QCoro::Task<> SeedActionCoordinator::runTimer(QPointer<SeedActionCoordinator> self, RequestPtr request)
{
    // A copy, because finish resets request->timer while this coroutine may still be asleep.
    const CancellationToken token = *request->timer;
    try {
        auto sleeping = self->m_timer(self->m_timeout, token);
        co_await std::move(sleeping);
    } catch (const OperationCancelled &) {
        co_return;
    }
    if (!self || token.isCancelled() || !self->isCurrent(*request))
        co_return;
    // From here on a late result is discarded, but the request stays registered and in flight
    // until the send returns. The failure is published before the waiter is released, so the
    // caller of act finds it in place.
    request->timedOut = true;
    request->task.cancel();
    self->publish(request, SeedActionPhase::failed, SeedActionText::timedOut(), true);
    self->releaseWaiter(request);
}

QCoro::Task<> SeedActionCoordinator::runSend(QPointer<SeedActionCoordinator> self, RequestPtr request)
{
    if (!self)
        co_return;
    // The request can have lapsed before the send begins, for instance when the timer ran out at
    // once.
    if (!self->isCurrent(*request) || request->timedOut || request->task.isCancelled()) {
        self->finish(request);
        co_return;
    }
    // Shared ownership keeps the transport alive during the call even if bind replaces it.
    const auto transport = self->m_transport;
    const SeedReference reference = request->reference;
    std::optional<SeedCardResult> result;
    std::exception_ptr error;
    try {
        std::optional<QCoro::Task<SeedCardResult>> sending;
        switch (request->action.operation()) {
        case SeedOperation::check:
            sending = transport->seedCardStatus(reference.botId, reference.cardId, reference.threadId);
            break;
        case SeedOperation::start:
            sending = transport->startSeedCard(reference.botId, reference.cardId, reference.threadId,
                                               request->receipt->attempt);
            break;
        case SeedOperation::answer:
            sending = transport->answerSeedCard(reference.botId, reference.cardId, reference.threadId,
                                                *request->action.answerText());
            break;
        }
        result = co_await std::move(*sending);
    } catch (...) {
        // Kept for after the catch block, so that the coordinator's existence is checked before
        // the error is handled.
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (result)
        self->handleResponse(request, *result);
    else
        self->handleFailure(request, error);
}

void SeedActionCoordinator::handleResponse(const RequestPtr &request, const SeedCardResult &result)
{
    // A result that comes too late is not merged, not even a successful one. A timed-out answer
    // stays shown as failed until clearSettledFailures finds its text saved on the card.
    if (!isCurrent(*request) || request->timedOut) {
        finish(request);
        return;
    }
    const SeedReference &reference = request->reference;
    const std::optional<Message> card = storedCard(reference);
    // The returned card must have the same id and signature as the stored one; otherwise the
    // result is refused before any of it is used.
    if (!card || !result.isValid() || result.cardMessage.id != card->id ||
        SeedCardContract::signature(result.cardMessage) != SeedCardContract::signature(*card)) {
        refuse(request, SeedActionText::notMatched());
        return;
    }
    const SeedOperation operation = request->action.operation();
    try {
        // Answer and start must come back with an outcome, a receipt on the card and the user
        // message. A check may lack them.
        if (operation != SeedOperation::check) {
            if (!result.outcome || !result.cardMessage.card || !result.cardMessage.card->seedAnswer ||
                !result.userMessage)
                throw APIError::transport(SeedActionText::unrecognizedReceipt());
            if (operation == SeedOperation::start && result.userMessage->id != request->receipt->messageId)
                throw APIError::transport(SeedActionText::receiptChanged());
            if (operation == SeedOperation::answer &&
                result.userMessage->text.value_or(QString()) != *request->action.answerText())
                throw APIError::transport(SeedActionText::differentAnswer());
        }
        // Merged into a copy that is written back only when accepted, so a rejected result leaves
        // the host's state as it was.
        CompanionState next = m_readState();
        if (next.mergeSeedAnswer(reference.botId, reference.threadId, reference.cardId, result) !=
            SeedMergeOutcome::accepted)
            throw APIError::transport(SeedActionText::notMatchedError());
        QPointer<SeedActionCoordinator> self(this);
        if (m_writeState)
            m_writeState(next);
        if (!self)
            return;
        // isCurrent now judges by the state just written. If the card or the anchor no longer
        // matches there, settled is not published and finish only closes the request.
        publish(request, SeedActionPhase::settled, std::nullopt, false);
        finish(request);
    } catch (...) {
        handleFailure(request, std::current_exception());
    }
}

void SeedActionCoordinator::handleFailure(const RequestPtr &request, const std::exception_ptr &error)
{
    if (!isCurrent(*request) || request->timedOut) {
        finish(request);
        return;
    }
    const SeedOperation operation = request->action.operation();
    QString description;
    std::optional<int> status;
    try {
        std::rethrow_exception(error);
    } catch (const APIError &apiError) {
        if (apiError.isUnauthorized()) {
            // Published before the host is told, because its reaction may invalidate the request
            // or destroy the coordinator, and the message would then be lost.
            publish(request, SeedActionPhase::failed, apiError.userText(), false);
            QPointer<SeedActionCoordinator> self(this);
            if (m_unauthorized)
                m_unauthorized();
            if (self)
                finish(request);
            return;
        }
        description = apiError.userText();
        if (apiError.kind() == APIError::Kind::status)
            status = apiError.code();
    } catch (const std::exception &other) {
        description = QString::fromUtf8(other.what());
    } catch (...) {
    }

    QString sentence;
    // For answer and start, a 4xx status other than 408 counts as a clear refusal. So 422 gives
    // notAccepted, while 408, 500 or an error without a status gives couldNotConfirm, as the
    // action may have taken effect.
    if (operation == SeedOperation::check)
        sentence = SeedActionText::checkFailed(description);
    else if (status && *status != 408 && *status >= 400 && *status <= 499)
        sentence = SeedActionText::notAccepted(description);
    else
        sentence = SeedActionText::couldNotConfirm();
    refuse(request, sentence);
}

// Reads a fleet and applies it only if the revision did not move during the read, so a snapshot
// older than a local change does not overwrite it. Errors thrown by read go straight to the caller
// without a retry.
QCoro::Task<> SeedSnapshotRefresh::hydrate(std::function<QCoro::Task<Fleet>()> read,
                                           std::function<quint64()> revision, std::function<bool()> current,
                                           std::function<void(const Fleet &)> apply,
                                           std::chrono::nanoseconds retryDelay,
                                           SeedActionCoordinator::Timer sleep)
{
    for (int attempt = 0;; ++attempt) {
        if (!current())
            throw OperationCancelled();
        // Noted before the read starts, so that a change at any moment of the read shows up as a
        // different number.
        const quint64 noted = revision();
        auto reading = read();
        Fleet fleet = co_await std::move(reading);
        if (!current())
            throw OperationCancelled();
        // Nothing suspends between this comparison and apply.
        if (revision() == noted) {
            apply(fleet);
            co_return;
        }
        // Three reads at most, with growing pauses: a retryDelay of 100 ms waits 100 ms, then 200
        // ms, and a third changed revision throws.
        if (attempt == 2)
            throw APIError::transport(SeedActionText::refreshKeptChanging());
        // The token is a fresh one that nobody else holds, so the pause runs its full length;
        // current is asked again right after it.
        auto pausing = sleep(retryDelay * (attempt + 1), CancellationToken());
        co_await std::move(pausing);
    }
}

} // namespace ZuzodozizOrir

#include "moc_SeedActionCoordinator.cpp"
