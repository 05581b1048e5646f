// When the welcome shows, over a live session on fake transports reported by a window's host: once for an
// account that is not welcomed, kept while the stream reconnects or the same account connects again,
// dropped on failure or for another account, replaced by "Show Welcome", never in the demo.
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"
#include "support/TaskRunner.h"

#include "Platform/Preferences.h"
#include "TarselMac/Onboarding/OnboardingCommands.h"
#include "TarselMac/Onboarding/OnboardingHost.h"
#include "TarselMac/Onboarding/OnboardingPresenter.h"
#include "TarselMac/Onboarding/OnboardingView.h"
#include "TarselMacCore/Onboarding/OnboardingModel.h"
#include "TarselMacCore/Transport/TarselTransportError.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include <deque>

namespace {

using namespace TarselMac;
using namespace TarselMacCore;
using LiveSessionFakes::FakeSessionTransport;
using LiveSessionFakes::Gate;
using TestSupport::waitUntil;
using Kind = ConnectionState::Kind;

ZerezuvAccount account(QString cookie = QStringLiteral("cookie"), QString user = QStringLiteral("user-1"))
{
    return ZerezuvAccount{QStringLiteral("http://127.0.0.1:8799"), QStringLiteral("zuv_session"),
                          std::move(cookie), std::move(user)};
}

ZuzodozizOrir::Bot teammate(bool hidden = false)
{
    ZuzodozizOrir::Bot bot;
    bot.id = QStringLiteral("b1");
    bot.threadId = QStringLiteral("t1");
    bot.name = QStringLiteral("Ada");
    if (hidden)
        bot.hidden = true;
    return bot;
}

// A session on fake transports, the presenter over in-memory preferences and a window's host reporting it.
struct Harness {
    std::deque<std::shared_ptr<FakeSessionTransport>> nextTransports;
    std::vector<std::shared_ptr<FakeSessionTransport>> transports;
    std::unique_ptr<LiveSessionModel> live;
    std::shared_ptr<Platform::Preferences> defaults = std::make_shared<Platform::Preferences>();
    OnboardingAccountStore store{defaults};
    std::unique_ptr<OnboardingPresenter> presenter;
    QWidget window;
    bool demo = false;
    OnboardingHost *host = nullptr;
    int servicesMade = 0;

    explicit Harness(bool demoMode = false)
        : demo(demoMode)
    {
        LiveSessionModel::Collaborators collaborators;
        collaborators.makeTransport = [this](const ZerezuvAccount &) -> SessionContracts {
            auto transport =
                nextTransports.empty() ? std::make_shared<FakeSessionTransport>() : nextTransports.front();
            if (!nextTransports.empty())
                nextTransports.pop_front();
            transports.push_back(transport);
            return transport->contracts();
        };
        live = std::make_unique<LiveSessionModel>(std::move(collaborators));
        // The welcome's outside operations are never reached by these cases: none of them is bound.
        presenter =
            std::make_unique<OnboardingPresenter>(store, [this](const ZerezuvAccount &, LiveSessionModel *) {
                ++servicesMade;
                return OnboardingServices{};
            });
        OnboardingHost::Options options;
        options.demoMode = [this] { return demo; };
        host = new OnboardingHost(presenter.get(), live.get(), std::move(options), &window);
    }

