/*
 * Steps the read gates through requests and finishes by hand, with no real reads. A true from
 * request() or finished() tells the caller to start a read now.
 */
#include "ZuzodozizOrir/Accounts/AccountRosterReadGate.h"
#include "ZuzodozizOrir/Accounts/BotFileRereadGate.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

TEST(AccountRosterReadGate, ABurstBecomesOneReadAndOneMore)
{
    AccountRosterReadGate gate;
    EXPECT_FALSE(gate.finished()); // nothing was reading
    EXPECT_TRUE(gate.request());
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(gate.request());
    // The first flag is the running read, the second the one more read owed; five refused requests
    // leave a single debt.
    EXPECT_EQ(gate, (AccountRosterReadGate{true, true}));
    EXPECT_TRUE(gate.finished()); // the one more read
    EXPECT_EQ(gate, (AccountRosterReadGate{true, false}));
    EXPECT_FALSE(gate.finished());
    EXPECT_EQ(gate, AccountRosterReadGate{});
    EXPECT_TRUE(gate.request());
    EXPECT_FALSE(gate.finished());
}

TEST(BotFileRereadGate, KeepsTheRulePerTeammate)
{
    BotFileRereadGate gate;
    EXPECT_FALSE(gate.finished("a"));
    EXPECT_TRUE(gate.request("a"));
    EXPECT_FALSE(gate.request("a"));
    EXPECT_FALSE(gate.request("a"));
    EXPECT_TRUE(gate.request("b")); // another teammate reads side by side
    EXPECT_TRUE(gate.finished("a"));
    EXPECT_FALSE(gate.request("a")); // asked again during the further read
    EXPECT_TRUE(gate.finished("a"));
    EXPECT_FALSE(gate.finished("a"));
    EXPECT_FALSE(gate.finished("b"));
    // With both teammates done, nothing is kept for either, so the gate equals a new one.
    EXPECT_EQ(gate, BotFileRereadGate{});
}
