// The welcome's view of a live session: it reads the session's connection, account and fleet, passes on
// only the changes the welcome cares about, creates a first agent through the session, and reads as a
// signed-out session with no fleet once the session is gone.
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"

#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Onboarding/OnboardingLinks.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"
#include "support/TaskRunner.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace TarselMacCore;
using LiveSessionFakes::FakeManagingTransport;
using TestSupport::waitUntil;
using Kind = ConnectionState::Kind;

ZerezuvAccount account()
{
    return ZerezuvAccount{QStringLiteral("http://127.0.0.1:8799"), QStringLiteral("zuv_session"),
                          QStringLiteral("cookie"), QStringLiteral("user-1")};
}

OnboardingLinks::Changes allSince(QSignalSpy &spy)
{
    OnboardingLinks::Changes changes;
    for (const QList<QVariant> &call : spy)
        changes |= call.at(0).value<OnboardingLinks::Changes>();
    spy.clear();
    return changes;
}

TEST(OnboardingLinks, FollowTheSessionsConnectionAccountAndFleetAndReadAsSignedOutOnceItIsGone)
{
    auto transport = std::make_shared<FakeManagingTransport>();
    // Only a hidden teammate on the roster: no teammate for a first conversation.
    ZuzodozizOrir::Bot hidden = StoreFixtures::bot("b1", "t1");
    hidden.hidden = true;
    transport->rosterReplies.push_back(ZuzodozizOrir::Fleet{{hidden}, {}});
    LiveSessionModel::Collaborators collaborators;
    collaborators.makeTransport = [transport](const ZerezuvAccount &) { return transport->contracts(); };
    auto live = std::make_unique<LiveSessionModel>(std::move(collaborators));
    const std::unique_ptr<OnboardingLinks> links = OnboardingLinks::of(live.get());
    QSignalSpy changed(links.get(), &OnboardingLinks::changed);

    EXPECT_TRUE(links->state().is(Kind::signedOut));
    EXPECT_FALSE(links->account());
    EXPECT_TRUE(links->hasSession());

    live->connect(account());
    ASSERT_TRUE(waitUntil([&] { return !transport->streams.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(links->state().is(Kind::live));
    EXPECT_EQ(links->account(), account());
    EXPECT_EQ(links->fleetStore(), live->fleetStore());
    EXPECT_FALSE(links->hasTeammates()) << "a hidden teammate is none";
    EXPECT_EQ(allSince(changed), OnboardingLinks::StateChanged | OnboardingLinks::AccountChanged |
                                     OnboardingLinks::FleetChanged);

    // A teammate made elsewhere arrives on the stream: the welcome hears of the fleet alone.
    transport->streams.back()->frame({{"kind", "bot"}, {"bot", StoreFixtures::botJson("b2", "t2")}});
    ASSERT_TRUE(waitUntil([&] { return changed.size() > 0; }));
    EXPECT_EQ(allSince(changed), OnboardingLinks::Changes(OnboardingLinks::FleetChanged));
    EXPECT_TRUE(links->hasTeammates());

    // A streamed reply is nothing the welcome shows.
    transport->streams.back()->frame(
        {{"kind", "message"},
         {"threadId", "t2"},
         {"message", StoreFixtures::messageJson("x1", "bot", "text", 1, {{"text", "hello"}})}});
    ASSERT_TRUE(waitUntil([&] { return !live->transcript(u"t2"_qs).isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.size(), 0);

    // The welcome's first agent is made on this session's server.
    transport->nextBot = StoreFixtures::bot("b9", "t9");
    const OnboardingServices services = links->services(account());
    ASSERT_TRUE(services.createAgent);
    const AgentCreation created = TestSupport::runTask(services.createAgent(QString()));
    EXPECT_EQ(created.bot.id, u"b9"_qs);
    EXPECT_EQ(transport->calls, QStringList{u"createAgent"_qs});

    live.reset();
    EXPECT_TRUE(links->state().is(Kind::signedOut));
    EXPECT_FALSE(links->account());
    EXPECT_EQ(links->fleetStore(), nullptr);
    EXPECT_FALSE(links->hasSession());
    EXPECT_FALSE(links->hasTeammates());
}

} // namespace