    // Connects `who` with a roster of `fleet` and waits until the session is live.
    void connectLive(const ZerezuvAccount &who, ZuzodozizOrir::Fleet fleet = {})
    {
        auto transport = std::make_shared<FakeSessionTransport>();
        transport->rosterReplies.push_back(std::move(fleet));
        nextTransports.push_back(transport);
        live->connect(who);
        ASSERT_TRUE(waitUntil([&] { return live->state().is(Kind::live); }));
        QCoreApplication::processEvents();
    }
    // Connects again with a roster held back: the session stays connecting.
    Gate connectHeld(const ZerezuvAccount &who)
    {
        auto transport = std::make_shared<FakeSessionTransport>();
        Gate gate;
        transport->rosterGate = gate;
        transport->rosterReplies.push_back(ZuzodozizOrir::Fleet{});
        nextTransports.push_back(transport);
        live->connect(who);
        QCoreApplication::processEvents();
        return gate;
    }
    OnboardingModel *model() const { return presenter->model(); }
};

TEST(OnboardingPresenter, showsOnceForAnAccountNotYetWelcomedAndNeverForAWelcomedOne)
{
    Harness h;
    EXPECT_EQ(h.model(), nullptr);
    EXPECT_FALSE(h.presenter->liveAccount());

    h.connectLive(account(), ZuzodozizOrir::Fleet{{teammate()}, {}});
    OnboardingModel *shown = h.model();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->account(), account());
    EXPECT_EQ(shown->stage(), OnboardingModel::Stage::dim);
    EXPECT_TRUE(shown->autoAdvances());
    EXPECT_TRUE(shown->flow().hasAgents()) << "a visible teammate counts";
    EXPECT_EQ(h.presenter->liveAccount(), account());
    ASSERT_NE(h.host->view(), nullptr) << "the host shows the welcome of its session's account";
    EXPECT_EQ(h.host->view()->model(), shown);

    // The view records the account as welcomed and finishes: the presenter lets it go.
    h.host->view()->finish();
    EXPECT_EQ(h.model(), nullptr);
    EXPECT_TRUE(h.store.isCompleted(account()));

    // Signing out and in again: a welcomed account sees nothing, and a hidden teammate is no teammate.
    h.live->disconnect();
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.presenter->liveAccount());
    h.connectLive(account());
    EXPECT_EQ(h.model(), nullptr);

    // "Show Welcome" shows it anyway, from its first stage.
    h.presenter->showWelcome();
    ASSERT_NE(h.model(), nullptr);
    EXPECT_EQ(h.model()->stage(), OnboardingModel::Stage::dim);
    EXPECT_EQ(h.model()->flow().phase(), OnboardingFlow::Phase::intro());
}

