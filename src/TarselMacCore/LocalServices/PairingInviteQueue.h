#pragma once

#include "TarselMacCore/LocalServices/LocalServicesOutcome.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <deque>
#include <functional>
#include <memory>

namespace TarselMacCore {

// Runs the requests that change the pairing invitation one after another, in the order they were queued,
// so that the companion never sees a close before the open queued ahead of it. Nothing queued is cancelled;
// an operation that has become stale decides by itself to send nothing.
class PairingInviteQueue : public QObject {
    Q_OBJECT
public:
    // An operation builds its task when its turn comes (a plain function returning the task of a coroutine
    // that takes its arguments by value).
    using Operation = std::function<QCoro::Task<>()>;

    using QObject::QObject;
    ~PairingInviteQueue() override;

    // The outcome finishes when the operation has run (or when the queue goes away first).
    std::shared_ptr<LocalServicesOutcome> enqueue(Operation operation);

private:
    struct Entry {
        Operation operation;
        std::shared_ptr<LocalServicesOutcome> outcome;
    };
    static QCoro::Task<> drainIn(QPointer<PairingInviteQueue> self);

    std::deque<Entry> m_pending;
    bool m_draining = false;
};

} // namespace TarselMacCore
