// The live session: answers to approval cards.
#include "TarselMacCore/LiveSession/LiveSessionModelInternal.h"

namespace TarselMacCore {

using ZuzodozizOrir::CancellationToken;
using ZuzodozizOrir::Fleet;
using ZuzodozizOrir::Frame;
using namespace LiveSessionDetail;

// ---- Approval answers ----------------------------------------------------------------------------------

namespace {

ApprovalResponseState approvalState(ApprovalResponseState::Kind kind, QString text = {})
{
    return ApprovalResponseState{kind, std::move(text)};
}

QString notRecognized()
{
    return QStringLiteral(
        "Tarsel returned an unrecognized result. Check the conversation before deciding what to do "
        "next; it will not be resent automatically.");
}
QString notConfirmedByTarsel()
{
    return QStringLiteral(
        "Tarsel did not confirm the answer. Check the conversation before deciding what to do next; "
        "it will not be resent automatically.");
}
QString notConfirmedByServer()
{
    return QStringLiteral(
        "The server did not confirm the answer. Check the conversation before deciding what to do "
        "next; it will not be resent automatically.");
}
QString couldNotConfirm()
{
    return QStringLiteral(
        "Tarsel could not confirm the answer. Check the conversation before deciding what to do "
        "next; it will not be resent automatically.");
}

// The state after an answer that failed, and whether the card is read again: only when the server gave an
// answer of its own, since a transfer that never got one may still have delivered it.
std::pair<ApprovalResponseState, bool> failedAnswer(const std::exception_ptr &error)
{
    using Kind = ApprovalResponseState::Kind;
    // An exception that is no transport failure says nothing about delivery, so the answer's fate
    // stays unknown and the card is left alone.
    const std::optional<TransportFailure> failure = TransportFailure::from(error);
    if (!failure)
        return {approvalState(Kind::unknown, couldNotConfirm()), false};
    switch (failure->kind) {
    case TransportFailure::Kind::server:
        // Signing in again or regaining access can make the very same answer valid, so 401 and 403
        // stay retryable instead of ending as rejected.
        if (failure->status == 401)
            return {
                approvalState(Kind::retryable, QStringLiteral("Sign in again before retrying this answer.")),
                true};
        if (failure->status == 403)
            return {
                approvalState(Kind::retryable, QStringLiteral("This account cannot answer this request yet. "
                                                              "Restore access, then retry the same answer.")),
                true};
        // A 5xx may come after the answer took effect, so it counts as unknown; what is left
        // below, such as 404 or 409, is a refusal.
        if (failure->status >= 500)
            return {approvalState(Kind::unknown, notConfirmedByServer()), true};
        return {approvalState(Kind::rejected, failureSentence(FailedOperation::liveSession, failure)), true};
    case TransportFailure::Kind::signInFailed:
    case TransportFailure::Kind::badOrigin:
    case TransportFailure::Kind::noSession:
        return {approvalState(Kind::rejected, failureSentence(FailedOperation::liveSession, failure)), true};
    // Something came back but can't be read as an answer, so the state is unknown and the card is
    // read again.
    case TransportFailure::Kind::redirectRefused:
    case TransportFailure::Kind::unreadable:
        return {approvalState(Kind::unknown, couldNotConfirm()), true};
    case TransportFailure::Kind::transfer:
    case TransportFailure::Kind::cancelled:
        break;
    }
    return {approvalState(Kind::unknown, couldNotConfirm()), false};
}

} // namespace

// No option means nothing was chosen, and no request goes out. The comparison ignores case, so
// `Allow` is sent as the behavior `allow`; another option, such as `Later`, goes as `answer` with
// its own spelling kept in the message.
QCoro::Task<> LiveSessionModel::respond(const QString &botId, const ZuzodozizOrir::Message &card,
                                        std::optional<QString> option, std::optional<QString> windowThread)
{
    if (!option)
        return nothingToDo();
    const QString lowered = option->toLower();
    if (lowered == u"allow")
        return startApproval(botId, card, QStringLiteral("allow"), std::nullopt, std::move(windowThread));
    if (lowered == u"deny")
        return startApproval(botId, card, QStringLiteral("deny"), std::nullopt, std::move(windowThread));
    return startApproval(botId, card, QStringLiteral("answer"), *option, std::move(windowThread));
}

// A revision travels as a denial that carries the wanted change as its message; one without a
// message sends nothing, so it can't turn into a bare denial.
QCoro::Task<> LiveSessionModel::respondWithRevision(const QString &botId, const ZuzodozizOrir::Message &card,
                                                    const ApprovalRevision &revision,
                                                    std::optional<QString> windowThread)
{
    const std::optional<QString> message = revision.message();
    if (!message)
        return nothingToDo();
    return startApproval(botId, card, QStringLiteral("deny"), *message, std::move(windowThread));
}

// Finds the card's thread, refuses a second answer, records the attempt and sends it. A card
// without a request id can't be answered and ends here. The thread matters because it is half of
// the key under which the answer is kept.
QCoro::Task<> LiveSessionModel::startApproval(const QString &botId, const ZuzodozizOrir::Message &card,
                                              QString behavior, std::optional<QString> message,
                                              std::optional<QString> windowThread)
{
    if (!card.card || !card.card->requestId)
        return nothingToDo();
    const ZuzodozizOrir::Bot *bot = botWithId(botId);
    // A card of a teammate no longer in the fleet (a reload may be on its way) is known by an earlier answer
    // to it, else by the thread that holds it, else by the thread of the window that shows it.
    QString threadId = bot ? bot->threadId : QString();
    if (!bot)
        threadId = m_approvals.threadOf(botId, *card.card->requestId).value_or(QString());
    if (threadId.isEmpty()) {
        // The first transcript holding the card's message id wins; the loop stops there.
        for (const QString &thread : transcriptThreadIds()) {
            if (transcriptStore(thread)->contains(card.id)) {
                threadId = thread;
                break;
            }
        }
    }
    if (threadId.isEmpty() && windowThread)
        threadId = *windowThread;
    // When no source knew the thread, the id is still empty here and the answer is recorded under
    // that.
    const QString key = approvalResponseKey(threadId, *card.card->requestId);
    if (m_approvals.hasAnswer(key))
        return nothingToDo(); // answered at most once from this computer
    // Recorded before it is sent, so that a retry can take the same behavior and message from the
    // store.
    const ApprovalAttempt attempt = m_approvals.record(ApprovalAttempt{
        botId, *card.card->requestId, threadId, card.card->title, std::move(behavior), std::move(message)});
    return submitApproval(attempt);
}

// Sends the recorded attempt again. This path skips the check for an earlier answer, so the
// store's `retryable` decides whether anything goes out; a null there ends it without a request.
QCoro::Task<> LiveSessionModel::retryApproval(const QString &threadId, const QString &requestId)
{
    const std::optional<ApprovalAttempt> attempt =
        m_approvals.retryable(approvalResponseKey(threadId, requestId));
    if (!attempt)
        return nothingToDo();
    return submitApproval(*attempt);
}

QCoro::Task<> LiveSessionModel::submitApproval(const ApprovalAttempt &attempt)
{
    // Signed out, the card shows a refusal at once and no request starts.
    if (!m_transport) {
        setApprovalState(attempt, approvalState(ApprovalResponseState::Kind::rejected,
                                                QStringLiteral("Sign in before answering this request.")));
        return nothingToDo();
    }
    // In the same turn as the check for an earlier answer, so a second tap finds this one.
    setApprovalState(attempt, approvalState(ApprovalResponseState::Kind::sending));
    return submitApprovalIn(QPointer(this), m_transport, attempt, m_connectionId);
}

// Waits for the server and turns its reply into the card's state. The model is held weakly and the
// transport shared, both by value in the coroutine, because the wait can outlast the model or the
// connection; `connectionId` is the one current when the answer was sent.
QCoro::Task<> LiveSessionModel::submitApprovalIn(QPointer<LiveSessionModel> self,
                                                 std::shared_ptr<NativeSessionTransport> transport,
                                                 ApprovalAttempt attempt, QUuid connectionId)
{
    using Kind = ApprovalResponseState::Kind;
    ApprovalResponseState state;
    bool reload = true;
    try {
        auto call = transport->respond(attempt.botId, attempt.requestId, attempt.behavior, attempt.message);
        const ApprovalOutcome outcome = co_await std::move(call);
        // A reply without `ok` or without an outcome confirms nothing; it is the one reply that
        // does not reload.
        if (!outcome.ok || !outcome.outcome) {
            state = approvalState(Kind::unknown, notConfirmedByTarsel());
            reload = false;
        } else if (*outcome.outcome == u"allowed-once" || *outcome.outcome == u"rejected" ||
                   *outcome.outcome == u"answered") {
            // The outcome text goes along, so the state tells `allowed-once` from `answered`.
            state = approvalState(Kind::answered, *outcome.outcome);
        } else if (*outcome.outcome == u"unavailable") {
            state = approvalState(Kind::unavailable);
        } else {
            state = approvalState(Kind::unknown, notRecognized());
        }
    } catch (...) {
        // Replaces both values, so a failure also decides whether to reload.
        std::tie(state, reload) = failedAnswer(std::current_exception());
    }
    // A disconnect during the wait gives the model a new connection id, and a late reply then must
    // not write into the next session's approvals.
    if (!self || !self->isCurrent(connectionId))
        co_return;
    self->setApprovalState(attempt, state);
    if (reload)
        self->rehydrate(connectionId); // the card then shows the answer the server recorded
}

void LiveSessionModel::setApprovalState(const ApprovalAttempt &attempt, ApprovalResponseState state)
{
    m_approvals.setState(attempt, std::move(state));
}

std::optional<ApprovalResponseState> LiveSessionModel::approvalResponseState(const QString &threadId,
                                                                             const QString &requestId) const
{
    return m_approvals.state(threadId, requestId);
}

std::optional<ApprovalResponseNotice> LiveSessionModel::latestApprovalNotice(const QString &threadId) const
{
    return m_approvals.latestNotice(threadId);
}

} // namespace TarselMacCore
