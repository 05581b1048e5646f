// Enrollment custody: the binding's exact keys, attempts compared with their capabilities in order, and
// the keychain-only custody of the store and the consumer over the keychain twin.
#include "TarselMacCore/Accounts/NativeEnrollmentCustodyConsumer.h"
#include "TarselMacCore/Accounts/ProtectedEnrollmentCustodyStore.h"
#include "ZuzodozizOrir/Async/WakeUp.h"
#include "support/MemoryKeychain.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace TarselMacCore;
using TestSupport::MemoryKeychain;
using TestSupport::runTask;
using TestSupport::waitUntil;
using Begin = NativeEnrollmentCustodyBeginResult;
using Outcome = NativeEnrollmentCustodyOutcome;

namespace {

// The six fixed texts all differ, so a value stored under the wrong key shows up in the JSON
// comparison below. Two bindings made here are equal exactly when their client keys are.
ProtectedEnrollmentBinding binding(const QString &clientKey = QStringLiteral("ck-1"))
{
    return {"subject", "authority", "issuer", "workspace", "owner", "session", clientKey};
}

// The client key goes into the attempt and into its binding, so the two agree. Generations are
// passed as decimal text, as the store expects them.
NativeEnrollmentCustodyAttempt attempt(const QString &intent, const QString &generation,
                                       const QString &clientKey = QStringLiteral("ck-1"))
{
    return {intent, clientKey, generation, binding(clientKey), "macos", {"status.read", "approval.respond"}};
}

TEST(ProtectedEnrollmentBinding, ExactlyItsSevenKeys)
{
    const nlohmann::json encoded = binding().toJson();
    EXPECT_EQ(encoded, nlohmann::json::parse(
                           R"({"cloudSubject":"subject","cloudAuthority":"authority","cloudIssuer":"issuer",)"
                           R"("workspaceId":"workspace","localOwnerId":"owner","localSessionId":"session",)"
                           R"("clientKey":"ck-1"})"));
    EXPECT_EQ(ProtectedEnrollmentBinding::fromJson(encoded), binding());

    // An unknown key is ignored on decoding, not refused, and it is not carried along: encoding
    // the result again gives the seven keys without "note".
    nlohmann::json extra = encoded;
    extra["note"] = "dropped";
    EXPECT_EQ(ProtectedEnrollmentBinding::fromJson(extra), binding());
    EXPECT_EQ(ProtectedEnrollmentBinding::fromJson(extra).toJson(), encoded);
    for (const char *broken : {"workspaceId", "clientKey"}) {
        SCOPED_TRACE(broken);
        // Both variants start from a fresh copy of the good encoding, so each throw has a single
        // cause: a key that is gone, or a number where text belongs.
        nlohmann::json missing = encoded;
        missing.erase(broken);
        EXPECT_THROW(ProtectedEnrollmentBinding::fromJson(missing), std::exception);
        nlohmann::json number = encoded;
        number[broken] = 7;
        EXPECT_THROW(ProtectedEnrollmentBinding::fromJson(number), std::exception);
    }
}

TEST(NativeEnrollmentCustodyAttempt, CapabilitiesCompareInOrder)
{
    NativeEnrollmentCustodyAttempt reordered = attempt("i", "1");
    // The reversed list holds the same two entries as {"approval.respond", "status.read"}. A
    // comparison as sets would call the attempts equal.
    std::reverse(reordered.capabilities.begin(), reordered.capabilities.end());
    EXPECT_NE(reordered, attempt("i", "1"));
    EXPECT_EQ(attempt("i", "1"), attempt("i", "1"));
}

class EnrollmentCustodyTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared: the store is built over the keychain
    // and the consumer over the store, so this order must stay.
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::shared_ptr<ProtectedEnrollmentCustodyStore> store =
        std::make_shared<ProtectedEnrollmentCustodyStore>(EnrollmentCustodyKeychainOps::over(keychain));
    // The fixed clock makes the commit time exact; the consumer test expects this same number in
    // committedAt.
    NativeEnrollmentCustodyConsumer consumer{store, [] { return qint64(1700000000000); }};

    static NativeEnrollmentCustodyConsumer::Mint minting(QByteArray secret)
    {
        // The captured secret lives in the closure, not in the coroutine's frame, so the closure
        // must outlive the task it returns.
        return [secret](NativeEnrollmentCustodyMintRequest) -> QCoro::Task<NativeEnrollmentIssuedCredential> {
            co_return NativeEnrollmentIssuedCredential{secret, 0};
        };
    }
};

TEST_F(EnrollmentCustodyTest, StoreKeepsRecordsOnlyInTheKeychainWithGenerationsAndFences)
{
    const ProtectedEnrollmentCustodyRequest request{binding(), "2", {"status.read"}, {"secret-2", 0}, 5};
    const ProtectedEnrollmentCustodyEnvelope committed = runTask(store->commit(request, "2"));
    EXPECT_EQ(runTask(store->get("ck-1")), committed);
    EXPECT_EQ(runTask(store->storedNewestGeneration("ck-1")), QStringLiteral("2"));
    EXPECT_EQ(runTask(store->read("ck-1")).kind, ProtectedEnrollmentCustodyRead::Kind::present);
    // The secret is in a keychain item of the custody service, never in a file.
    const auto item = keychain->value({EnrollmentCustodyKeychainOps::service, "custody:ck-1"});
    ASSERT_TRUE(item);
    // The item holds the secret as Base64 text, so a search for the raw bytes "secret-2" would
    // prove nothing.
    EXPECT_TRUE(item->contains(QByteArray("secret-2").toBase64()));

    // An older generation cannot replace it; a mismatch with the expected one neither.
    EXPECT_THROW(runTask(store->commit({binding(), "1", {}, {"old", 0}, 6}, "1")),
                 NativeEnrollmentCustodyError);
    // Generation 3 is newer than the stored 2, so only the disagreement with the expected 4 can
    // refuse this commit.
    EXPECT_THROW(runTask(store->commit({binding(), "3", {}, {"x", 0}, 6}, "4")),
                 NativeEnrollmentCustodyError);
    EXPECT_THROW(runTask(store->noteGeneration("ck-1", "not a number")), NativeEnrollmentCustodyError);

    // A fenced key takes no commit until the fences are reset.
    runTask(store->fence("ck-1", "revoked on the server"));
    EXPECT_TRUE(runTask(store->isFenced("ck-1")));
    EXPECT_FALSE(runTask(store->isFenced("ck-2")));
    // This request would otherwise pass: 3 is newer than 2 and equals the expected generation. The
    // fence alone stops it.
    EXPECT_THROW(runTask(store->commit({binding(), "3", {}, {"x", 0}, 6}, "3")),
                 NativeEnrollmentCustodyError);
    runTask(store->resetFences());
    EXPECT_FALSE(runTask(store->isFenced("ck-1")));

    // Invalidation has to name the stored generation. "1" does not match the stored "2", so the
    // call returns false and leaves the record for the next line to invalidate; after that,
    // neither get nor remove finds anything.
    EXPECT_FALSE(runTask(store->invalidate("ck-1", "1")));
    EXPECT_TRUE(runTask(store->invalidate("ck-1", "2")));
    EXPECT_FALSE(runTask(store->get("ck-1")));
    EXPECT_FALSE(runTask(store->remove("ck-1")));

    // A keychain that cannot answer: reads are unavailable, and the key counts as fenced.
    keychain->failWith(MemoryKeychain::Operation::read, -25308);
    EXPECT_EQ(runTask(store->read("ck-1")).kind, ProtectedEnrollmentCustodyRead::Kind::unavailable);
    // The fences were reset above and nothing was fenced since, so the answer true comes from the
    // failed read. Answering false here would open a fenced key whenever the keychain is out of
    // reach.
    EXPECT_TRUE(runTask(store->isFenced("ck-1")));
}

TEST_F(EnrollmentCustodyTest, ConsumerCommitsOnlyTheCurrentAttempt)
{
    EXPECT_EQ(runTask(consumer.begin(attempt("a", "1"))), Begin::begun);
    EXPECT_EQ(runTask(consumer.begin(attempt("a", "1"))), Begin::alreadyHeld);
    EXPECT_TRUE(consumer.isHolding("a"));
    // A newer attempt for the same key supersedes the first.
    EXPECT_EQ(runTask(consumer.begin(attempt("b", "2"))), Begin::begun);
    EXPECT_FALSE(consumer.isHolding("a"));
    EXPECT_EQ(runTask(consumer.complete("a", minting("stale"))), Outcome::superseded);
    // Nothing has been committed yet in this test, so the generation that makes "1" stale is the 2
    // that came with attempt "b", not one from a stored record.
    EXPECT_EQ(runTask(consumer.begin(attempt("c", "1"))), Begin::staleGeneration);

    EXPECT_EQ(runTask(consumer.complete("b", minting("fresh"))), Outcome::committed);
    EXPECT_FALSE(consumer.isHolding("b"));
    EXPECT_EQ(runTask(store->get("ck-1"))->credential.secret, QByteArray("fresh"));
    EXPECT_EQ(runTask(store->get("ck-1"))->committedAt, 1700000000000);
    // A commit ends the hold and the consumer then no longer knows the intent, whereas the
    // replaced "a" was still answered with superseded.
    EXPECT_EQ(runTask(consumer.complete("b", minting("again"))), Outcome::unknownIntent);

    // Cancelled while minting: what was minted is dropped.
    EXPECT_EQ(runTask(consumer.begin(attempt("d", "3"))), Begin::begun);
    ZuzodozizOrir::CancellationToken minted;
    // The mint stays suspended until the test cancels the token named minted, which serves here as
    // a plain signal and has nothing to do with cancelling the attempt.
    auto slowMint = [&](NativeEnrollmentCustodyMintRequest) -> QCoro::Task<NativeEnrollmentIssuedCredential> {
        ZuzodozizOrir::WakeUp wake;
        wake.onCancel(minted);
        co_await std::move(wake);
        co_return NativeEnrollmentIssuedCredential{"late", 0};
    };
    std::optional<Outcome> outcome;
    auto completing = [&]() -> QCoro::Task<> {
        auto task = consumer.complete("d", slowMint);
        outcome = co_await std::move(task);
    };
    // A QCoro task starts running when it is called, so the consumer is already waiting inside
    // slowMint when this line returns, and outcome is still empty.
    auto running = completing();
    // The attempt must be cancelled before the mint is released. In the other order the credential
    // could arrive while "d" is still held and be committed.
    EXPECT_TRUE(consumer.cancel("d"));
    minted.cancel();
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, Outcome::cancelled);
    EXPECT_EQ(runTask(store->get("ck-1"))->credential.secret, QByteArray("fresh"));

    // A failing mint, a fenced key, and the deletion of the enrollment.
    EXPECT_EQ(runTask(consumer.begin(attempt("e", "4"))), Begin::begun);
    auto failing = [](NativeEnrollmentCustodyMintRequest) -> QCoro::Task<NativeEnrollmentIssuedCredential> {
        throw std::runtime_error("server said no");
        // This line is not reached, but its co_return makes the lambda a coroutine. The exception
        // is therefore kept in the task and appears when the task is awaited, not at the call.
        co_return NativeEnrollmentIssuedCredential{};
    };
    EXPECT_EQ(runTask(consumer.complete("e", failing)), Outcome::mintFailed);
    runTask(store->fence("ck-1", "lost"));
    EXPECT_EQ(runTask(consumer.begin(attempt("f", "5"))), Begin::fenced);
    runTask(consumer.resetFences());
    // The refused "f" did not use up generation 5: after the reset, "g" begins with the same
    // number.
    EXPECT_EQ(runTask(consumer.begin(attempt("g", "5"))), Begin::begun);
    // Only "g" is still held: "b" was committed, "d" cancelled, "e" failed in its mint and "f"
    // never began.
    EXPECT_EQ(consumer.cancelAll(), 1);
    EXPECT_TRUE(runTask(consumer.deleteEnrollment("ck-1")));
    EXPECT_FALSE(runTask(store->get("ck-1")));

    // Stays empty if plaintextFallback returns normally, so a call that does not throw fails the
    // comparison below as well.
    std::optional<NativeEnrollmentCustodyError::Kind> refused;
    try {
        consumer.plaintextFallback();
    } catch (const NativeEnrollmentCustodyError &error) {
        refused = error.kind();
    }
    EXPECT_EQ(refused, NativeEnrollmentCustodyError::Kind::plaintextFallbackForbidden);
}

} // namespace
