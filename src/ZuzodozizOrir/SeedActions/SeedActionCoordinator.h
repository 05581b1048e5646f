#pragma once

#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/SeedCard/SeedAction.h"
#include "ZuzodozizOrir/SeedCard/SeedCardTransport.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace ZuzodozizOrir {

struct CompanionState;
struct Fleet;
struct Message;

// Every action on the welcome question card of a conversation: answer it, check its saved status, start
// its saved task. Nothing the computer has not confirmed is believed: a reply counts only once it passed
// the checks here and was merged into the companion state; otherwise the action ends failed with a
// sentence that sends the user to check the saved status. Nothing is ever repeated by itself.
//
// Each request belongs to one session, one view of one conversation, one foreground period and one look
// of the card, and the newest message it saw must stay on the visible branch; once any of that moves the
// request can no longer publish. Lives on the main thread; each request has a sending coroutine and a
// time-limit coroutine on the injected timer, both guarded by a QPointer.
class SeedActionCoordinator : public QObject {
    Q_OBJECT
public:
    using Actions = QHash<SeedActionKey, SeedActionState>;
    using StateReader = std::function<const CompanionState &()>;
    using StateWriter = std::function<void(const CompanionState &)>;
    using Changed = std::function<void(const Actions &)>;
    // Sleeps the given time; throws OperationCancelled when the token is cancelled first.
    using Timer = std::function<QCoro::Task<>(std::chrono::nanoseconds, CancellationToken)>;

    struct ViewLease {
        QUuid id;
        QString botId;
        QString threadId;
    };

    SeedActionCoordinator(StateReader readState, StateWriter writeState, Changed changed,
                          std::function<void()> unauthorized, std::chrono::nanoseconds timeout,
                          Timer timer = systemTimer(), QObject *parent = nullptr);
    ~SeedActionCoordinator() override;

    static Timer systemTimer();

    const Actions &actions() const { return m_actions; }
    bool isForeground() const { return m_foreground; }

    void bind(QUuid sessionId, std::shared_ptr<const SeedCardTransport> transport);
    void setForeground(bool foreground);
    void connectionChanged();
    QUuid viewConversation(const QString &botId, const QString &threadId);
    void leaveConversation(QUuid leaseId);
    std::optional<SeedReference> reference(const QString &botId, const QString &threadId,
                                           const QString &cardId) const;
    // Gives up the requests that are no longer current; the host calls it after every state change.
    void reconcile();
    // Runs one action to its end; returns when it finished, was given up or timed out.
    QCoro::Task<> act(SeedReference reference, SeedAction action);

private:
    struct Request;
    using RequestPtr = std::shared_ptr<Request>;

    std::optional<Message> storedCard(const SeedReference &reference) const;
    bool isCurrent(const Request &request) const;
    void publish(const RequestPtr &request, SeedActionPhase phase, std::optional<QString> message,
                 bool inFlight);
    void refuse(const RequestPtr &request, const QString &sentence);
    void invalidate(const RequestPtr &request);
    void invalidateAll();
    void finish(const RequestPtr &request);
    void releaseWaiter(const RequestPtr &request);
    void clearSettledFailures();
    void handleResponse(const RequestPtr &request, const SeedCardResult &result);
    void handleFailure(const RequestPtr &request, const std::exception_ptr &error);
    static QCoro::Task<> runSend(QPointer<SeedActionCoordinator> self, RequestPtr request);
    static QCoro::Task<> runTimer(QPointer<SeedActionCoordinator> self, RequestPtr request);

    StateReader m_readState;
    StateWriter m_writeState;
    Changed m_changed;
    std::function<void()> m_unauthorized;
    std::chrono::nanoseconds m_timeout;
    Timer m_timer;

    std::optional<QUuid> m_sessionId;
    std::shared_ptr<const SeedCardTransport> m_transport;
    bool m_foreground = false;
    quint64 m_focus = 0;
    std::optional<ViewLease> m_view;
    QHash<SeedActionKey, RequestPtr> m_requests;
    Actions m_actions;
};

// Refreshes the fleet only when the companion state did not change during the read: a read overtaken by
// a change is read again after one, then two retry delays; a third overtaken read gives up with a sentence.
struct SeedSnapshotRefresh {
    // Throws OperationCancelled once `current` says the result is no longer wanted, passes on failures of
    // `read` and of the sleep, and throws APIError::transport after three overtaken reads.
    static QCoro::Task<> hydrate(std::function<QCoro::Task<Fleet>()> read, std::function<quint64()> revision,
                                 std::function<bool()> current, std::function<void(const Fleet &)> apply,
                                 std::chrono::nanoseconds retryDelay,
                                 SeedActionCoordinator::Timer sleep = SeedActionCoordinator::systemTimer());
};

} // namespace ZuzodozizOrir
