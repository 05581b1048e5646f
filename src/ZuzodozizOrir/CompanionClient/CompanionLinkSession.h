#pragma once

#include "ZuzodozizOrir/Approvals/ApprovalActionCoordinator.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/CompanionClient/CompanionClient.h"
#include "ZuzodozizOrir/Composer/ComposerCoordinator.h"
#include "ZuzodozizOrir/Store/CompanionState.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

namespace ZuzodozizOrir {

// What one stream frame changed, keyed by the entity it concerns.
struct CompanionLinkNotice {
    enum class Entity { thread, bot, room };
    enum class Change { messages, liveText, branch, cards, record, removed, screen, notification };
    Entity entity;
    QString id;
    Change change;
    bool operator==(const CompanionLinkNotice &) const = default;
};

// One paired computer while it is paired: its client and the event pump that keeps a `CompanionState` of
// it (the companion's own, apart from the desktop's frame table). The pump reads the event stream, folds
// each frame in, advances the resume cursor, and after a drop resumes with `since` after 1, 2, 4 ... 30
// seconds. A fresh stream (a hello that did not resume) reloads the fleet. A 401 ends it: not paired.
class CompanionLinkSession : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, connecting, live, waiting, notPaired, stopped };

    explicit CompanionLinkSession(CompanionClient client, bool screens = false, QObject *parent = nullptr);
    ~CompanionLinkSession() override;

    const CompanionClient &client() const { return m_client; }
    const CompanionState &state() const { return m_state; }
    Phase phase() const { return m_phase; }
    // The last failure's sentence, empty when none.
    const QString &lastError() const { return m_lastError; }

    // Starts following the stream, from `since` when given (else from the state's cursor).
    void start(std::optional<QString> since = std::nullopt);
    void stop();

    // Makes the approval and composer coordinators of this pairing, bound to its session and reading its
    // state; the host chooses how long one confirmed action may take and how many may run. Once only.
    void enableActions(std::chrono::nanoseconds timeout, int maximumContexts,
                       ComposerCoordinator::Timer timer);
    // Both null until `enableActions`.
    ApprovalActionCoordinator *approvals() const { return m_approvals; }
    ComposerCoordinator *composer() const { return m_composer; }
    // The id the coordinators know this pairing by; a new one after the computer refused the pairing.
    const QUuid &sessionId() const { return m_sessionId; }

    // The pause before the given retry (0 for the first): 1, 2, 4 ... seconds, at most 30.
    static std::chrono::seconds retryDelay(int attempt);
    // The notices one frame gives.
    static QList<CompanionLinkNotice> noticesFor(const Frame &frame);

Q_SIGNALS:
    void changed(const ZuzodozizOrir::CompanionLinkNotice &notice);
    void phaseChanged(ZuzodozizOrir::CompanionLinkSession::Phase phase);
    // Every frame after it was folded in (a hello included).
    void frameApplied(const ZuzodozizOrir::StreamFrame &frame);

private:
    static QCoro::Task<> pumpIn(QPointer<CompanionLinkSession> self, CancellationToken token);
    void setPhase(Phase phase);
    void fold(const StreamFrame &frame);
    // Replaces the roster and transcripts with a fresh read and tells what that changed.
    void reload(const Fleet &fleet);
    void reconcileActions();
    void endActions();

    CompanionClient m_client;
    bool m_screens;
    CompanionState m_state;
    Phase m_phase = Phase::idle;
    QString m_lastError;
    CancellationSource m_pump;
    QUuid m_sessionId = QUuid::createUuid();
    QPointer<ApprovalActionCoordinator> m_approvals;
    QPointer<ComposerCoordinator> m_composer;
};

} // namespace ZuzodozizOrir
