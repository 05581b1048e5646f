#pragma once

#include "ZuzodozizOrir/WatchHandoff/HandoffTrustState.h"

#include <functional>
#include <memory>
#include <variant>

namespace ZuzodozizOrir {

// What the watch does with an incoming message.
struct HandoffDecision {
    struct Adopt {
        CompanionHandoff handoff;
        bool operator==(const Adopt &) const = default;
    };
    struct Unpair {
        quint64 generation = 0;
        bool operator==(const Unpair &) const = default;
    };
    struct Duplicate {
        bool operator==(const Duplicate &) const = default;
    };
    struct Stale {
        bool operator==(const Stale &) const = default;
    };
    std::variant<Adopt, Unpair, Duplicate, Stale> value;

    bool operator==(const HandoffDecision &) const = default;
};

class GenerationExhausted : public std::exception {
public:
    const char *what() const noexcept override { return "no generation is left below 2^53"; }
};

// The watch's side of the hand-off: every pairing or unpair is judged against the stored trust state, so
// the outcome does not depend on the order in which messages arrive. Decide, act, then commit; one caller
// at a time.
class WatchHandoffOrdering {
public:
    explicit WatchHandoffOrdering(std::shared_ptr<HandoffTrustStore> store);

    // The next generation above a state, with the state raised to it; throws GenerationExhausted.
    static std::pair<quint64, HandoffTrustState> nextGeneration(const HandoffTrustState &state);

    HandoffTrustState currentState() const { return m_store->load(); }
    HandoffDecision decidePairing(const CompanionHandoff &handoff);
    void commitAdoption(const CompanionHandoff &handoff);
    HandoffDecision decideUnpair(std::optional<quint64> generation) const;
    bool commitUnpair(quint64 generation, const std::optional<QString> &connectionId);
    bool recordSafeUnpairAcknowledgement(const QString &connectionId, quint64 generation);
    bool needsMigrationAcknowledgement(const QString &migrationId) const;
    void commitMigrationAcknowledgement(const QString &migrationId);
    bool needsWatchChildAcknowledgement(quint64 generation) const;
    void commitWatchChildAcknowledgement(quint64 generation);

private:
    std::shared_ptr<HandoffTrustStore> m_store;
};

// Applies an adopted pairing: keeps the token, activates the connection (its JSON bytes), and forgets the
// credential of the pairing it replaces when that was another computer. A failure to save the token stops
// it before anything is activated.
struct WatchHandoffAdoption {
    static void
    perform(const CompanionHandoff &handoff, const std::optional<Connection> &replacing,
            const std::function<void(const QString &token, const QString &connectionId)> &saveCredential,
            const std::function<void(const QByteArray &connection)> &activate,
            const std::function<void(const QString &connectionId)> &removeCredential);
};

} // namespace ZuzodozizOrir
