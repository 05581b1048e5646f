// The owner's sharing settings over a fake server: who sees them, one change at a time, and nothing of an
// account applied after the account changed.
#include "TarselMacCore/LocalServices/ServerSharingSettings.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Async/Sleep.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace TestSupport;
using State = ServerSharingSettings::State;

namespace {

// Stands in for the server. Both setters change kept as soon as they are called and then hand over
// to answer(), so a delay holds back the reply, not the change itself. A test can therefore have a
// change that the server already has while the settings still wait to hear of it.
struct FakeServer : ServerSharingTransport {
    ServerSharing kept{false,
                       {{QStringLiteral("u1"), QStringLiteral("owner@example.test"), {}, true, true},
                        {QStringLiteral("u2"), QStringLiteral("second@example.test"), {}, false, false}}};
    std::optional<int> refusal; // the status every call answers with instead
    int delayMs = 0;
    // Counts calls to either setter and is mutable because the interface makes them const. A
    // change the settings drop before sending leaves it as it was.
    mutable int changes = 0;

    QCoro::Task<ServerSharing> answer() const
    {
        if (delayMs)
            co_await ZuzodozizOrir::sleep(std::chrono::milliseconds(delayMs));
        // Looked at after the delay, so a slow server can also refuse late.
        if (refusal)
            throw TarselTransportError::server(*refusal, QStringLiteral("Only the owner."));
        co_return kept;
    }
    QCoro::Task<ServerSharing> sharing() const override { return answer(); }
    QCoro::Task<ServerSharing> setShareProviders(bool on) const override
    {
        ++changes;
        // The cast is defined because the tests create the fake as a non-const object through
        // make_shared.
        const_cast<FakeServer *>(this)->kept.shareProviders = on;
        return answer();
    }
    QCoro::Task<ServerSharing> setMachinePowers(QString id, bool on) const override
    {
        ++changes;
        for (auto &account : const_cast<FakeServer *>(this)->kept.accounts)
            if (account.id == id)
                account.machinePowers = on;
        return answer();
    }
};

ZerezuvAccount account(const char *who)
{
    // The first two values are the same for each account made here, so two accounts differ by who
    // alone.
    return {QStringLiteral("http://127.0.0.1:8799"), QStringLiteral("c"), QString::fromLatin1(who),
            std::nullopt};
}

TEST(ServerSharingSettings, OnlyTheOwnerSeesThemAndFailuresSayWhy)
{
    ServerSharingSettings settings;
    EXPECT_EQ(settings.state(), State::hidden);

    struct Case {
        std::optional<int> refusal;
        State state;
        QString error;
    };
    // A 403 hides the settings without an error, a 401 gets a fixed sentence about signing in, and
    // a 500 shows the server's own message.
    const Case cases[] = {
        {std::nullopt, State::ready, {}},
        {403, State::hidden, {}},
        {401, State::failed,
         QStringLiteral("Your sign-in ended. Sign in again to change what this server shares.")},
        {500, State::failed, QStringLiteral("Only the owner.")},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refusal.value_or(200));
        auto server = std::make_shared<FakeServer>();
        server->refusal = c.refusal;
        // The name alternates "b", "a", "b", "a", so no case connects under the account of the
        // case before it.
        settings.setConnection(ServerSharingConnection{account(n++ % 2 ? "a" : "b"), server});
        ASSERT_TRUE(waitUntil([&] { return settings.state() != State::loading; }));
        EXPECT_EQ(settings.state(), c.state);
        EXPECT_EQ(settings.error(), c.error);
    }
    settings.setConnection(std::nullopt);
    EXPECT_EQ(settings.state(), State::hidden);
    EXPECT_TRUE(settings.sharing().accounts.isEmpty());
}

TEST(ServerSharingSettings, OneChangeAtATimeAndNothingOfAnOldAccount)
{
    auto server = std::make_shared<FakeServer>();
    ServerSharingSettings settings(ServerSharingConnection{account("owner"), server});
    ASSERT_TRUE(waitUntil([&] { return settings.state() == State::ready; }));
    ASSERT_EQ(settings.otherAccounts().size(), 1);
    EXPECT_EQ(settings.otherAccounts()[0].id, QStringLiteral("u2"));

    // Set after the first load, so the change below is still running when the next one is asked
    // for.
    server->delayMs = 100;
    settings.setShareProviders(true);
    settings.setMachinePowers(QStringLiteral("u2"), true); // dropped: one change runs
    EXPECT_TRUE(settings.busy());
    ASSERT_TRUE(waitUntil([&] { return !settings.busy(); }));
    EXPECT_EQ(server->changes, 1);
    EXPECT_TRUE(settings.sharing().shareProviders);
    EXPECT_FALSE(settings.otherAccounts()[0].machinePowers);

    // A change still running when another account signs in never reaches the new account's settings.
    settings.setMachinePowers(QStringLiteral("u2"), true);
    // A fresh fake still has both switches as they began, unlike the first server, so an old
    // answer applied here would show in the comparison below.
    auto other = std::make_shared<FakeServer>();
    settings.setConnection(ServerSharingConnection{account("other"), other});
    EXPECT_FALSE(settings.busy());
    ASSERT_TRUE(waitUntil([&] { return settings.state() == State::ready; }));
    // The condition never holds, so this waits the full 250 ms, past the old server's 100 ms
    // reply.
    waitUntil([] { return false; }, std::chrono::milliseconds(250));
    EXPECT_EQ(settings.sharing(), other->kept);
    EXPECT_FALSE(settings.busy());
}

} // namespace