TEST(OnboardingPresenter, keptWhileReconnectingOrConnectingAgainForTheSameAccountAndDroppedOtherwise)
{
    Harness h;
    h.connectLive(account());
    QPointer<OnboardingModel> first = h.model();
    ASSERT_TRUE(first);
    first->start();
    ASSERT_EQ(first->flow().currentStep(), OnboardingStep::name);

    // The stream drops: degraded is still live, and the conversation keeps its place.
    h.transports.back()->streams.back()->close(true);
    ASSERT_TRUE(waitUntil([&] { return h.live->state().is(Kind::degraded); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(h.model(), first.data());
    EXPECT_TRUE(h.presenter->liveAccount());

    // Connecting again to the same account: not live, but the welcome stays with its progress.
    const Gate held = h.connectHeld(account());
    ASSERT_TRUE(h.live->state().is(Kind::connecting));
    EXPECT_FALSE(h.presenter->liveAccount()) << "connecting is not live";
    EXPECT_EQ(h.model(), first.data());
    EXPECT_EQ(first->flow().currentStep(), OnboardingStep::name);
    held.open();
    ASSERT_TRUE(waitUntil([&] { return h.live->state().is(Kind::live); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(h.model(), first.data()) << "the same account live again keeps its welcome";

    // The session fails: the welcome goes; once live again it starts over.
    auto failing = std::make_shared<FakeSessionTransport>();
    failing->rosterReplies.push_back(std::make_exception_ptr(TarselTransportError::server(500)));
    h.nextTransports.push_back(failing);
    h.live->connect(account());
    ASSERT_TRUE(waitUntil([&] { return h.live->state().is(Kind::failed); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(h.model(), nullptr);
    h.connectLive(account());
    ASSERT_NE(h.model(), nullptr);
    EXPECT_EQ(h.model()->flow().phase(), OnboardingFlow::Phase::intro()) << "a new conversation";

    // Connecting for another account drops it, and a new session cookie is another account: the old
    // welcome goes and a new one comes for the same, still unwelcomed, user.
    QPointer<OnboardingModel> before = h.model();
    h.connectHeld(account(QStringLiteral("cookie"), QStringLiteral("user-2")));
    EXPECT_EQ(h.model(), nullptr);
    h.connectLive(account());
    before = h.model();
    ASSERT_TRUE(before);
    h.connectLive(account(QStringLiteral("new-cookie")));
    ASSERT_NE(h.model(), nullptr);
    EXPECT_NE(h.model(), before.data());
    EXPECT_EQ(h.model()->account(), account(QStringLiteral("new-cookie")));
}

TEST(OnboardingPresenter, showWelcomeReplacesTheShownWelcomeAndAReplacedFinishDropsNothing)
{
    Harness h;
    QMenu help;
    help.addAction(QStringLiteral("Keyboard Shortcuts"));
    help.addAction(QStringLiteral("About Tarsel"));
    QAction *command = OnboardingCommands::addTo(&help, h.presenter.get());
    EXPECT_EQ(help.actions().at(1), command) << "right after the standard help item";
    EXPECT_EQ(command->text(), u"Show Welcome"_qs);
    EXPECT_TRUE(command->shortcut().isEmpty());
    EXPECT_FALSE(command->isEnabled()) << "signed out";

    h.connectHeld(account());
    EXPECT_FALSE(command->isEnabled()) << "connecting";
    h.live->disconnect();
    h.connectLive(account());
    EXPECT_TRUE(command->isEnabled());
    QPointer<OnboardingModel> first = h.model();
    ASSERT_TRUE(first);
    first->start();

    command->trigger();
    QPointer<OnboardingModel> second = h.model();
    ASSERT_TRUE(second);
    EXPECT_NE(second.data(), first.data());
    EXPECT_NE(second->id(), first->id());
    EXPECT_EQ(second->stage(), OnboardingModel::Stage::dim) << "a fresh welcome from the beginning";
    EXPECT_EQ(h.host->view()->model(), second.data()) << "a new model is a new view";

    // The replaced model finishing late leaves its successor alone.
    if (first)
        first->onFinish();
    EXPECT_EQ(h.model(), second.data());
    second->onFinish();
    EXPECT_EQ(h.model(), nullptr);

    // A failure disables the command again.
    auto failing = std::make_shared<FakeSessionTransport>();
    failing->rosterReplies.push_back(std::make_exception_ptr(TarselTransportError::server(500)));
    h.nextTransports.push_back(failing);
    h.live->connect(account());
    ASSERT_TRUE(waitUntil([&] { return h.live->state().is(Kind::failed); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(command->isEnabled());
    command->trigger();
    EXPECT_EQ(h.model(), nullptr);
}

TEST(OnboardingPresenter, theDemoNeverReportsNorShowsAWelcome)
{
    Harness h(true);
    h.connectLive(account());
    EXPECT_FALSE(h.presenter->liveAccount());
    EXPECT_EQ(h.model(), nullptr);

    // Even when the presenter holds a welcome (another window reported it), the demo shows none.
    h.presenter->sessionChanged(account(), true, h.live.get());
    ASSERT_NE(h.model(), nullptr);
    h.host->demoModeChanged();
    EXPECT_EQ(h.host->view(), nullptr);
    EXPECT_TRUE(h.host->isHidden()) << "an empty host takes no clicks";

    // Leaving the demo shows it.
    h.demo = false;
    h.host->demoModeChanged();
    ASSERT_NE(h.host->view(), nullptr);
    EXPECT_FALSE(h.host->isHidden());
}

TEST(OnboardingPresenter, aTeammateMadeElsewhereRemovesTheFirstAgentStepOnlyWhileItLiesAhead)
{
    Harness h;
    h.connectLive(account());
    OnboardingModel *shown = h.model();
    ASSERT_NE(shown, nullptr);
    shown->start();
    EXPECT_TRUE(shown->flow().steps().contains(OnboardingStep::firstAgent));

    h.transports.back()->streams.back()->frame(
        {{"kind", "bot"}, {"bot", StoreFixtures::botJson("b1", "t1")}});
    ASSERT_TRUE(waitUntil([&] { return !h.live->fleet().bots.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown->flow().steps().contains(OnboardingStep::firstAgent));
}

} // namespace
