// A window's own share of the signed-in session: the draft rule of its sends, windows that choose and type
// independently, what follows the session (a new roster, a removed thread, the end), and the application's
// list of windows that carries reveals from outside a window.
#include "TarselMacCore/Shell/LiveWindowState.h"
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Roster/InMemoryRosterConsentStorage.h"
#include "TarselMacCore/Shell/FleetOverview.h"
#include "TarselMacCore/Shell/LiveWindows.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace LiveSessionFakes;
using StoreFixtures::bot;
using StoreFixtures::room;
using ZuzodozizOrir::Fleet;

namespace {

ZerezuvAccount account()
{
    return {QStringLiteral("http://127.0.0.1:8799"), QStringLiteral("c"), QStringLiteral("v"),
            QStringLiteral("u1")};
}

struct Harness {
    ManualSleeper sleeper;
    std::shared_ptr<FakeRoomSessionTransport> transport;
    std::unique_ptr<LiveSessionModel> live;

    Harness()
    {
        LiveSessionModel::Collaborators collaborators;
        collaborators.makeTransport = [this](const ZerezuvAccount &) -> SessionContracts {
            transport = std::make_shared<FakeRoomSessionTransport>();
            transport->rosterReplies.push_back(Fleet{{bot("b1", "t1"), bot("b2", "t2")}, {room("g1", "tg")}});
            return transport->contracts();
        };
        collaborators.sleep = sleeper.sleeper();
        collaborators.rosterConsentStorage = std::make_shared<InMemoryRosterConsentStorage>();
        live = std::make_unique<LiveSessionModel>(std::move(collaborators));
    }
    void connectLive()
    {
        live->connect(account());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return transport && !transport->streams.empty(); }));
        QCoreApplication::processEvents();
    }
};

const QString t1 = QStringLiteral("t1");
const QString tg = QStringLiteral("tg");

} // namespace

