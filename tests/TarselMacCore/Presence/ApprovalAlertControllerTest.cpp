#include "TarselMacCore/Presence/ApprovalAlertController.h"
#include "TarselMacCore/Shell/LiveWindowState.h"

#include "TarselMacCore/Approvals/ApprovalAlertSink.h"
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Roster/InMemoryRosterConsentStorage.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using namespace TarselMacCore;
using namespace LiveSessionFakes;
using nlohmann::json;
using ZuzodozizOrir::Fleet;

// Records every call of the controller, in order, as one line each.
struct RecordingSink : ApprovalAlertSink {
    QStringList calls;
    void post(const ApprovalAlert &alert) override
    {
        calls << u"post %1 %2 | %3 | %4"_qs.arg(alert.id, alert.threadId, alert.title, alert.body);
    }
    void withdraw(const QList<QString> &ids) override
    {
        calls << u"withdraw "_qs + QStringList(ids).join(u',');
    }
    void setBadge(const std::optional<QString> &badge) override
    {
        calls << u"badge "_qs + badge.value_or(u"-"_qs);
    }
    QStringList take() { return std::exchange(calls, {}); }
};

ZerezuvAccount account(const char *user)
{
    return ZerezuvAccount{u"http://127.0.0.1:3000"_qs, u"session"_qs, u"secret"_qs, QString::fromUtf8(user)};
}

Fleet fleetWaiting()
{
    auto ada = StoreFixtures::bot("b1", "t1");
    ada.name = u"Ada"_qs;
    ada.notifications = true;
    ada.messages = QList<ZuzodozizOrir::Message>{StoreFixtures::approval("c1", 10, "r1")};
    auto bo = StoreFixtures::bot("b2", "t2");
    bo.name = u"Bo"_qs;
    bo.notifications = true;
    bo.messages = QList<ZuzodozizOrir::Message>{StoreFixtures::message("m1", "bot", "text", 10)};
    return Fleet{{ada, bo}, {}};
}

struct Harness {
    std::vector<std::shared_ptr<FakeSessionTransport>> transports;
    std::unique_ptr<LiveSessionModel> session;
    // The front main window: what it shows is never announced while the application is active.
    std::unique_ptr<LiveWindowState> window;
    RecordingSink sink;
    bool active = false;
    int activations = 0;
    std::unique_ptr<ApprovalAlertController> controller;

    Harness()
    {
        LiveSessionModel::Collaborators collaborators;
        collaborators.makeTransport = [this](const ZerezuvAccount &) -> SessionContracts {
            auto transport = std::make_shared<FakeSessionTransport>();
            transport->rosterReplies.push_back(fleetWaiting());
            transports.push_back(transport);
            return transport->contracts();
        };
        collaborators.sleep = [](std::chrono::milliseconds, CancellationToken) -> QCoro::Task<> {
            co_return;
        };
        collaborators.rosterConsentStorage = std::make_shared<InMemoryRosterConsentStorage>();
        session = std::make_unique<LiveSessionModel>(std::move(collaborators));
        controller =
            std::make_unique<ApprovalAlertController>(session.get(), &sink, [this] { return active; });
        controller->activateApplication = [this] { ++activations; };
        window = std::make_unique<LiveWindowState>(session.get());
        controller->frontSelection = [this] { return window->selectedThreadId(); };
        controller->revealThread = [this](const QString &threadId) { window->reveal(threadId); };
    }

    void connect(const char *user)
    {
        const size_t before = transports.size();
        session->connect(account(user));
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return transports.size() > before && !transports.back()->streams.empty(); }));
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    void frame(const json &value)
    {
        transports.back()->streams.back()->frame(value);
        settle();
    }
};

TEST(ApprovalAlertController, plansFollowTheSessionAndAccountChangesWithdrawEverything)
{
    Harness h;
    h.controller->start();
    h.controller->start(); // a second start adds no second observation
    h.settle();
    EXPECT_EQ(h.sink.take(), QStringList{u"badge -"_qs}); // signed out: only the badge is cleared

    h.connect("u1");
    EXPECT_EQ(h.sink.take(),
              (QStringList{u"post c1 t1 | Ada needs your approval | Run it?"_qs, u"badge 1"_qs}));

    // A second card arrives on Bo's thread; each change is planned once.
    h.frame({{"kind", "message"},
             {"threadId", "t2"},
             {"message", StoreFixtures::messageJson("c2", "bot", "options", 11,
                                                    {{"card",
                                                      {{"title", "  Deploy\n"},
                                                       {"subtitle", ""},
                                                       {"options", {"Allow"}},
                                                       {"requestId", "r2"}}}})}});
    EXPECT_EQ(h.sink.take(),
              (QStringList{u"post c2 t2 | Bo needs your approval | Deploy"_qs, u"badge 2"_qs}));

    // Another account: the first account's notifications are withdrawn before its own cards are planned.
    h.connect("u2");
    const QStringList switched = h.sink.take();
    ASSERT_GE(switched.size(), 2);
    EXPECT_EQ(switched[0], u"withdraw c1,c2"_qs);
    EXPECT_TRUE(switched.contains(u"post c1 t1 | Ada needs your approval | Run it?"_qs))
        << switched.join(u'\n').toStdString();
    EXPECT_EQ(switched.last(), u"badge 1"_qs);

    // Signing out withdraws what was delivered and clears the badge.
    h.session->disconnect();
    h.settle();
    // (The session may announce its emptying over more than one turn; each later pass only clears again.)
    const QStringList signedOut = h.sink.take();
    EXPECT_EQ(signedOut.mid(0, 2), (QStringList{u"withdraw c1"_qs, u"badge -"_qs}));
    for (const QString &call : signedOut.mid(2))
        EXPECT_EQ(call, u"badge -"_qs);
}

TEST(ApprovalAlertController, activationChangesReplanOnALaterTurn)
{
    Harness h;
    h.active = true;
    h.connect("u1");
    h.window->setSelectedThreadId(u"t1"_qs);
    h.controller->start();
    h.settle();
    // Active on Ada's thread: counted, not posted.
    EXPECT_EQ(h.sink.take(), QStringList{u"badge 1"_qs});

    h.active = false;
    h.controller->noteActivationChange();
    EXPECT_TRUE(h.sink.calls.isEmpty()); // not yet: the plan waits for the event loop
    h.settle();
    // Re-planned, and the card that was seen while the user looked at it stays unposted.
    EXPECT_EQ(h.sink.take(), QStringList{u"badge 1"_qs});
}

TEST(ApprovalAlertController, openingANotificationRevealsItsThreadAndActivates)
{
    Harness h;
    h.connect("u1");
    h.controller->openThread(u"t2"_qs);
    EXPECT_EQ(h.window->selectedThreadId(), u"t2"_qs);
    ASSERT_TRUE(h.window->revealRequest());
    EXPECT_EQ(h.window->revealRequest()->threadId, u"t2"_qs);
    EXPECT_FALSE(h.window->revealRequest()->messageId);
    EXPECT_EQ(h.activations, 1);
}

} // namespace
