/*
 * A single coroutine empties the queue: enqueue starts it only when none is running, and it awaits
 * each operation before taking the next. An entry's outcome finishes with true once its operation
 * has ended, even by throwing, and with false if the queue is destroyed while the entry still
 * waits.
 */
#include "TarselMacCore/LocalServices/PairingInviteQueue.h"

#include <QPointer>

namespace TarselMacCore {

PairingInviteQueue::~PairingInviteQueue()
{
    // The running entry has already left m_pending, so drainIn finishes that one itself.
    for (Entry &entry : m_pending)
        entry.outcome->finish(false);
}

std::shared_ptr<LocalServicesOutcome> PairingInviteQueue::enqueue(Operation operation)
{
    auto outcome = std::make_shared<LocalServicesOutcome>();
    m_pending.push_back(Entry{std::move(operation), outcome});
    if (!m_draining) {
        m_draining = true;
        auto drain = drainIn(QPointer(this));
        Q_UNUSED(drain);
    }
    return outcome;
}

QCoro::Task<> PairingInviteQueue::drainIn(QPointer<PairingInviteQueue> self)
{
    while (self && !self->m_pending.empty()) {
        // Moved into the coroutine frame, the operation and its outcome outlive the queue.
        Entry entry = std::move(self->m_pending.front());
        self->m_pending.pop_front();
        try {
            auto run = entry.operation();
            co_await std::move(run);
        } catch (...) {
            // An operation reports its own failures; one that throws still frees the queue.
        }
        entry.outcome->finish(true);
    }
    if (self)
        self->m_draining = false;
}

} // namespace TarselMacCore

#include "moc_PairingInviteQueue.cpp"
