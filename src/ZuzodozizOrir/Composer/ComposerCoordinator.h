#pragma once

#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/Composer/ComposerContext.h"
#include "ZuzodozizOrir/Composer/ComposerTransport.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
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

// One conversation's draft in the companion's composer.
struct ComposerDraft {
    QString text;          // as typed, not trimmed
    quint64 revision = 0;  // raised on every edit and on a confirmed send (wraps)
    bool inFlight = false; // a send of this draft is under way
    std::optional<QString> message;

    bool operator==(const ComposerDraft &) const = default;
};

// One appearance of a conversation on screen; a send belongs to the lease it was started under.
struct ComposerViewLease {
    QUuid id;
    ComposerContext context;

    bool operator==(const ComposerViewLease &) const = default;
};

// Keeps one draft per conversation of the paired computer and sends a draft only when the send can be
// confirmed: the conversation on screen, the app in front, the conversation still there and the
// computer's acknowledgment naming it. A send that cannot be confirmed is never reported as sent: the
// draft keeps its text with a sentence. Lives on the main thread; each send is a coroutine guarded by a
// QPointer and its own cancellation, with a second time-out coroutine on the injected timer.
class ComposerCoordinator : public QObject {
    Q_OBJECT
public:
    // Sleeps the given time; throws OperationCancelled when the token is cancelled first.
    using Timer = std::function<QCoro::Task<>(std::chrono::nanoseconds, CancellationToken)>;
    using StateReader = std::function<const CompanionState &()>;

    static const QString recoveryMessage;
    static const QString capacityMessage;
    static const QString closingMessage;
    static const QString busyMessage;
    static const QString acknowledgmentMismatch;

    // `maximumContexts` below 1 counts as 1: the most stored drafts and the most sends in flight.
    ComposerCoordinator(StateReader readState, int maximumContexts, std::chrono::nanoseconds timeout,
                        Timer timer, QObject *parent = nullptr);
    ~ComposerCoordinator() override;

    // The sleep the application uses.
    static Timer systemTimer();

    const QHash<ComposerContext, ComposerDraft> &drafts() const { return m_drafts; }
    int maximumContexts() const { return m_maximumContexts; }
    bool isForeground() const { return m_foreground; }

    // A new companion session: every send in flight is given up, the drafts are emptied. A null
    // transport makes every send impossible.
    void bind(QUuid sessionId, std::shared_ptr<const ComposerTransport> transport);
    void setForeground(bool foreground);
    ComposerViewLease enter(const ComposerContext &context);
    void leave(const ComposerViewLease &lease);
    // Gives up the sends whose conversation is gone from the companion state, or whose session changed.
    void reconcile();
    void connectionChanged();

    // The draft to show, with a sentence when the table is full or too many sends are closing.
    ComposerDraft draft(const ComposerContext &context) const;
    bool canEdit(const ComposerContext &context, const std::optional<ComposerViewLease> &lease) const;
    bool canSend(const ComposerContext &context, const std::optional<ComposerViewLease> &lease) const;
    void edit(const QString &text, const ComposerContext &context,
              const std::optional<ComposerViewLease> &lease);
    // Starts a send; its id, or nothing when it may not start.
    std::optional<QUuid> submit(const ComposerContext &context,
                                const std::optional<ComposerViewLease> &lease);

    // The sentence a failed send leaves under its draft.
    static QString failureMessage(const std::exception_ptr &error);

Q_SIGNALS:
    // One conversation's draft changed (also when a send ended without changing it).
    void draftChanged(const ZuzodozizOrir::ComposerContext &context);
    // The whole table changed: a new session, or the app moved to or from the foreground.
    void draftsReset();
    // The computer rejected the pairing (status 401).
    void unauthorized();

private:
    struct Request;

    bool owns(const ComposerContext &context) const;
    bool hasRoom() const;
    void store(const ComposerContext &context, const ComposerDraft &draft);
    void invalidate(const std::shared_ptr<Request> &request);
    void finish(const std::shared_ptr<Request> &request);
    void invalidateAll();
    static QCoro::Task<> run(QPointer<ComposerCoordinator> self, std::shared_ptr<Request> request);
    static QCoro::Task<> expire(QPointer<ComposerCoordinator> self, std::shared_ptr<Request> request);

    StateReader m_readState;
    int m_maximumContexts;
    std::chrono::nanoseconds m_timeout;
    Timer m_timer;
    QHash<ComposerContext, ComposerDraft> m_drafts;
    QList<ComposerContext> m_order; // the drafts in the order they were stored, for eviction
    QHash<ComposerContext, std::shared_ptr<Request>> m_requests;
    std::optional<QUuid> m_sessionId;
    std::shared_ptr<const ComposerTransport> m_transport;
    std::optional<ComposerViewLease> m_view;
    bool m_foreground = false;
};

} // namespace ZuzodozizOrir
