/*
 * Keeps two hashes under the same response key: the attempts made and the state of each answer. An
 * attempt is recorded first, which numbers it, and setState then tracks its progress and announces
 * each real change. The lookups join the two hashes by key, to find an attempt that may be resent
 * or the latest notice of a thread. clear empties both and restarts the numbering.
 */
#include "TarselMacCore/LiveSession/ApprovalStore.h"

namespace TarselMacCore {

ApprovalStore::ApprovalStore(QObject *parent)
    : QObject(parent)
{
}

// The attempt is not checked against m_attempts, so record must come first; clear announces only
// states that have a recorded attempt.
void ApprovalStore::setState(const ApprovalAttempt &attempt, ApprovalResponseState state)
{
    const QString key = attempt.responseKey();
    const auto it = m_responses.constFind(key);
    if (it != m_responses.constEnd() && *it == state)
        return;
    // Stored before the signal, so a slot that asks for the state gets the new one.
    m_responses.insert(key, std::move(state));
    Q_EMIT answerChanged(attempt.threadId, attempt.requestId);
}

std::optional<QString> ApprovalStore::threadOf(const QString &botId, const QString &requestId) const
{
    for (const ApprovalAttempt &attempt : m_attempts) {
        if (attempt.botId == botId && attempt.requestId == requestId)
            return attempt.threadId;
    }
    return std::nullopt;
}

ApprovalAttempt ApprovalStore::record(ApprovalAttempt attempt)
{
    // Any number the caller had set is overwritten. An attempt with the same key replaces the
    // older one and counts as the newest.
    attempt.sequence = m_nextSequence++;
    m_attempts.insert(attempt.responseKey(), attempt);
    return attempt;
}

std::optional<ApprovalAttempt> ApprovalStore::retryable(const QString &key) const
{
    // Both entries are needed: the state says whether a resend is allowed, the attempt says what
    // to resend.
    const auto state = m_responses.constFind(key);
    const auto attempt = m_attempts.constFind(key);
    if (state == m_responses.constEnd() || state->kind != ApprovalResponseState::Kind::retryable ||
        attempt == m_attempts.constEnd())
        return std::nullopt;
    return *attempt;
}

std::optional<ApprovalResponseState> ApprovalStore::state(const QString &threadId,
                                                          const QString &requestId) const
{
    const auto it = m_responses.constFind(approvalResponseKey(threadId, requestId));
    if (it == m_responses.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<ApprovalResponseNotice> ApprovalStore::latestNotice(const QString &threadId) const
{
    // A QHash has no useful order, so the highest sequence decides: of attempts 3 and 5 in a
    // thread, 5 wins. If that one has no state yet the result is empty, without falling back to
    // attempt 3.
    const ApprovalAttempt *latest = nullptr;
    for (const ApprovalAttempt &attempt : m_attempts) {
        if (attempt.threadId == threadId && (!latest || attempt.sequence > latest->sequence))
            latest = &attempt;
    }
    if (!latest)
        return std::nullopt;
    const auto state = m_responses.constFind(latest->responseKey());
    if (state == m_responses.constEnd())
        return std::nullopt;
    return ApprovalResponseNotice{latest->requestId, latest->threadId, latest->title, *state};
}

bool ApprovalStore::clear()
{
    const bool had = !m_responses.isEmpty();
    // The ids are gathered before the hashes are emptied and announced afterwards, so a slot that
    // reads the store during the signal already finds the answer gone.
    QList<std::pair<QString, QString>> answered;
    for (const ApprovalAttempt &attempt : std::as_const(m_attempts)) {
        if (m_responses.contains(attempt.responseKey()))
            answered.append({attempt.threadId, attempt.requestId});
    }
    m_responses.clear();
    m_attempts.clear();
    m_nextSequence = 0;
    for (const auto &[threadId, requestId] : answered)
        Q_EMIT answerChanged(threadId, requestId);
    return had;
}

} // namespace TarselMacCore

#include "moc_ApprovalStore.cpp"
