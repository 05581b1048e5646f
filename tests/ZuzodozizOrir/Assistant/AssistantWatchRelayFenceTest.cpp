// The fence over the phone's state: which rule decides first, and that a status request looks at the
// phone and the pairing only.
#include "ZuzodozizOrir/Assistant/AssistantWatchRelayFence.h"

#include "AssistantWatchRelayTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ZuzodozizOrir;
using namespace AssistantWatchRelayTestSupport;
using Decision = AssistantWatchRelayFence::Decision;
using Phone = AssistantWatchRelayFence::PhoneState;

namespace {

// The phone in the state that serves the requests of the support's pairing and account.
Phone servingPhone()
{
    // The history request in the test below is built with the same 7, "link-1", scope and account
    // generation. A value changed here has to change there too, or the rows that expect allow end
    // in a refusal.
    Phone phone;
    phone.phoneIsActive = true;
    phone.currentPairingGeneration = 7;
    phone.currentConnectionID = QStringLiteral("link-1");
    phone.currentAccountScopeIdentifier = scope;
    phone.currentAccountGeneration = accountGeneration;
    phone.assistantUnlocked = true;
    phone.driveConnected = true;
    return phone;
}

// Everything about the account, the lock and Drive wrong, pairing intact.
void everythingButPairingWrong(Phone &phone)
{
    // The account values are replaced and not reset, so the phone has an account, just not the one
    // the requests name. Rows with nobody signed in reset the two fields themselves.
    phone.currentAccountScopeIdentifier = otherScope;
    phone.currentAccountGeneration = otherAccountGeneration;
    phone.assistantUnlocked = false;
    phone.driveConnected = false;
}

// The rules run in the order phone active, pairing, account, lock, Drive. Rows with several faults
// show it: the expected decision belongs to the earliest rule broken. Pairing generation and
// connection share the decision pairingChanged, so the table does not tell which of them is looked
// at first.
TEST(AssistantWatchRelayFence, FirstRuleThatAppliesDecides)
{
    // The requests are named locals because the rows keep references to them.
    const AssistantWatchRelayRequest status = statusRequest();
    const AssistantWatchRelayRequest send = sendRequest();
    const AssistantWatchRelayRequest history(requestID, AssistantWatchRelayAction::history, 7,
                                             QStringLiteral("link-1"), scope, accountGeneration);
    const struct {
        const char *name;
        const AssistantWatchRelayRequest &request;
        std::function<void(Phone &)> change;
        Decision expected;
    } rows[] = {
        {"send, all in order", send, [](Phone &) {}, Decision::allow},
        {"history, all in order", history, [](Phone &) {}, Decision::allow},
        {"status with another account, locked and without Drive", status, everythingButPairingWrong,
         Decision::allow},
        {"status with nobody signed in", status,
         [](Phone &p) {
             p.currentAccountScopeIdentifier.reset();
             p.currentAccountGeneration.reset();
         },
         Decision::allow},
        {"status with the phone inactive", status, [](Phone &p) { p.phoneIsActive = false; },
         Decision::phoneNotActive},
        {"status under another pairing generation", status, [](Phone &p) { p.currentPairingGeneration = 8; },
         Decision::pairingChanged},
        {"send with the phone inactive and everything else wrong", send,
         [](Phone &p) {
             // Nothing is left in order here, so a check placed ahead of the phone's activity
             // would show up as another decision.
             everythingButPairingWrong(p);
             p.phoneIsActive = false;
             p.currentPairingGeneration.reset();
             p.currentConnectionID.reset();
         },
         Decision::phoneNotActive},
        {"send with no current pairing generation", send,
         [](Phone &p) { p.currentPairingGeneration.reset(); }, Decision::pairingChanged},
        {"send under another pairing generation, everything else wrong too", send,
         [](Phone &p) {
             everythingButPairingWrong(p);
             // Here the phone's generation is lower than the request's 7, while the status row
             // above uses the higher 8. Both count as changed: the numbers must be equal, and a
             // newer one is no better.
             p.currentPairingGeneration = 6;
         },
         Decision::pairingChanged},
        {"send with no current connection", send, [](Phone &p) { p.currentConnectionID.reset(); },
         Decision::pairingChanged},
        {"send over another connection", send,
         [](Phone &p) { p.currentConnectionID = QStringLiteral("link-2"); }, Decision::pairingChanged},
        {"send with another account while locked", send,
         [](Phone &p) {
             // Two faults at once: the account is compared before the lock, so the answer is
             // accountChanged and not assistantLocked.
             p.currentAccountScopeIdentifier = otherScope;
             p.assistantUnlocked = false;
         },
         Decision::accountChanged},
        {"send with nobody signed in on the phone", send,
         [](Phone &p) {
             p.currentAccountScopeIdentifier.reset();
             p.currentAccountGeneration.reset();
         },
         Decision::accountChanged},
        {"send with the same account under another generation", send,
         [](Phone &p) { p.currentAccountGeneration = otherAccountGeneration; }, Decision::accountChanged},
        {"send with the phone knowing the account but not its generation", send,
         [](Phone &p) { p.currentAccountGeneration.reset(); }, Decision::accountChanged},
        {"send while locked and without Drive", send,
         [](Phone &p) {
             // The lock is looked at before Drive; the last row has Drive alone missing and gets
             // driveUnavailable.
             p.assistantUnlocked = false;
             p.driveConnected = false;
         },
         Decision::assistantLocked},
        {"send without Drive", send, [](Phone &p) { p.driveConnected = false; }, Decision::driveUnavailable},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh phone for each row keeps the change of one row out of the next.
        Phone phone = servingPhone();
        row.change(phone);
        EXPECT_EQ(AssistantWatchRelayFence::evaluate(row.request, phone), row.expected);
    }
}

} // namespace
