#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace ZuzodozizOrir {

class AssistantWatchRelayRequest;

// Decides, from the phone's state at the moment a Watch request arrives, whether the phone may serve it at
// all. It holds nothing and judges a request that was already checked when it was read.
class AssistantWatchRelayFence {
public:
    enum class Decision {
        allow,
        phoneNotActive,
        pairingChanged,
        accountChanged,
        assistantLocked,
        driveUnavailable
    };

    // What the phone knows now. Absent values are unknown (no pairing, nobody signed in).
    struct PhoneState {
        bool phoneIsActive = false;
        std::optional<quint64> currentPairingGeneration;
        std::optional<QString> currentConnectionID;
        std::optional<QString> currentAccountScopeIdentifier;
        std::optional<QUuid> currentAccountGeneration;
        bool assistantUnlocked = false;
        bool driveConnected = false;
    };

    // The first rule that applies: an inactive phone; another pairing (generation or connection, or none
    // known); then a status request is allowed whatever the account, lock and Drive; another account
    // (identifier or generation, one present and the other absent included); a locked assistant; Drive not
    // connected; otherwise allowed. Pure; callable from any thread.
    static Decision evaluate(const AssistantWatchRelayRequest &request, const PhoneState &phone);
};

} // namespace ZuzodozizOrir
