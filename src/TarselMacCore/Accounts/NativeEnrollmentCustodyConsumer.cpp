/*
 * Takes an enrollment attempt through begin and complete, and checks that it is still wanted after
 * minting before its credential goes to the store. The coroutines hold the State by shared_ptr, so
 * work under way keeps it alive even after the consumer is gone. Every co_await may let other
 * calls change that State, so flags and epochs record what happened meanwhile and entries are
 * looked up again afterwards. No lock guards the map, so the calls must share one thread.
 */
#include "TarselMacCore/Accounts/NativeEnrollmentCustodyConsumer.h"

namespace TarselMacCore {

using BeginResult = NativeEnrollmentCustodyBeginResult;
using Outcome = NativeEnrollmentCustodyOutcome;

namespace {

// Once claimed, an entry belongs to its completion: cancelling only sets a flag on it, and the
// completion removes it. Unclaimed entries can be erased at once.
struct PendingAttempt {
    NativeEnrollmentCustodyAttempt attempt;
    quint64 epoch = 0;
    bool claimed = false;
    bool cancelled = false;
    bool superseded = false;
};

// Generations are compared as numbers, because as text "10" would sort before "9". "42" gives 42;
// an empty text, "-1" and 18446744073709551616, one above the quint64 maximum, give nothing.
std::optional<quint64> generationNumber(const QString &text)
{
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    // isDigit() also accepts digits of other scripts, so the limit of 128 narrows it to 0 to 9.
    if (!ok || text.isEmpty() ||
        !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
        return std::nullopt;
    return value;
}

} // namespace

struct NativeEnrollmentCustodyConsumer::State {
    std::shared_ptr<ProtectedCredentialStore> store;
    Clock clock;
    QHash<QString, PendingAttempt> attempts;
    quint64 epoch = 0;        // grows with every attempt taken
    quint64 contextEpoch = 0; // grows when everything held so far must be dropped

