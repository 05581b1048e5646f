/*
 * Judges pairings and unpairs by comparing their generation with the one in the stored trust
 * state, and records the outcome there. The deciding methods answer what to do; the commit methods
 * load the state afresh, change it and write it back, so nothing is cached between calls. The same
 * state also holds which acknowledgements are still owed. Loading and saving are separate steps,
 * so overlapping calls could overwrite each other's changes.
 */
#include "ZuzodozizOrir/WatchHandoff/WatchHandoffOrdering.h"

#include "ZuzodozizOrir/CompanionLink/UInt64Json.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <algorithm>

namespace ZuzodozizOrir {

namespace {

HandoffDecision adopt(const CompanionHandoff &handoff)
{
    return {HandoffDecision::Adopt{handoff}};
}
HandoffDecision unpair(quint64 generation)
{
    return {HandoffDecision::Unpair{generation}};
}
const HandoffDecision duplicate{HandoffDecision::Duplicate{}};
const HandoffDecision stale{HandoffDecision::Stale{}};

bool inGenerationRange(quint64 generation)
{
    return generation >= 1 && generation <= maximumGeneration;
}

} // namespace

WatchHandoffOrdering::WatchHandoffOrdering(std::shared_ptr<HandoffTrustStore> store)
    : m_store(std::move(store))
{
}

std::pair<quint64, HandoffTrustState> WatchHandoffOrdering::nextGeneration(const HandoffTrustState &state)
{
    // The two can differ, since an unpair sets only the generation. Generation 4 and counter 9
    // give 10 for both; the caller has to save the returned state.
    const quint64 highest = std::max(state.generation, state.counter);
    if (highest > maximumGeneration - 1)
        throw GenerationExhausted();
    HandoffTrustState raised = state;
    raised.generation = highest + 1;
    raised.counter = highest + 1;
    return {highest + 1, raised};
}

HandoffDecision WatchHandoffOrdering::decidePairing(const CompanionHandoff &handoff)
{
    HandoffTrustState state = m_store->load();
    const std::optional<quint64> generation = handoff.generation;
    if (generation ? *generation < state.generation : (state.generation != 0 || state.isRevoked()))
        return stale;
    const bool samePairing = state.connection && *state.connection == handoff.connection &&
                             state.tokenFingerprint &&
                             *state.tokenFingerprint == handoffTokenFingerprint(handoff.token);
    if (samePairing) {
        // The same pairing resent under a higher number only raises the stored generation, which
        // makes older messages stale: stored 5, resent as 8, an unpair of 6 is then refused.
        if (generation && *generation > state.generation) {
            state.generation = *generation;
            m_store->save(state);
        }
        return duplicate;
    }
    if (!generation)
        return state.isPaired() ? stale : adopt(handoff);
    if (*generation > state.generation)
        return adopt(handoff);
    // Equal generations.
    if (state.isPaired() || *generation != 0 || state.isRevoked())
        return stale;
    return adopt(handoff);
}

void WatchHandoffOrdering::commitAdoption(const CompanionHandoff &handoff)
{
    HandoffTrustState next = m_store->load();
    next.connection = handoff.connection;
    next.tokenFingerprint = handoffTokenFingerprint(handoff.token);
    next.pairingRevoked = false;
    next.migrationId = handoff.migrationId;
    // With a migration id the migration's acknowledgement is owed, without one the watch child's
    // for this generation; whatever the previous pairing left of the other kind is cleared.
    if (handoff.migrationId) {
        next.migrationAcknowledged = false;
        next.pendingWatchChildAcknowledgementGeneration.reset();
    } else {
        next.migrationAcknowledged.reset();
        next.pendingWatchChildAcknowledgementGeneration = handoff.generation;
    }
    if (handoff.generation)
        next.generation = std::max(next.generation, *handoff.generation);
    next.counter = std::max(next.counter, next.generation);
    m_store->save(next);
}

HandoffDecision WatchHandoffOrdering::decideUnpair(std::optional<quint64> generation) const
{
    const HandoffTrustState state = m_store->load();
    if (!generation) {
        if (state.isPaired() || state.generation != 0 || state.isRevoked())
            return unpair(state.generation);
        return duplicate;
    }
    if (*generation < state.generation)
        return stale;
    if (*generation > state.generation)
        return unpair(*generation);
    // On a tie a live pairing stands, but an unpair already carried out is answered with Unpair
    // again, so a repeated message can go through the same steps.
    if (state.isPaired() && !state.isRevoked())
        return stale;
    return unpair(*generation);
}

bool WatchHandoffOrdering::commitUnpair(quint64 generation, const std::optional<QString> &connectionId)
{
    const HandoffTrustState state = m_store->load();
    if (generation < state.generation)
        return false;
    // One generation owes its acknowledgement to one connection; a second id under the same number
    // is refused instead of replacing the first.
    if (generation == state.generation && state.isRevoked() && connectionId &&
        state.pendingUnpairAcknowledgement && state.pendingUnpairAcknowledgement->generation == generation &&
        state.pendingUnpairAcknowledgement->connectionId != *connectionId)
        return false;
    HandoffTrustState next = state;
    next.generation = generation;
    next.connection.reset();
    next.tokenFingerprint.reset();
    next.migrationId.reset();
    next.migrationAcknowledged.reset();
    next.pendingWatchChildAcknowledgementGeneration.reset();
    next.pairingRevoked = true;
    // Without an id, an earlier pending acknowledgement is carried over. A bad id or generation
    // returns before the save, leaving the stored state as it was.
    if (connectionId) {
        if (connectionId->isEmpty() || !inGenerationRange(generation))
            return false;
        next.pendingUnpairAcknowledgement =
            CompanionHandoffUnpairAcknowledgement::make(*connectionId, generation);
    }
    return m_store->saveAndVerify(next);
}

bool WatchHandoffOrdering::recordSafeUnpairAcknowledgement(const QString &connectionId, quint64 generation)
{
    if (connectionId.isEmpty() || !inGenerationRange(generation))
        return false;
    HandoffTrustState state = m_store->load();
    // Accepts only an unpair the state has moved past, or one of the current generation when the
    // state is revoked; the pairing itself is not touched.
    if (generation > state.generation || (generation == state.generation && !state.isRevoked()))
        return false;
    if (const auto &pending = state.pendingUnpairAcknowledgement) {
        if (pending->kind == u"unpair-committed" && pending->connectionId == connectionId &&
            pending->generation == generation)
            return true;
        // The newest acknowledgement is kept. With 5 pending, 4 reports success and changes
        // nothing, 5 for another connection fails, and 6 replaces it.
        if (generation < pending->generation)
            return true;
        if (generation == pending->generation)
            return false;
    }
    state.pendingUnpairAcknowledgement =
        CompanionHandoffUnpairAcknowledgement::make(connectionId, generation);
    return m_store->saveAndVerify(state);
}

bool WatchHandoffOrdering::needsMigrationAcknowledgement(const QString &migrationId) const
{
    const HandoffTrustState state = m_store->load();
    // An unset flag counts as not acknowledged, and with no migration stored the answer is false.
    return state.migrationId == migrationId && state.migrationAcknowledged != true;
}

void WatchHandoffOrdering::commitMigrationAcknowledgement(const QString &migrationId)
{
    HandoffTrustState state = m_store->load();
    if (state.migrationId != migrationId)
        return;
    state.migrationAcknowledged = true;
    m_store->save(state);
}

bool WatchHandoffOrdering::needsWatchChildAcknowledgement(quint64 generation) const
{
    return m_store->load().pendingWatchChildAcknowledgementGeneration == generation;
}

void WatchHandoffOrdering::commitWatchChildAcknowledgement(quint64 generation)
{
    HandoffTrustState state = m_store->load();
    // A late acknowledgement of an earlier generation must not clear the one now owed.
    if (state.pendingWatchChildAcknowledgementGeneration != generation)
        return;
    state.pendingWatchChildAcknowledgementGeneration.reset();
    m_store->save(state);
}

void WatchHandoffAdoption::perform(
    const CompanionHandoff &handoff, const std::optional<Connection> &replacing,
    const std::function<void(const QString &token, const QString &connectionId)> &saveCredential,
    const std::function<void(const QByteArray &connection)> &activate,
    const std::function<void(const QString &connectionId)> &removeCredential)
{
    const QByteArray connection = Json::serialize(handoff.connection.toJson());
    saveCredential(handoff.token, handoff.connection.id);
    activate(connection);
    // The old credential goes last, once activation has returned. With an unchanged id this would
    // ask to remove the credential just saved.
    if (replacing && replacing->id != handoff.connection.id)
        removeCredential(replacing->id);
}

} // namespace ZuzodozizOrir
