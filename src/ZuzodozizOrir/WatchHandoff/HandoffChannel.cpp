/*
 * Joins two in-process channel ends, each queueing what the other sends until it is told to
 * deliver.
 */
#include "ZuzodozizOrir/WatchHandoff/HandoffChannel.h"

namespace ZuzodozizOrir {

std::pair<std::shared_ptr<MemoryHandoffChannel>, std::shared_ptr<MemoryHandoffChannel>>
MemoryHandoffChannel::pair()
{
    auto phone = std::make_shared<MemoryHandoffChannel>();
    auto watch = std::make_shared<MemoryHandoffChannel>();
    phone->m_peer = watch;
    watch->m_peer = phone;
    return {phone, watch};
}

void MemoryHandoffChannel::send(const Payload &payload)
{
    // The peer is held weakly, so a payload sent after it is gone is dropped.
    if (const auto peer = m_peer.lock())
        peer->m_waiting.append(payload);
}

int MemoryHandoffChannel::deliverAll()
{
    int delivered = 0;
    while (!m_waiting.isEmpty()) {
        // Taken out before the callback, so messages arriving meanwhile are delivered in this same
        // call.
        const Payload payload = m_waiting.takeFirst();
        ++delivered;
        if (onReceive)
            onReceive(payload);
    }
    return delivered;
}

} // namespace ZuzodozizOrir
