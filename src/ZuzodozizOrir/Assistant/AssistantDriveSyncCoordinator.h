#pragma once

#include "ZuzodozizOrir/Assistant/AssistantArchiveRunner.h"
#include "ZuzodozizOrir/Assistant/AssistantCiphertextCodec.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncError.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncTransport.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedEventStore.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedOutbox.h"
#include "ZuzodozizOrir/Assistant/AssistantKeys.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace ZuzodozizOrir {

// Keeps one account's encrypted assistant history on this device in step with the copy the account's
// server keeps on the user's Drive. Only ciphertext moves, and nothing that does not authenticate under
// the account's keys is stored, queued or uploaded. Two modes, fixed when made: legacy event mode
// (per-event envelopes, made with a recovery key) and segment mode (a key wrap on Drive, legacy objects
// imported and migrated, transcript segments exchanged; made with a key bundle and the conversation
// archive's runner).
//
// Lives on one thread (the GUI thread): the transport is called there, while every store, outbox and
// crypto step runs on the account's archive runner, one after another. One synchronisation runs at a
// time; a second one asked for while the first waits fails at once with synchronizationInProgress. A run
// that fails keeps what it already stored, queued and uploaded; the next run starts over from a fresh
// listing, and whatever was stored or queued twice is recognised as already there.
class AssistantDriveSyncCoordinator {
public:
    // Legacy event mode. The runner serves the store and outbox work (it needs no archive).
    AssistantDriveSyncCoordinator(std::shared_ptr<AssistantEncryptedEventStore> archive,
                                  std::shared_ptr<AssistantEncryptedOutbox> outbox,
                                  std::shared_ptr<AssistantArchiveRunner> runner,
                                  std::shared_ptr<const AssistantDriveSyncTransport> transport,
                                  QString accountScopeIdentifier, AssistantRecoveryKey recoveryKey);
    // Segment mode: `conversationArchive` is the runner of the account's conversation archive, which
    // migrates legacy events into segments; it serves the store and outbox work too.
    AssistantDriveSyncCoordinator(std::shared_ptr<AssistantEncryptedEventStore> archive,
                                  std::shared_ptr<AssistantEncryptedOutbox> outbox,
                                  std::shared_ptr<AssistantArchiveRunner> conversationArchive,
                                  std::shared_ptr<const AssistantDriveSyncTransport> transport,
                                  QString accountScopeIdentifier, AssistantKeyBundle keyBundle);
    AssistantDriveSyncCoordinator(const AssistantDriveSyncCoordinator &) = delete;
    AssistantDriveSyncCoordinator &operator=(const AssistantDriveSyncCoordinator &) = delete;

    bool isSynchronizing() const;
    bool isSegmentMode() const;

    // The one entry point. Throws AssistantDriveSyncError, the errors of the store, outbox, archive and
    // transport unchanged, and OperationCancelled once `token` is cancelled (at the checkpoints between
    // transfers).
    QCoro::Task<AssistantDriveSyncResult> synchronize(CancellationToken token = {});

    // Segment identity: thread id, NUL, segment id, NUL, decimal revision.
    static QString segmentIdentity(const QString &threadID, const QString &segmentID, quint64 revision);

    // What a run works with; opaque outside this class's source.
    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace ZuzodozizOrir
