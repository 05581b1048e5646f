#pragma once

#include "TarselMacCore/LiveSession/LiveSessionValues.h"

#include <QHash>
#include <QString>

#include <optional>

namespace TarselMacCore {

// The answers to approval cards sent from this computer and where each stands, keyed by
// `approvalResponseKey`. A request is answered at most once from here; its attempt is kept so that a
// refusal the user can fix is resent unchanged.
class ApprovalStore {
public:
    const QHash<QString, ApprovalResponseState> &responses() const { return m_responses; }
    const QHash<QString, ApprovalAttempt> &attempts() const { return m_attempts; }

    bool hasAnswer(const QString &key) const { return m_responses.contains(key); }
    // Records a new attempt, numbered after every earlier one; answers it as recorded.
    ApprovalAttempt record(ApprovalAttempt attempt);
    void setState(const QString &key, ApprovalResponseState state)
    {
        m_responses.insert(key, std::move(state));
    }
    // The stored attempt while its answer was refused for a reason the user can fix.
    std::optional<ApprovalAttempt> retryable(const QString &key) const;
    std::optional<ApprovalResponseState> state(const QString &threadId, const QString &requestId) const;
    // The answer status of the thread's newest attempt.
    std::optional<ApprovalResponseNotice> latestNotice(const QString &threadId) const;
    // Forgets everything; true when there were answer states to forget.
    bool clear();

private:
    QHash<QString, ApprovalResponseState> m_responses;
    QHash<QString, ApprovalAttempt> m_attempts;
    int m_nextSequence = 0;
};

} // namespace TarselMacCore