    // Releases the attempt unless a newer one took its intent meanwhile.
    void release(const QString &intentId, quint64 attemptEpoch)
    {
        const auto found = attempts.constFind(intentId);
        if (found != attempts.constEnd() && found->epoch == attemptEpoch)
            attempts.remove(intentId);
    }
};

namespace {

using State = NativeEnrollmentCustodyConsumer::State;

QCoro::Task<BeginResult> beginIn(std::shared_ptr<State> state, NativeEnrollmentCustodyAttempt attempt)
{
    const std::optional<quint64> generation = generationNumber(attempt.custodyGeneration);
    // A malformed generation, an empty intent id and a binding for another client key are all
    // answered with staleGeneration, before the store is asked.
    if (!generation || attempt.intentId.isEmpty() || attempt.binding.clientKey != attempt.clientKey)
        co_return BeginResult::staleGeneration;
    if (state->attempts.contains(attempt.intentId))
        co_return BeginResult::alreadyHeld;
    try {
        auto fencing = state->store->isFenced(attempt.clientKey);
        if (co_await std::move(fencing))
            co_return BeginResult::fenced;
        auto reading = state->store->storedNewestGeneration(attempt.clientKey);
        const std::optional<QString> newest = co_await std::move(reading);
        if (newest) {
            const std::optional<quint64> seen = generationNumber(*newest);
            // An equal generation passes, so with 7 stored, 7 and 8 go on while 6 is stale. A
            // stored text that is no number also refuses the attempt, since nothing can be
            // compared with it.
            if (!seen || *generation < *seen)
                co_return BeginResult::staleGeneration;
        }
        // Noted before the attempt is held, so when the store fails here the map is unchanged and
        // no older attempt has been superseded.
        auto noting = state->store->noteGeneration(attempt.clientKey, attempt.custodyGeneration);
        co_await std::move(noting);
    } catch (const std::exception &) {
        co_return BeginResult::storeUnavailable;
    }
    // Checked again: another begin may have run while the store was asked.
    if (state->attempts.contains(attempt.intentId))
        co_return BeginResult::alreadyHeld;
    // Runs before the insertion, or the new attempt would mark itself. With no suspension between
    // the two, at most one attempt per client key is left unsuperseded.
    for (PendingAttempt &held : state->attempts) {
        if (held.attempt.clientKey == attempt.clientKey)
            held.superseded = true;
    }
    // The key needs its own copy, because the same insert call moves the attempt it comes from.
    const QString intentId = attempt.intentId;
    state->attempts.insert(intentId, PendingAttempt{std::move(attempt), ++state->epoch});
    co_return BeginResult::begun;
}

QCoro::Task<Outcome> completeIn(std::shared_ptr<State> state, QString intentId,
                                NativeEnrollmentCustodyConsumer::Mint mint)
{
    const auto found = state->attempts.find(intentId);
    if (found == state->attempts.end())
        co_return Outcome::unknownIntent;
    // Tested before the flags: a second complete must not erase a cancelled entry that the first
    // one, still minting, has yet to look at.
    if (found->claimed)
        co_return Outcome::alreadyClaimed;
    if (found->cancelled || found->superseded) {
        // When both flags are set, cancelled is the one reported.
        const Outcome outcome = found->cancelled ? Outcome::cancelled : Outcome::superseded;
        state->attempts.erase(found);
        co_return outcome;
    }
    // Set before the first co_await, so that another complete for this intent is turned away while
    // the credential is being minted.
    found->claimed = true;
    // A copy in the coroutine's frame, because inserts and removals during the mint can invalidate
    // iterators and references into the QHash.
    const PendingAttempt claimed = *found;
    const quint64 contextEpoch = state->contextEpoch;
    const NativeEnrollmentCustodyAttempt &attempt = claimed.attempt;

    NativeEnrollmentIssuedCredential credential;
    try {
        auto minting = mint(NativeEnrollmentCustodyMintRequest{attempt.intentId, attempt.clientKey,
                                                               attempt.custodyGeneration, attempt.binding,
                                                               attempt.platform, attempt.capabilities});
        credential = co_await std::move(minting);
    } catch (const std::exception &) {
        // Frees the intent id, so a later begin can take it again.
        state->release(intentId, claimed.epoch);
        co_return Outcome::mintFailed;
    }

    // Whatever happened meanwhile wins over the minted credential, which is then dropped unkept.
    const auto now = state->attempts.constFind(intentId);
    // The epoch tells this attempt from a later one under the same intent id. The lookup result is
    // dereferenced only when an entry was found.
    const bool stillHeld = now != state->attempts.constEnd() && now->epoch == claimed.epoch;
    if (!stillHeld || now->cancelled) {
        state->release(intentId, claimed.epoch);
        co_return Outcome::cancelled;
    }
    // The contextEpoch comparison catches a reset that sets no flag on the entry: claimed at 2 and
    // now 3 means superseded. cancelAll raises the number too, but its flag has already led to
    // cancelled above.
    if (now->superseded || state->contextEpoch != contextEpoch) {
        state->release(intentId, claimed.epoch);
        co_return Outcome::superseded;
    }

    // Without a clock the record carries 0 as its commit time.
    const ProtectedEnrollmentCustodyRequest request{attempt.binding, attempt.custodyGeneration,
                                                    attempt.capabilities, credential,
                                                    state->clock ? state->clock() : 0};
    Outcome outcome = Outcome::committed;
    try {
        // The store reports a refusal by throwing, so each std::exception here becomes
        // storeFailed, and the release below runs in both cases.
        auto committing = state->store->commit(request, attempt.custodyGeneration);
        co_await std::move(committing);
    } catch (const std::exception &) {
        outcome = Outcome::storeFailed;
    }
    state->release(intentId, claimed.epoch);
    co_return outcome;
}

QCoro::Task<bool> deleteEnrollmentIn(std::shared_ptr<State> state, QString clientKey)
{
    // The flags are set before the store is asked, so a mint that finishes while the record is
    // being removed ends as cancelled instead of committing. Claimed entries stay in the map for
    // that check.
    for (PendingAttempt &held : state->attempts) {
        if (held.attempt.clientKey == clientKey)
            held.cancelled = true;
    }
    state->attempts.removeIf([&](const auto &entry) {
        return entry.value().attempt.clientKey == clientKey && !entry.value().claimed;
    });
    auto removing = state->store->remove(clientKey);
    co_return co_await std::move(removing);
}

QCoro::Task<> resetFencesIn(std::shared_ptr<State> state)
{
    // Raised before waiting for the store, so completions that are minting at this moment already
    // see the change when they resume.
    ++state->contextEpoch;
    auto resetting = state->store->resetFences();
    co_await std::move(resetting);
}

} // namespace

NativeEnrollmentCustodyConsumer::NativeEnrollmentCustodyConsumer(
    std::shared_ptr<ProtectedCredentialStore> store, Clock clock)
    : m_state(std::make_shared<State>())
{
    m_state->store = std::move(store);
    m_state->clock = std::move(clock);
}

QCoro::Task<BeginResult> NativeEnrollmentCustodyConsumer::begin(NativeEnrollmentCustodyAttempt attempt)
{
    return beginIn(m_state, std::move(attempt));
}

QCoro::Task<Outcome> NativeEnrollmentCustodyConsumer::complete(QString intentId, Mint mint)
{
    return completeIn(m_state, std::move(intentId), std::move(mint));
}

bool NativeEnrollmentCustodyConsumer::cancel(const QString &intentId)
{
    const auto found = m_state->attempts.find(intentId);
    if (found == m_state->attempts.end())
        return false;
    found->cancelled = true;
    // A claimed attempt stays until its completion sees the cancellation.
    if (!found->claimed)
        m_state->attempts.erase(found);
    return true;
}

int NativeEnrollmentCustodyConsumer::cancelAll()
{
    // The result counts every entry in the map, including superseded ones and claimed ones
    // cancelled earlier. With two waiting and one claimed it returns 3, and the claimed entry
    // stays until its completion ends.
    ++m_state->contextEpoch;
    int cancelled = 0;
    for (PendingAttempt &held : m_state->attempts) {
        held.cancelled = true;
        ++cancelled;
    }
    m_state->attempts.removeIf([](const auto &entry) { return !entry.value().claimed; });
    return cancelled;
}

QCoro::Task<bool> NativeEnrollmentCustodyConsumer::deleteEnrollment(QString clientKey)
{
    return deleteEnrollmentIn(m_state, std::move(clientKey));
}

QCoro::Task<> NativeEnrollmentCustodyConsumer::resetFences()
{
    return resetFencesIn(m_state);
}

void NativeEnrollmentCustodyConsumer::plaintextFallback() const
{
    throw NativeEnrollmentCustodyError(NativeEnrollmentCustodyError::Kind::plaintextFallbackForbidden);
}

bool NativeEnrollmentCustodyConsumer::isHolding(const QString &intentId) const
{
    // A claimed attempt still counts as held while it is being minted or committed, unless it has
    // been cancelled or superseded.
    const auto found = m_state->attempts.constFind(intentId);
    return found != m_state->attempts.constEnd() && !found->cancelled && !found->superseded;
}

} // namespace TarselMacCore
