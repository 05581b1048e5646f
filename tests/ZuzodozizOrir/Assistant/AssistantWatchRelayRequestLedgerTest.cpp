// The request ledger: each id runs once, repeats get the stored answer or "already running", a different
// request under a used id is refused, and the capacity evicts only completed entries, oldest accepted first.
#include "ZuzodozizOrir/Assistant/AssistantWatchRelayRequestLedger.h"

#include "AssistantWatchRelayTestSupport.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using namespace AssistantWatchRelayTestSupport;
using Ledger = AssistantWatchRelayRequestLedger;

namespace {

const Ledger::Start execute = Ledger::Execute{};
const Ledger::Start alreadyRunning = Ledger::AlreadyRunning{};
const Ledger::Start capacityExceeded = Ledger::CapacityExceeded{};
const Ledger::Start conflictingDuplicate = Ledger::ConflictingDuplicate{};

QUuid id(int n)
{
    return QUuid(uint(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// The answer the phone sends to `request`, with the request's own account.
AssistantWatchRelayResponse answerTo(const AssistantWatchRelayRequest &request,
                                     const QString &reply = QStringLiteral("Sure."))
{
    AssistantWatchRelayResponse response;
    response.requestID = request.requestID();
    response.pairingGeneration = request.pairingGeneration();
    response.state = AssistantWatchRelayState::replied;
    response.accountScopeIdentifier = request.accountScopeIdentifier().value_or(scope);
    response.accountGeneration = request.accountGeneration().value_or(accountGeneration);
    response.replyText = reply;
    return response;
}

TEST(AssistantWatchRelayRequestLedger, RepeatsRunOnceAndGetTheStoredAnswer)
{
    Ledger ledger(4);
    const AssistantWatchRelayRequest send = sendRequest();
    EXPECT_EQ(ledger.begin(send), execute);
    EXPECT_EQ(ledger.begin(send), alreadyRunning);
    ledger.complete(answerTo(send));
    EXPECT_EQ(ledger.begin(send), Ledger::Start(Ledger::Cached{answerTo(send)}));

    // A second answer for a completed id does not replace the first.
    ledger.complete(answerTo(send, QStringLiteral("Later.")));
    EXPECT_EQ(ledger.begin(send), Ledger::Start(Ledger::Cached{answerTo(send)}));

    // Canonically equivalent text is the same request, not a conflict.
    const AssistantWatchRelayRequest composed = sendRequest(QStringLiteral("Caf") + QChar(0xE9), id(2));
    const AssistantWatchRelayRequest decomposed = sendRequest(QStringLiteral("Cafe") + QChar(0x301), id(2));
    EXPECT_EQ(ledger.begin(composed), execute);
    EXPECT_EQ(ledger.begin(decomposed), alreadyRunning);
}

TEST(AssistantWatchRelayRequestLedger, DifferentRequestUnderAUsedIdConflicts)
{
    const AssistantWatchRelayRequest first = sendRequest();
    const struct {
        const char *name;
        AssistantWatchRelayRequest other;
    } rows[] = {
        {"another text", sendRequest(QStringLiteral("Goodbye"))},
        {"a branch head", sendRequest(QStringLiteral("Hello"), requestID, accountGeneration, eventA)},
        {"another account generation",
         sendRequest(QStringLiteral("Hello"), requestID, otherAccountGeneration)},
        {"another action", statusRequest()},
        {"another connection",
         AssistantWatchRelayRequest(requestID, AssistantWatchRelayAction::send, 7, QStringLiteral("link-2"),
                                    scope, accountGeneration, QStringLiteral("Hello"))},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Ledger ledger(2);
        EXPECT_EQ(ledger.begin(first), execute);
        EXPECT_EQ(ledger.begin(row.other), conflictingDuplicate); // while running
        ledger.complete(answerTo(first));
        EXPECT_EQ(ledger.begin(row.other), conflictingDuplicate); // once completed
        EXPECT_EQ(ledger.begin(first), Ledger::Start(Ledger::Cached{answerTo(first)}));
    }
}

TEST(AssistantWatchRelayRequestLedger, ResponsesThatDoNotMatchAreDropped)
{
    const AssistantWatchRelayRequest send = sendRequest();
    AssistantWatchRelayResponse otherPairing = answerTo(send);
    otherPairing.pairingGeneration = 8;
    AssistantWatchRelayResponse otherAccount = answerTo(send);
    otherAccount.accountGeneration = otherAccountGeneration;
    AssistantWatchRelayResponse otherRequest = answerTo(send);
    otherRequest.requestID = otherRequestID;

    Ledger ledger(2);
    EXPECT_EQ(ledger.begin(send), execute);
    for (const AssistantWatchRelayResponse &response : {otherPairing, otherAccount, otherRequest}) {
        ledger.complete(response);
        EXPECT_EQ(ledger.begin(send), alreadyRunning);
    }
    // The id that was never begun got no entry either.
    EXPECT_EQ(ledger.begin(statusRequest(otherRequestID)), execute);
    ledger.complete(answerTo(send));
    EXPECT_EQ(ledger.begin(send), Ledger::Start(Ledger::Cached{answerTo(send)}));
}

TEST(AssistantWatchRelayRequestLedger, CapacityBelowOneIsOne)
{
    for (const int capacity : {0, -3, 1}) {
        SCOPED_TRACE(capacity);
        Ledger ledger(capacity);
        EXPECT_EQ(ledger.capacity(), 1);
        const AssistantWatchRelayRequest first = statusRequest(id(1));
        EXPECT_EQ(ledger.begin(first), execute);
        EXPECT_EQ(ledger.begin(statusRequest(id(2))), capacityExceeded);
        EXPECT_EQ(ledger.begin(first), alreadyRunning);
        ledger.complete(answerTo(first));
        // The next new id evicts the completed one, which is then new again.
        EXPECT_EQ(ledger.begin(statusRequest(id(2))), execute);
        EXPECT_EQ(ledger.begin(first), capacityExceeded);
    }
}

TEST(AssistantWatchRelayRequestLedger, EvictsOnlyCompletedEntriesOldestAcceptedFirst)
{
    const AssistantWatchRelayRequest first = statusRequest(id(1));
    const AssistantWatchRelayRequest second = statusRequest(id(2));
    const AssistantWatchRelayRequest third = statusRequest(id(3));

    Ledger ledger(2);
    EXPECT_EQ(ledger.begin(first), execute);
    EXPECT_EQ(ledger.begin(second), execute);
    EXPECT_EQ(ledger.begin(third), capacityExceeded);
    // Unchanged: both still running.
    EXPECT_EQ(ledger.begin(first), alreadyRunning);
    EXPECT_EQ(ledger.begin(second), alreadyRunning);

    ledger.complete(answerTo(first));
    EXPECT_EQ(ledger.begin(third), execute);
    // The first was evicted; as a new id it finds two running entries.
    EXPECT_EQ(ledger.begin(first), capacityExceeded);

    // Completion order does not count, acceptance order does: the second (accepted before the third)
    // leaves first even though the third completed earlier.
    ledger.complete(answerTo(third));
    ledger.complete(answerTo(second));
    EXPECT_EQ(ledger.begin(statusRequest(id(4))), execute);
    EXPECT_EQ(ledger.begin(third), Ledger::Start(Ledger::Cached{answerTo(third)}));
    // The evicted second is a new id again, and makes room by evicting the completed third.
    EXPECT_EQ(ledger.begin(second), execute);
    EXPECT_EQ(ledger.begin(third), capacityExceeded);
}

TEST(AssistantWatchRelayRequestLedger, FinishWithoutCachingAndClear)
{
    const AssistantWatchRelayRequest first = statusRequest(id(1));
    const AssistantWatchRelayRequest second = statusRequest(id(2));

    Ledger ledger(2);
    EXPECT_EQ(ledger.begin(first), execute);
    EXPECT_EQ(ledger.begin(second), execute);
    ledger.complete(answerTo(first));
    // A completed id keeps its answer; an unknown one changes nothing.
    ledger.finishWithoutCaching(first.requestID());
    ledger.finishWithoutCaching(id(9));
    EXPECT_EQ(ledger.begin(first), Ledger::Start(Ledger::Cached{answerTo(first)}));

    // A running id frees its slot and runs again when repeated.
    ledger.finishWithoutCaching(second.requestID());
    EXPECT_EQ(ledger.begin(second), execute);
    EXPECT_EQ(ledger.begin(first), Ledger::Start(Ledger::Cached{answerTo(first)}));

    // Only the completed first can make room for new ids.
    ledger.finishWithoutCaching(second.requestID());
    EXPECT_EQ(ledger.begin(statusRequest(id(3))), execute);
    EXPECT_EQ(ledger.begin(statusRequest(id(4))), execute);
    EXPECT_EQ(ledger.begin(first), capacityExceeded);

    ledger.clear();
    EXPECT_EQ(ledger.begin(statusRequest(id(3))), execute);
    EXPECT_EQ(ledger.begin(first), execute);
}

} // namespace
