#pragma once

#include "TarselMacCore/Accounts/EnrollmentCustodyTypes.h"
#include "TarselMacCore/Accounts/ProtectedEnrollmentCustodyStore.h"

#include <QCoro/QCoroTask>
#include <QHash>

#include <functional>
#include <memory>

namespace TarselMacCore {

// Holds pending custody attempts of enrollment client keys, each named by its intent id, until they are
// completed (the minted credential goes to the keychain through the store), cancelled or superseded by a
// newer attempt for the same client key. Confined to one thread; state is checked again after every
// suspension, so an attempt cancelled or superseded while its credential was being minted is dropped and
// its credential never kept.
//
// There is no plain-text fallback: `plaintextFallback()` always refuses.
class NativeEnrollmentCustodyConsumer {
public:
    using Clock = std::function<qint64()>;
    using Mint =
        std::function<QCoro::Task<NativeEnrollmentIssuedCredential>(NativeEnrollmentCustodyMintRequest)>;

    NativeEnrollmentCustodyConsumer(std::shared_ptr<ProtectedCredentialStore> store, Clock clock);

    // Takes the attempt into custody unless its client key is fenced, its generation is older than one
    // already seen, or its intent is already held. Supersedes held attempts of the same client key.
    QCoro::Task<NativeEnrollmentCustodyBeginResult> begin(NativeEnrollmentCustodyAttempt attempt);
    // Claims the attempt, mints its credential and commits it to the store. The attempt is released
    // whatever the outcome.
    QCoro::Task<NativeEnrollmentCustodyOutcome> complete(QString intentId, Mint mint);
    // True when the attempt was held (a completion under way then ends `cancelled`).
    bool cancel(const QString &intentId);
    // Cancels every held attempt; the number cancelled.
    int cancelAll();
    // Cancels the key's attempts and removes its record, generation and fence; true when a record was kept.
    QCoro::Task<bool> deleteEnrollment(QString clientKey);
    // Lifts every fence; attempts under way are superseded.
    QCoro::Task<> resetFences();
    // Custody outside the keychain is never offered: always throws `plaintextFallbackForbidden`.
    [[noreturn]] void plaintextFallback() const;
    bool isHolding(const QString &intentId) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace TarselMacCore
