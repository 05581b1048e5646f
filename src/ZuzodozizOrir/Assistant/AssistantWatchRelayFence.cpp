/*
 * Compares a request with the phone's present state in a fixed order, and the first mismatch
 * decides the answer.
 */
#include "ZuzodozizOrir/Assistant/AssistantWatchRelayFence.h"

#include "ZuzodozizOrir/Assistant/AssistantWatchRelayRequest.h"
#include "ZuzodozizOrir/Text/CanonicalEquality.h"

namespace ZuzodozizOrir {

AssistantWatchRelayFence::Decision
AssistantWatchRelayFence::evaluate(const AssistantWatchRelayRequest &request, const PhoneState &phone)
{
    if (!phone.phoneIsActive)
        return Decision::phoneNotActive;
    // An unknown generation compares unequal to every number, so it is refused too; the connection
    // id is tested for presence before it is dereferenced.
    if (phone.currentPairingGeneration != request.pairingGeneration() || !phone.currentConnectionID ||
        !CanonicalEquality::equalText(*phone.currentConnectionID, request.connectionID()))
        return Decision::pairingChanged;
    // Must stay behind the pairing check and ahead of the account check, since status requests
    // carry no account to compare.
    if (request.action() == AssistantWatchRelayAction::status)
        return Decision::allow;
    // Both absent counts as the same account; std::optional's == and the canonical equality agree on that.
    if (!CanonicalEquality::equal(request.accountScopeIdentifier(), phone.currentAccountScopeIdentifier) ||
        request.accountGeneration() != phone.currentAccountGeneration)
        return Decision::accountChanged;
    if (!phone.assistantUnlocked)
        return Decision::assistantLocked;
    if (!phone.driveConnected)
        return Decision::driveUnavailable;
    return Decision::allow;
}

} // namespace ZuzodozizOrir
