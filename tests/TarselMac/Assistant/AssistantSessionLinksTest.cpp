// What Ask Tarsel reads of a live session: the signed-in account, and a call at each sign-in and sign-out
// (not at a change of the fleet) while the watcher lives; once the session is gone, no account.
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"

#include "TarselMac/Assistant/NativeAssistantConversationView.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

namespace {

using namespace TarselMacCore;
using TarselMac::NativeAssistantConversationView;
using TestSupport::waitUntil;

ZerezuvAccount account()
{
    return ZerezuvAccount{QStringLiteral("http://127.0.0.1:8799"), QStringLiteral("zuv_session"),
                          QStringLiteral("cookie"), QStringLiteral("user-1")};
}

TEST(AssistantSessionLinks, FollowTheSignedInAccountWhileTheWatcherLivesAndReadNoneOnceTheSessionIsGone)
{
    auto transport = std::make_shared<LiveSessionFakes::FakeSessionTransport>();
    LiveSessionModel::Collaborators collaborators;
    collaborators.makeTransport = [transport](const ZerezuvAccount &) { return transport->contracts(); };
    auto live = std::make_unique<LiveSessionModel>(std::move(collaborators));
    const NativeAssistantConversationView::Links links =
        NativeAssistantConversationView::Links::of(live.get());
    auto watcher = std::make_unique<QObject>();
    int told = 0;
    links.watchAccount(watcher.get(), [&told] { ++told; });
    EXPECT_EQ(links.account(), std::nullopt);

    live->connect(account());
    ASSERT_TRUE(waitUntil([&] { return !transport->streams.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(links.account(), account());
    EXPECT_EQ(told, 1) << "signing in is one change of the account";

    // A teammate arriving changes the fleet, not the account.
    transport->streams.back()->frame({{"kind", "bot"}, {"bot", StoreFixtures::botJson("b2", "t2")}});
    ASSERT_TRUE(waitUntil([&] { return !live->fleet().bots.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 1);

    live->disconnect();
    QCoreApplication::processEvents();
    EXPECT_EQ(links.account(), std::nullopt);
    EXPECT_EQ(told, 2);

    // A watcher that is gone hears nothing more.
    watcher.reset();
    live->connect(account());
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 2);

    live.reset();
    EXPECT_EQ(links.account(), std::nullopt);
    links.watchAccount(nullptr, [&told] { ++told; });
    EXPECT_EQ(told, 2);
}

} // namespace
