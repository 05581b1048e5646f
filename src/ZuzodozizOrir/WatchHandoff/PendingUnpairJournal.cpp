/*
 * Turns the record of a pending unpair into JSON and back, and decides when an acknowledgement may
 * end it. A loaded journal must pass the matching test, which demands a valid, committed one,
 * before the clear callback runs; storage itself stays with the callers.
 */
#include "ZuzodozizOrir/WatchHandoff/PendingUnpairJournal.h"

#include "ZuzodozizOrir/CompanionLink/UInt64Json.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

bool PendingUnpairJournal::isValid() const
{
    return !connectionId.isEmpty() && generation >= 1 && generation <= maximumGeneration;
}

// Gives a copy and leaves this journal unchanged, so the committed phase lasts only if the caller
// stores the result.
PendingUnpairJournal PendingUnpairJournal::committing() const
{
    return {connectionId, generation, Phase::committed};
}

PendingUnpairJournal::PreparedRecovery PendingUnpairJournal::recoveryWhenPhoneCredentialExists(bool exists)
{
    return exists ? PreparedRecovery::cancel : PreparedRecovery::promoteToCommitted;
}

PendingUnpairJournal PendingUnpairJournal::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // A journal that fails isValid is not rejected here; the acknowledgement match does that.
    return {Json::required<QString>(value, "connectionId"),
            Json::requiredWith(value, "generation", readUInt64), Json::required<Phase>(value, "phase")};
}

nlohmann::json PendingUnpairJournal::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "connectionId", connectionId);
    object["generation"] = generation;
    Json::put(object, "phase", phase);
    return object;
}

bool pendingUnpairAcknowledgementMatches(const CompanionHandoffUnpairAcknowledgement &acknowledgement,
                                         const PendingUnpairJournal &journal)
{
    // A prepared journal never matches, and an acknowledgement of generation 6 leaves a committed
    // journal of generation 7 in place.
    return acknowledgement.isValid() && journal.isValid() &&
           journal.phase == PendingUnpairJournal::Phase::committed &&
           acknowledgement.connectionId == journal.connectionId &&
           acknowledgement.generation == journal.generation;
}

bool processPendingUnpairAcknowledgement(
    const CompanionHandoffUnpairAcknowledgement &acknowledgement,
    const std::function<std::optional<PendingUnpairJournal>()> &loadJournal,
    const std::function<bool()> &clearJournal)
{
    std::optional<PendingUnpairJournal> journal;
    try {
        journal = loadJournal();
    } catch (const std::exception &) {
        return false;
    }
    if (!journal || !pendingUnpairAcknowledgementMatches(acknowledgement, *journal))
        return false;
    // Runs outside the try block, so an exception from clearing reaches the caller.
    return clearJournal();
}

} // namespace ZuzodozizOrir
