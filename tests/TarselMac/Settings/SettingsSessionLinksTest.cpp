// The Settings window's links over a live session of a fake transport: they pass on the changes of the
// account and of the connection and nothing else, read what the session holds, end it, and read as signed
// out once the session is gone.
#include "TarselMac/Settings/SettingsSessionLinks.h"
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using namespace TarselMac;
using namespace TarselMacCore;
using LiveSessionFakes::FakeSessionTransport;

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

TEST(SettingsSessionLinks, PassOnTheAccountAndTheConnectionOnlyAndEndTheSession)
{
    auto transport = std::make_shared<FakeSessionTransport>();
    transport->rosterReplies.push_back(ZuzodozizOrir::Fleet{{StoreFixtures::bot("b1", "t1")}, {}});
    LiveSessionModel::Collaborators collaborators;
    collaborators.makeTransport = [transport](const ZerezuvAccount &) { return transport->contracts(); };
    auto live = std::make_unique<LiveSessionModel>(std::move(collaborators));
    const std::unique_ptr<SettingsSessionLinks> links = SettingsSessionLinks::of(live.get());
    SettingsSessionLinks::Changes told;
    int notices = 0;
    QObject::connect(links.get(), &SettingsSessionLinks::changed, [&](SettingsSessionLinks::Changes changes) {
        told |= changes;
        ++notices;
    });
    EXPECT_FALSE(links->account());
    EXPECT_EQ(links->state(), ConnectionState::signedOut());
    EXPECT_FALSE(links->sessionRoot());

    const ZerezuvAccount account{u"http://127.0.0.1:8799"_qs, u"zuv_session"_qs, u"cookie-1"_qs,
                                 u"user-1"_qs};
    live->connect(account);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !transport->streams.empty() && notices > 0; }));
    settle();
    EXPECT_EQ(links->account(), account);
    EXPECT_EQ(links->state(), live->state());
    EXPECT_NE(links->state(), ConnectionState::signedOut());
    EXPECT_EQ(links->sessionRoot(), live->sessionRoot());
    EXPECT_EQ(told, SettingsSessionLinks::AccountChanged | SettingsSessionLinks::StateChanged);

    // A teammate arriving changes the session's fleet alone: nothing for Settings.
    told = {};
    notices = 0;
    transport->streams.back()->frame({{"kind", "bot"}, {"bot", StoreFixtures::botJson("b2", "t2")}});
    settle();
    ASSERT_EQ(live->fleet().bots.size(), 2) << "the session took the frame";
    EXPECT_EQ(notices, 0);

    // Ending the session through the links signs the session out, and says so.
    links->endSession();
    settle();
    EXPECT_FALSE(live->account());
    EXPECT_FALSE(links->account());
    EXPECT_EQ(links->state(), ConnectionState::signedOut());
    EXPECT_TRUE(told & SettingsSessionLinks::AccountChanged);

    // Once the session is gone the links read as signed out, and ending does nothing.
    live.reset();
    EXPECT_FALSE(links->account());
    EXPECT_EQ(links->state(), ConnectionState::signedOut());
    EXPECT_FALSE(links->sessionRoot());
    links->endSession();
}

} // namespace
