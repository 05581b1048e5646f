// Hand-offs from outside continue where they point: a conversation of the signed-in fleet, or else the web
// bot's route; one that names a thread waits for the fleet when it arrives before it.
#include "TarselMacCore/WebBot/ThreadHandoffs.h"
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Roster/InMemoryRosterConsentStorage.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace LiveSessionFakes;
using StoreFixtures::bot;
using StoreFixtures::room;
using ZuzodozizOrir::Fleet;

namespace {

// Runs the hand-offs against a real session model on a fake transport and notes each opened place
// as text. The callbacks capture this, so a harness must stay where it was built. ThreadHandoffs
// gets a plain pointer to live; as the last member it is destroyed first, before the model it
// points to.
struct Harness {
    std::shared_ptr<FakeSessionTransport> transport;
    std::unique_ptr<LiveSessionModel> live;
    QStringList opened;
    std::unique_ptr<ThreadHandoffs> handoffs;

    Harness()
    {
        LiveSessionModel::Collaborators collaborators;
        // Runs when the model asks for a transport, so transport is null until then. Each new one
        // has a single roster reply queued: teammates b1 and b2 with threads t1 and t2, and room
        // g1 with thread tg.
        collaborators.makeTransport = [this](const ZerezuvAccount &) -> SessionContracts {
            transport = std::make_shared<FakeSessionTransport>();
            transport->rosterReplies.push_back(Fleet{{bot("b1", "t1"), bot("b2", "t2")}, {room("g1", "tg")}});
            return transport->contracts();
        };
        // Finishes at once, so no pause of the model slows a test down.
        collaborators.sleep = [](std::chrono::milliseconds,
                                 ZuzodozizOrir::CancellationToken) -> QCoro::Task<> { co_return; };
        collaborators.rosterConsentStorage = std::make_shared<InMemoryRosterConsentStorage>();
        live = std::make_unique<LiveSessionModel>(std::move(collaborators));
        ThreadHandoffs::Destinations destinations;
        // The prefix keeps the two ways of opening apart, so a test sees which one was chosen and
        // not just the place.
        destinations.openConversation = [this](const QString &thread) { opened << "conversation " + thread; };
        destinations.openRoute = [this](const QString &route) { opened << "route " + route; };
        handoffs = std::make_unique<ThreadHandoffs>(live.get(), std::move(destinations));
    }
    void connectLive()
    {
        live->connect({"http://127.0.0.1:8799", "c", "v", "u1"});
        // A failed ASSERT leaves only this helper, not the test that called it. The checks after
        // the call still run then.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return live->state().is(ConnectionState::Kind::live); }));
    }
};

} // namespace

TEST(ThreadHandoffs, AThreadOfTheFleetOpensItsConversationAndEveryOtherPlaceItsRoute)
{
    Harness h;
    h.connectLive();
    // A thread the fleet holds wins over the route. Otherwise the route opens in its /app/bot
    // form, even if it came in as /bot. A thread id that is invalid once decoded counts as none.
    // An unknown route refuses the link although t1 is in the fleet, hence the empty list.
    const struct {
        const char *link;
        QStringList opened;
    } cases[] = {
        {"tarsel://thread?route=/app/bot/agents/b2&threadId=t2", {"conversation t2"}},
        {"tarsel://thread?route=/app/bot&threadId=tg", {"conversation tg"}},
        // A thread this fleet does not hold (another account's, a deleted teammate's): the web bot's page.
        {"tarsel://thread?route=/app/bot/agents/b9&threadId=t9", {"route /app/bot/agents/b9"}},
        {"tarsel://thread?route=/bot/task/k1", {"route /app/bot/task/k1"}},
        {"tarsel://thread?route=/app/bot/agents/b1&threadId=t1%2F..", {"route /app/bot/agents/b1"}},
        {"tarsel://thread?route=/elsewhere&threadId=t1", {}},
    };
    for (const auto &c : cases) {
        h.opened.clear();
        // Taking the link and opening something coincide here only because the fleet is already
        // there. Before that, a link can be taken with nothing opened yet.
        EXPECT_EQ(h.handoffs->continueLink(QString::fromUtf8(c.link)), !c.opened.isEmpty()) << c.link;
        EXPECT_EQ(h.opened, c.opened) << c.link;
    }
}

TEST(ThreadHandoffs, AThreadHandedOverBeforeTheFleetWaitsForItAndOnlyTheLatestDoes)
{
    // Not connected on purpose, so there is no fleet to look threads up in.
    Harness h;
    // A place without a thread needs no fleet.
    EXPECT_TRUE(h.handoffs->continueLink("tarsel://thread?route=/bot/agents/b1"));
    EXPECT_EQ(h.opened, QStringList{"route /app/bot/agents/b1"});
    h.opened.clear();
    EXPECT_TRUE(h.handoffs->continueLink("tarsel://thread?route=/bot/agents/b1&threadId=t1"));
    // Replaces the waiting hand-off for t1; there is one place to wait, not a queue.
    EXPECT_TRUE(h.handoffs->continueLink("tarsel://thread?route=/bot/agents/b2&threadId=t2"));
    EXPECT_TRUE(h.opened.isEmpty()) << h.opened.join(", ").toStdString();
    ASSERT_TRUE(h.handoffs->waiting());
    h.connectLive();
    // The arrival of the fleet alone continues the hand-off, and t1 is not opened after all.
    EXPECT_EQ(h.opened, QStringList{"conversation t2"});
    EXPECT_FALSE(h.handoffs->waiting());
}

TEST(ThreadHandoffs, AConversationIsHandedOutAsItsTeammatesPageOrTheHomeOfARoom)
{
    const Fleet fleet{{bot("b1", "t1")}, {room("g1", "tg")}};
    // The way back from a thread to a place: a teammate's thread leads to that teammate's page. A
    // room's thread leads home with its id kept, so the receiver can still find the conversation.
    // A thread outside the fleet gives no hand-off.
    EXPECT_EQ(ThreadHandoffs::forConversation(fleet, "t1"),
              TarselThreadHandoff(TarselThreadHandoff::Agent{"b1"}, QString("t1"), "Tarsel"));
    EXPECT_EQ(ThreadHandoffs::forConversation(fleet, "tg"),
              TarselThreadHandoff(TarselThreadHandoff::Home{}, QString("tg"), "Tarsel"));
    EXPECT_EQ(ThreadHandoffs::forConversation(fleet, "t9"), std::nullopt);
}
