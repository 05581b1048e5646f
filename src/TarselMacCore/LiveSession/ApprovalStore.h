#pragma once

#include "TarselMacCore/LiveSession/LiveSessionValues.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

namespace TarselMacCore {

// The answers to approval cards sent from this computer and where each stands, keyed by
// `approvalResponseKey`. A request is answered at most once from here; its attempt is kept so that a
// refusal the user can fix is resent unchanged. Each change of an answer state is announced for its thread
// and request alone.
class ApprovalStore : public QObject {
    Q_OBJECT
public:
    explicit ApprovalStore(QObject *parent = nullptr);

    const QHash<QString, ApprovalResponseState> &responses() const { return m_responses; }
    const QHash<QString, ApprovalAttempt> &attempts() const { return m_attempts; }

    bool hasAnswer(const QString &key) const { return m_responses.contains(key); }
    // The thread of an earlier attempt to answer this teammate's request, if any.
    std::optional<QString> threadOf(const QString &botId, const QString &requestId) const;
    // Records a new attempt, numbered after every earlier one; answers it as recorded.
    ApprovalAttempt record(ApprovalAttempt attempt);
    // Sets the answer state of a recorded attempt's request; announced only when it differs.
    void setState(const ApprovalAttempt &attempt, ApprovalResponseState state);
    // The stored attempt while its answer was refused for a reason the user can fix.
    std::optional<ApprovalAttempt> retryable(const QString &key) const;
    std::optional<ApprovalResponseState> state(const QString &threadId, const QString &requestId) const;
    // The answer status of the thread's newest attempt.
    std::optional<ApprovalResponseNotice> latestNotice(const QString &threadId) const;
    // Forgets everything; true when there were answer states to forget.
    bool clear();

Q_SIGNALS:
    // The answer state of one approval request changed (set, changed or forgotten).
    void answerChanged(const QString &threadId, const QString &requestId);

private:
    QHash<QString, ApprovalResponseState> m_responses;
    QHash<QString, ApprovalAttempt> m_attempts;
    int m_nextSequence = 0;
};

} // namespace TarselMacCore
