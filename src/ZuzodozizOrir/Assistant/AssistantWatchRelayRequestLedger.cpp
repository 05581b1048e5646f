/*
 * Keeps a hash of entries and a list of the same ids in acceptance order. begin() adds to both,
 * while makeRoom(), finishWithoutCaching() and clear() take from both, so the two must change
 * together. complete() only fills in the response, which turns a running entry into one that can
 * be replayed or evicted.
 */
#include "ZuzodozizOrir/Assistant/AssistantWatchRelayRequestLedger.h"

#include <algorithm>

namespace ZuzodozizOrir {

AssistantWatchRelayRequestLedger::AssistantWatchRelayRequestLedger(int capacity)
    : m_capacity(std::max(capacity, 1))
{
}

AssistantWatchRelayRequestLedger::Start
AssistantWatchRelayRequestLedger::begin(const AssistantWatchRelayRequest &request)
{
    const auto found = m_entries.constFind(request.requestID());
    if (found != m_entries.cend()) {
        if (!(found->request == request))
            return ConflictingDuplicate{};
        if (found->response)
            return Cached{*found->response};
        return AlreadyRunning{};
    }
    // Room is made only after the lookup, so a repeat is answered even when the ledger is full and
    // evicts nothing.
    if (!makeRoom())
        return CapacityExceeded{};
    m_entries.insert(request.requestID(), Entry{request, std::nullopt});
    m_order.append(request.requestID());
    return Execute{};
}

bool AssistantWatchRelayRequestLedger::makeRoom()
{
    while (m_entries.size() >= m_capacity) {
        // Running entries are skipped, not waited for: with capacity 2, A running and B completed,
        // a new id evicts B although A is older.
        const auto oldestCompleted = std::find_if(m_order.cbegin(), m_order.cend(), [this](const QUuid &id) {
            const auto entry = m_entries.constFind(id);
            return entry != m_entries.cend() && entry->response.has_value();
        });
        if (oldestCompleted == m_order.cend())
            return false;
        // The hash entry goes first because erase() invalidates the iterator that names the id.
        m_entries.remove(*oldestCompleted);
        m_order.erase(oldestCompleted);
    }
    return true;
}

void AssistantWatchRelayRequestLedger::complete(const AssistantWatchRelayResponse &response)
{
    const auto found = m_entries.find(response.requestID);
    if (found == m_entries.end() || found->response || !response.matches(found->request))
        return;
    found->response = response;
}

void AssistantWatchRelayRequestLedger::finishWithoutCaching(const QUuid &requestID)
{
    const auto found = m_entries.constFind(requestID);
    if (found == m_entries.cend() || found->response)
        return;
    m_entries.erase(found);
    m_order.removeAll(requestID);
}

void AssistantWatchRelayRequestLedger::clear()
{
    m_entries.clear();
    m_order.clear();
}

} // namespace ZuzodozizOrir
