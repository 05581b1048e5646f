#pragma once

#include "ZuzodozizOrir/Approvals/ApprovalContract.h"
#include "ZuzodozizOrir/Approvals/ApprovalTransport.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace ZuzodozizOrir {

struct CompanionState;

enum class ApprovalActionPhase { pending, failed, settled };
QString toString(ApprovalActionPhase phase);
std::optional<ApprovalActionPhase> approvalActionPhaseFromString(QStringView text);

// What the screen shows next to one approval card.
struct ApprovalActionState {
    ApprovalReference reference; // the card as it was when the answer was submitted
    ApprovalActionPhase phase = ApprovalActionPhase::pending;
    bool inFlight = false;   // until the answer's task has really ended
    bool grantSaved = false; // the computer confirmed the always-allow preference
    std::optional<ApprovalOutcome> outcome;
    std::optional<QString> message;

    bool operator==(const ApprovalActionState &) const = default;
};

// One visible conversation screen; only one is current at a time.
struct ApprovalViewLease {
    QUuid id;
    ComposerContext context;

    bool operator==(const ApprovalViewLease &) const = default;
};

// Owns every answer the user gives to a teammate's approval card on this device: at most one running
// answer per request, each fenced against a new session, a changed connection, the app leaving the
// front, the screen going away and the card changing on the computer. An answer is shown as delivered
// only once the computer confirmed exactly what was asked. Lives on the main thread; each answer is a
// coroutine guarded by a QPointer and its own cancellation, with a second time-out coroutine on the
// injected timer.
class ApprovalActionCoordinator : public QObject {
    Q_OBJECT
public:
    // Sleeps the given time; throws OperationCancelled when the token is cancelled first.
    using Timer = std::function<QCoro::Task<>(std::chrono::nanoseconds, CancellationToken)>;
    using StateReader = std::function<const CompanionState &()>;

    static const QString closingSuffix;
    static const QString savedPrefix;
    static const QString confirmingMessage;

    // `maximumContexts` below 1 counts as 1: the most running answers and the most states kept.
    ApprovalActionCoordinator(StateReader readState, std::chrono::nanoseconds timeout, int maximumContexts,
                              Timer timer, QObject *parent = nullptr);
    ~ApprovalActionCoordinator() override;

    const QHash<ApprovalActionKey, ApprovalActionState> &actions() const { return m_actions; }
    int maximumContexts() const { return m_maximumContexts; }

    // A new companion session: running answers are given up and the table is emptied. The transport may
    // also answer for the talk board (HardwareApprovalTransport).
    void bind(QUuid sessionId, std::shared_ptr<const ApprovalTransport> transport);
    void setForeground(bool foreground);
    void connectionChanged();
    ApprovalViewLease enter(const ComposerContext &context);
    void leave(const ApprovalViewLease &lease);
    // Gives up the running answers whose card changed or went away.
    void reconcile();

    std::optional<ApprovalReference> reference(const ComposerContext &context, const Message &message) const;
    std::optional<ApprovalActionState> actionState(const ApprovalReference &reference) const;
    std::optional<ApprovalActionState> actionState(const ComposerContext &context, const QString &cardId,
                                                   const QString &requestId) const;
    bool canAlwaysAllow(const ApprovalReference &reference) const;

    bool canSubmit(const ApprovalReference &reference, const std::optional<ApprovalViewLease> &lease) const;
    // Starts a screen answer; its id, or nothing when it may not start.
    std::optional<QUuid> submit(const ApprovalReference &reference, const ApprovalAction &action,
                                const std::optional<ApprovalViewLease> &lease);
    // Starts an allow or deny pressed on the talk board (no screen involved).
    std::optional<QUuid> submitFromHardware(const ApprovalReference &reference, const ApprovalAction &action);

Q_SIGNALS:
    // The state of one request changed (also when an answer ended without changing it).
    void actionChanged(const ZuzodozizOrir::ApprovalActionKey &key);
    // The whole table changed: a new session, the app moved to or from the front, the screen changed.
    void actionsReset();
    // The computer rejected the pairing (status 401) on a grant or an answer.
    void unauthorized();
    // Fired once per delivered answer.
    void confirmed(const ZuzodozizOrir::ApprovalReference &reference, ZuzodozizOrir::ApprovalOutcome outcome);
    void confirmedFromHardware(const ZuzodozizOrir::ApprovalReference &reference,
                               ZuzodozizOrir::ApprovalOutcome outcome);

private:
    struct Request;

    bool owns(const Request &request) const;
    bool current(const Request &request, bool pending) const;
    bool cardIsOpen(const ApprovalReference &reference, bool pending) const;
    bool admits(const ApprovalReference &reference) const;
    void evictFor(const ApprovalActionKey &key);
    std::optional<QUuid> start(std::shared_ptr<Request> request, std::optional<QString> message);
    void store(const Request &request, ApprovalActionState state);
    void invalidate(const std::shared_ptr<Request> &request);
    void finish(const std::shared_ptr<Request> &request);
    void invalidateAll();
    void fail(const std::shared_ptr<Request> &request, const std::exception_ptr &error);
    static QString stageSentence(const Request &request);
    static QCoro::Task<> run(QPointer<ApprovalActionCoordinator> self, std::shared_ptr<Request> request);
    static QCoro::Task<> expire(QPointer<ApprovalActionCoordinator> self, std::shared_ptr<Request> request);

    StateReader m_readState;
    std::chrono::nanoseconds m_timeout;
    int m_maximumContexts;
    Timer m_timer;
    QHash<ApprovalActionKey, ApprovalActionState> m_actions;
    QHash<ApprovalActionKey, std::shared_ptr<Request>> m_requests;
    std::optional<QUuid> m_sessionId;
    std::shared_ptr<const ApprovalTransport> m_transport;
    std::optional<ApprovalViewLease> m_view;
    bool m_foreground = false;
};

} // namespace ZuzodozizOrir
