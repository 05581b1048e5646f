#pragma once

#include "ZuzodozizOrir/Assistant/AssistantWatchRelayRequest.h"
#include "ZuzodozizOrir/Assistant/AssistantWatchRelayResponse.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <optional>
#include <variant>

namespace ZuzodozizOrir {

// Makes repeated delivery of the Watch's requests harmless: each request id runs once, a repeat of a
// finished request gets the stored response again, a repeat of a running one is told so, a different
// request under a used id is refused, and at most `capacity` requests are remembered.
//
// For one incoming request the owner calls begin(); only Execute asks it to do the work, after which it
// calls complete() with the response it sends or finishWithoutCaching() with the request id.
//
// Running requests are never evicted and have no time-out: a request that is neither completed nor
// finished keeps its slot until clear(). Completed ones leave oldest first, by the time begin() accepted
// them. The ledger has no lock of its own: its owner calls it from one thread or queue at a time. It is
// shared by reference, never copied, so everyone holding it sees the same state.
class AssistantWatchRelayRequestLedger {
public:
    struct Cached {
        AssistantWatchRelayResponse response;
        bool operator==(const Cached &) const = default;
    };
    struct Execute {
        bool operator==(const Execute &) const = default;
    };
    struct AlreadyRunning {
        bool operator==(const AlreadyRunning &) const = default;
    };
    struct CapacityExceeded {
        bool operator==(const CapacityExceeded &) const = default;
    };
    struct ConflictingDuplicate {
        bool operator==(const ConflictingDuplicate &) const = default;
    };
    using Start = std::variant<Cached, Execute, AlreadyRunning, CapacityExceeded, ConflictingDuplicate>;

    // A capacity below 1 becomes 1.
    explicit AssistantWatchRelayRequestLedger(int capacity);
    AssistantWatchRelayRequestLedger(const AssistantWatchRelayRequestLedger &) = delete;
    AssistantWatchRelayRequestLedger &operator=(const AssistantWatchRelayRequestLedger &) = delete;

    int capacity() const { return m_capacity; }

    // CapacityExceeded changes nothing.
    Start begin(const AssistantWatchRelayRequest &request);
    // Records the answer of a running request when it matches that request; anything else (no entry, an
    // entry already completed, a response that does not match) is dropped, so the first match is kept.
    void complete(const AssistantWatchRelayResponse &response);
    // Forgets a running request without storing an answer; a completed or unknown id is left as it is.
    void finishWithoutCaching(const QUuid &requestID);
    void clear();

private:
    struct Entry {
        AssistantWatchRelayRequest request;
        std::optional<AssistantWatchRelayResponse> response; // absent while running
    };

    // Evicts completed entries, oldest accepted first, until one more fits; false when only running
    // entries are left to evict.
    bool makeRoom();

    int m_capacity;
    QHash<QUuid, Entry> m_entries;
    QList<QUuid> m_order; // ids in the order begin() accepted them, oldest first
};

} // namespace ZuzodozizOrir