// A room's draft stays while the message is on its way and goes once accepted, unless the user changed it
// meanwhile; a failure leaves it, with its sentence; one room send at a time.
TEST(LiveWindowState, ARoomsDraftGoesOnlyWhenAcceptedAndUnchanged)
{
    struct Case {
        const char *name;
        bool fails;
        std::optional<QString> typedMeanwhile;
        SendOutcome::Kind outcome;
        QString draftAfter;
    };
    const QString sentence = QStringLiteral("Busy right now.");
    const Case cases[] = {
        {"accepted, unchanged", false, std::nullopt, SendOutcome::Kind::accepted, QString()},
        {"accepted, typed more", false, QStringLiteral("Hello and more"), SendOutcome::Kind::accepted,
         QStringLiteral("Hello and more")},
        {"failed", true, std::nullopt, SendOutcome::Kind::failed, QStringLiteral("Hello")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.connectLive();
        LiveWindowState window(h.live.get());
        window.setDraft(tg, QStringLiteral("Hello"));
        Gate gate;
        h.transport->roomGate = gate;
        if (c.fails)
            h.transport->roomReplies.push_back(
                std::make_exception_ptr(TarselTransportError::server(409, sentence)));
        QSignalSpy drafts(&window, &LiveWindowState::draftChanged);
        auto sending = window.send(tg);
        // On its way: still in the composer, and a second press sends nothing.
        EXPECT_EQ(window.draft(tg), QStringLiteral("Hello"));
        EXPECT_TRUE(window.isSending(tg));
        EXPECT_FALSE(window.canSendDraft(tg));
        EXPECT_EQ(TestSupport::runTask(window.send(tg)), SendOutcome::notSent());
        if (c.typedMeanwhile)
            window.setDraft(tg, *c.typedMeanwhile);
        gate.open();
        const SendOutcome outcome = TestSupport::runTask(std::move(sending));
        EXPECT_EQ(outcome.kind, c.outcome);
        EXPECT_EQ(outcome.sentence, c.fails ? sentence : QString());
        EXPECT_EQ(window.draft(tg), c.draftAfter);
        EXPECT_FALSE(window.isSending(tg));
        EXPECT_EQ(h.transport->roomCalls.size(), 1);
        // Every notice named the thread it was about.
        for (const QList<QVariant> &args : drafts)
            EXPECT_EQ(args.at(0).toString(), tg);
        if (c.fails)
            EXPECT_EQ(h.live->pendingRoomSends().last().status, SendStatus::rejected(sentence));
    }
}

// A teammate's message takes the composer's draft, attachments and notice with it as the send starts, and
// is announced for its thread; what is written and attached next goes out on its own while the first is
// on its way, and stays in the composer while it is only being written. The other threads' composers are
// not touched.
TEST(LiveWindowState, ATeammatesMessageEmptiesTheComposerAsItsSendStarts)
{
    Harness h;
    h.connectLive();
    LiveWindowState window(h.live.get());
    window.setDraft(t1, QStringLiteral("See these"));
    window.attachPaste(t1, QStringLiteral("first"));
    window.setDraft(QStringLiteral("t2"), QStringLiteral("elsewhere"));
    Gate gate;
    h.transport->sendGate = gate;
    QSignalSpy drafts(&window, &LiveWindowState::draftChanged);
    QSignalSpy attachments(&window, &LiveWindowState::attachmentsChanged);
    auto sending = window.send(t1);
    ASSERT_EQ(h.transport->sendCalls.size(), 1);
    EXPECT_TRUE(h.transport->sendCalls[0].text.contains(QStringLiteral("first")));
    EXPECT_TRUE(window.draft(t1).isEmpty());
    EXPECT_TRUE(window.attachments(t1).isEmpty());
    EXPECT_FALSE(window.isSending(t1));
    EXPECT_EQ(window.draft(QStringLiteral("t2")), QStringLiteral("elsewhere"));
    ASSERT_EQ(drafts.count(), 1);
    EXPECT_EQ(drafts.at(0).at(0).toString(), t1);
    ASSERT_EQ(attachments.count(), 1);
    EXPECT_EQ(attachments.at(0).at(0).toString(), t1);

    window.attachPaste(t1, QStringLiteral("added meanwhile"));
    window.setDraft(t1, QStringLiteral("And this"));
    auto second = window.send(t1);
    ASSERT_EQ(h.transport->sendCalls.size(), 2);
    EXPECT_TRUE(h.transport->sendCalls[1].text.startsWith(QStringLiteral("And this")));
    EXPECT_TRUE(h.transport->sendCalls[1].text.contains(QStringLiteral("added meanwhile")));
    EXPECT_FALSE(h.transport->sendCalls[1].text.contains(QStringLiteral("first")));
    EXPECT_NE(h.transport->sendCalls[1].clientIntentId, h.transport->sendCalls[0].clientIntentId);
    window.setDraft(t1, QStringLiteral("still writing"));
    gate.open();
    EXPECT_EQ(TestSupport::runTask(std::move(sending)), SendOutcome::accepted());
    EXPECT_EQ(TestSupport::runTask(std::move(second)), SendOutcome::accepted());
    EXPECT_EQ(window.draft(t1), QStringLiteral("still writing"))
        << "an answer takes nothing from the composer";

    // Nothing to send leaves the composer as it is.
    window.setDraft(t1, QStringLiteral("  \n"));
    EXPECT_EQ(TestSupport::runTask(window.send(t1)), SendOutcome::notSent());
    EXPECT_EQ(window.draft(t1), QStringLiteral("  \n"));
    EXPECT_EQ(h.transport->sendCalls.size(), 2);
}

TEST(LiveWindowState, TwoWindowsChooseAndTypeIndependently)
{
    Harness h;
    LiveWindowState first(h.live.get());
    h.connectLive();
    LiveWindowState second(h.live.get());
    // Each starts on the first conversation: one at the roster, one as it opens on a running session.
    EXPECT_EQ(first.selectedThreadId(), t1);
    EXPECT_EQ(second.selectedThreadId(), t1);

    QSignalSpy secondSelection(&second, &LiveWindowState::selectionChanged);
    QSignalSpy secondDrafts(&second, &LiveWindowState::draftChanged);
    first.setSelectedThreadId(QStringLiteral("t2"));
    first.setDraft(t1, QStringLiteral("only here"));
    first.reveal(tg, QStringLiteral("m9"));
    first.attachPaste(t1, QStringLiteral("pasted"));
    EXPECT_EQ(second.selectedThreadId(), t1);
    EXPECT_TRUE(second.draft(t1).isEmpty());
    EXPECT_TRUE(second.attachments(t1).isEmpty());
    EXPECT_FALSE(second.revealRequest());
    EXPECT_EQ(secondSelection.count(), 0);
    EXPECT_EQ(secondDrafts.count(), 0);

    // A send from one window leaves the other's draft of the same thread alone.
    second.setDraft(t1, QStringLiteral("the other one"));
    EXPECT_EQ(TestSupport::runTask(first.send(t1)), SendOutcome::accepted());
    EXPECT_TRUE(first.draft(t1).isEmpty());
    EXPECT_TRUE(first.attachments(t1).isEmpty());
    EXPECT_EQ(second.draft(t1), QStringLiteral("the other one"));
    ASSERT_EQ(h.transport->sendCalls.size(), 1);
    EXPECT_TRUE(h.transport->sendCalls[0].text.startsWith(QStringLiteral("only here")));
}

// A prepared text joins the teammate's draft after a blank line, trimmed, and shows that teammate; a reveal
// is new each time; the window follows a removed thread and forgets everything but the reveal at the end.
TEST(LiveWindowState, PreparedDraftsRevealsAndTheSessionsEnd)
{
    Harness h;
    h.connectLive();
    LiveWindowState window(h.live.get());
    window.prepareDraft(QStringLiteral(" \n\t "), QStringLiteral("b2"));
    window.prepareDraft(QStringLiteral("text"), QStringLiteral("nobody"));
    EXPECT_FALSE(window.revealRequest()) << "blank text or an unknown teammate changes nothing";
    window.prepareDraft(QStringLiteral("  Plan Friday\nwith slides \n"), QStringLiteral("b2"));
    EXPECT_EQ(window.draft(QStringLiteral("t2")), QStringLiteral("Plan Friday\nwith slides"));
    window.setDraft(QStringLiteral("t2"), window.draft(QStringLiteral("t2")) + QStringLiteral("\n\n  "));
    window.prepareDraft(QStringLiteral("And the budget."), QStringLiteral("b2"));
    EXPECT_EQ(window.draft(QStringLiteral("t2")),
              QStringLiteral("Plan Friday\nwith slides\n\nAnd the budget."));
    EXPECT_EQ(window.selectedThreadId(), QStringLiteral("t2"));
    EXPECT_TRUE(h.transport->sendCalls.isEmpty()) << "a prepared draft waits for the user to send it";
    ASSERT_TRUE(window.revealRequest());
    const RevealRequest before = *window.revealRequest();
    QSignalSpy reveals(&window, &LiveWindowState::revealRequested);
    window.reveal(QStringLiteral("t2"));
    EXPECT_EQ(reveals.count(), 1);
    EXPECT_NE(*window.revealRequest(), before) << "the same place asked again is a new request";

    // A limit on pasted text: ten at most, and the eleventh changes nothing.
    for (int i = 0; i < 11; ++i)
        window.attachPaste(t1, QStringLiteral("p%1").arg(i));
    EXPECT_EQ(window.attachments(t1).size(), 10);
    window.attachPaste(QStringLiteral("t2"), QString());
    EXPECT_TRUE(window.attachments(QStringLiteral("t2")).isEmpty());

    h.live->disconnect();
    EXPECT_FALSE(window.selectedThreadId());
    EXPECT_TRUE(window.draft(QStringLiteral("t2")).isEmpty());
    EXPECT_TRUE(window.attachments(t1).isEmpty());
    EXPECT_TRUE(window.revealRequest()) << "the reveal request outlives the session";
}

// A request for a message lasts while its conversation is shown: a view built again for it (another
// layout) still finds the message, but once another conversation is chosen, coming back to the first opens
// it at its end. A session that ends and starts again is no choice of another conversation.
TEST(LiveWindowState, ARevealEndsWhenAnotherConversationIsChosen)
{
    Harness h;
    h.connectLive();
    LiveWindowState window(h.live.get());
    window.reveal(t1, QStringLiteral("m5"));
    window.setSelectedThreadId(t1);
    ASSERT_TRUE(window.revealRequest());
    EXPECT_EQ(window.revealRequest()->messageId, QStringLiteral("m5"));

    window.setSelectedThreadId(QStringLiteral("t2"));
    EXPECT_FALSE(window.revealRequest());
    window.setSelectedThreadId(t1);
    EXPECT_FALSE(window.revealRequest()) << "the teammate chosen again opens at its end";

    window.reveal(t1, QStringLiteral("m6"));
    h.live->disconnect();
    EXPECT_FALSE(window.selectedThreadId());
    ASSERT_TRUE(window.revealRequest());
    window.setSelectedThreadId(t1);
    ASSERT_TRUE(window.revealRequest()) << "the same conversation again, after the session came back";
    EXPECT_EQ(window.revealRequest()->messageId, QStringLiteral("m6"));
}

TEST(LiveWindows, RevealsGoToTheFrontWindowOrWaitForTheNext)
{
    Harness h;
    h.connectLive();
    LiveWindows windows;
    windows.reveal(tg, QStringLiteral("m1"));
    auto first = std::make_unique<LiveWindowState>(h.live.get());
    windows.add(first.get());
    ASSERT_TRUE(first->revealRequest()) << "the reveal waited for a window";
    EXPECT_EQ(first->revealRequest()->messageId, QStringLiteral("m1"));
    EXPECT_EQ(first->selectedThreadId(), tg);

    LiveWindowState second(h.live.get());
    windows.add(&second);
    EXPECT_EQ(windows.front(), &second);
    QSignalSpy front(&windows, &LiveWindows::frontChanged);
    windows.raise(first.get());
    EXPECT_EQ(windows.front(), first.get());
    first->setSelectedThreadId(QStringLiteral("t2"));
    second.setSelectedThreadId(t1);
    EXPECT_EQ(front.count(), 2) << "raised, then the front window's selection; the other's is not";
    EXPECT_EQ(windows.frontSelection(), QStringLiteral("t2"));
    windows.reveal(t1);
    EXPECT_EQ(first->selectedThreadId(), t1);

    first.reset();
    EXPECT_EQ(windows.front(), &second);
    windows.reveal(QStringLiteral("t2"));
    EXPECT_EQ(second.selectedThreadId(), QStringLiteral("t2"));
}

// The session's overview of the team: what the session holds, one notice per change of the fleet or a
// transcript (a card arriving makes its teammate wait), none for what the team pages do not show, and an
// empty team once the session is gone.
TEST(LiveFleetOverview, FollowsTheSessionAndShowsNoTeamWithoutIt)
{
    auto h = std::make_unique<Harness>();
    LiveFleetOverview overview(h->live.get());
    QSignalSpy changes(&overview, &FleetOverview::changed);
    h->connectLive();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return overview.fleet().bots.size() == 2; }));
    EXPECT_GE(changes.count(), 1) << "the roster's arrival";
    EXPECT_TRUE(overview.waitingCards().isEmpty());

    changes.clear();
    h->transport->streams.back()->frame({{"kind", "message"},
                                         {"threadId", "t2"},
                                         {"message", StoreFixtures::approval("c2", 5, "r2").toJson()}});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !overview.waitingCards().isEmpty(); }));
    // The session gathers its notices and tells them once the event is handled.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return changes.count() >= 1; }));
    EXPECT_EQ(overview.waitingCards().first().message.id, QStringLiteral("c2"));
    EXPECT_EQ(overview.waitingBotIds(), QSet<QString>{QStringLiteral("b2")});
    ASSERT_TRUE(overview.transcripts().contains(QStringLiteral("t2")));
    EXPECT_EQ(overview.transcripts().value(QStringLiteral("t2")).last().id, QStringLiteral("c2"));

    // A room's draft is no part of the overview.
    QCoreApplication::processEvents();
    changes.clear();
    LiveWindowState window(h->live.get());
    window.setDraft(tg, QStringLiteral("not yet"));
    TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(changes.count(), 0);

    h.reset();
    EXPECT_TRUE(overview.fleet().bots.isEmpty());
    EXPECT_TRUE(overview.transcripts().isEmpty());
    EXPECT_TRUE(overview.waitingCards().isEmpty());
}
