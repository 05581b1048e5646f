// When the welcome shows, over a window's session as the welcome sees it (its state, account and fleet)
// reported by a window's host: once for an account that is not welcomed, kept while the stream reconnects
// or the same account connects again, dropped on failure or for another account, replaced by "Show
// Welcome", never in the demo.
#include "TarselMac/Onboarding/OnboardingViewFakes.h"

#include "Platform/Preferences.h"
#include "TarselMac/Onboarding/OnboardingCommands.h"
#include "TarselMac/Onboarding/OnboardingHost.h"
#include "TarselMac/Onboarding/OnboardingPresenter.h"
#include "TarselMac/Onboarding/OnboardingView.h"
#include "TarselMacCore/Onboarding/OnboardingModel.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

using namespace TarselMac;
using namespace TarselMacCore;
using OnboardingViewFakes::account;
using OnboardingViewFakes::teammate;

// A window's session, the presenter over in-memory preferences and the window's host reporting it.
struct Harness {
    OnboardingViewFakes::Session session;
    std::shared_ptr<Platform::Preferences> defaults = std::make_shared<Platform::Preferences>();
    OnboardingAccountStore store{defaults};
    // The welcome's outside operations are never reached by these cases: none of them is bound.
    std::unique_ptr<OnboardingPresenter> presenter = std::make_unique<OnboardingPresenter>(store);
    QWidget window;
    bool demo = false;
    OnboardingHost *host = nullptr;

    explicit Harness(bool demoMode = false)
        : demo(demoMode)
    {
        OnboardingHost::Options options;
        options.demoMode = [this] { return demo; };
        host = new OnboardingHost(presenter.get(), session.links(), std::move(options), &window);
    }

    OnboardingModel *model() const { return presenter->model(); }
};

TEST(OnboardingPresenter, showsOnceForAnAccountNotYetWelcomedAndNeverForAWelcomedOne)
{
    Harness h;
    EXPECT_EQ(h.model(), nullptr);
    EXPECT_FALSE(h.presenter->liveAccount());

    h.session.connectLive(account(), ZuzodozizOrir::Fleet{{teammate()}, {}});
    OnboardingModel *shown = h.model();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->account(), account());
    EXPECT_EQ(shown->stage(), OnboardingModel::Stage::dim);
    EXPECT_TRUE(shown->autoAdvances());
    EXPECT_TRUE(shown->flow().hasAgents()) << "a visible teammate counts";
    EXPECT_EQ(h.presenter->liveAccount(), account());
    ASSERT_NE(h.host->view(), nullptr) << "the host shows the welcome of its session's account";
    EXPECT_EQ(h.host->view()->model(), shown);
    EXPECT_EQ(h.session.welcomesMade, QList<ZerezuvAccount>{account()})
        << "the welcome reaches the server through the session that reported it";

    // The view records the account as welcomed and finishes: the presenter lets it go.
    h.host->view()->finish();
    EXPECT_EQ(h.model(), nullptr);
    EXPECT_TRUE(h.store.isCompleted(account()));

    // Signing out and in again: a welcomed account sees nothing.
    h.session.signOut();
    EXPECT_FALSE(h.presenter->liveAccount());
    h.session.connectLive(account(), ZuzodozizOrir::Fleet{{teammate(true)}, {}});
    EXPECT_EQ(h.model(), nullptr);

    // "Show Welcome" shows it anyway, from its first stage; a hidden teammate is no teammate.
    h.presenter->showWelcome();
    ASSERT_NE(h.model(), nullptr);
    EXPECT_EQ(h.model()->stage(), OnboardingModel::Stage::dim);
    EXPECT_EQ(h.model()->flow().phase(), OnboardingFlow::Phase::intro());
    EXPECT_FALSE(h.model()->flow().hasAgents());
}

TEST(OnboardingPresenter, keptWhileReconnectingOrConnectingAgainForTheSameAccountAndDroppedOtherwise)
{
    Harness h;
    h.session.connectLive(account());
    QPointer<OnboardingModel> first = h.model();
    ASSERT_TRUE(first);
    first->start();
    ASSERT_EQ(first->flow().currentStep(), OnboardingStep::name);

    // The stream drops: degraded is still live, and the conversation keeps its place.
    h.session.setState(ConnectionState::degraded(QStringLiteral("reconnecting in 2s")));
    EXPECT_EQ(h.model(), first.data());
    EXPECT_TRUE(h.presenter->liveAccount());

    // Connecting again to the same account: not live, but the welcome stays with its progress.
    h.session.connect(account());
    EXPECT_FALSE(h.presenter->liveAccount()) << "connecting is not live";
    EXPECT_EQ(h.model(), first.data());
    EXPECT_EQ(first->flow().currentStep(), OnboardingStep::name);
    h.session.goLive();
    EXPECT_EQ(h.model(), first.data()) << "the same account live again keeps its welcome";

    // The session fails: the welcome goes; once live again it starts over.
    h.session.connect(account());
    h.session.setState(ConnectionState::failed(QStringLiteral("The server had a problem.")));
    EXPECT_EQ(h.model(), nullptr);
    h.session.connectLive(account());
    ASSERT_NE(h.model(), nullptr);
    EXPECT_EQ(h.model()->flow().phase(), OnboardingFlow::Phase::intro()) << "a new conversation";

    // Connecting for another account drops it, and a new session cookie is another account: the old
    // welcome goes and a new one comes for the same, still unwelcomed, user.
    QPointer<OnboardingModel> before = h.model();
    h.session.connect(account(QStringLiteral("cookie"), QStringLiteral("user-2")));
    EXPECT_EQ(h.model(), nullptr);
    h.session.connectLive(account());
    before = h.model();
    ASSERT_TRUE(before);
    h.session.connectLive(account(QStringLiteral("new-cookie")));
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

    h.session.connect(account());
    EXPECT_FALSE(command->isEnabled()) << "connecting";
    h.session.signOut();
    h.session.connectLive(account());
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
    h.session.connect(account());
    h.session.setState(ConnectionState::failed(QStringLiteral("The server had a problem.")));
    EXPECT_FALSE(command->isEnabled());
    command->trigger();
    EXPECT_EQ(h.model(), nullptr);

    // Once the window's session is gone, "Show Welcome" has no one to welcome.
    h.session.connectLive(account());
    ASSERT_TRUE(command->isEnabled());
    h.model()->onFinish();
    ASSERT_EQ(h.model(), nullptr);
    h.session.end();
    command->trigger();
    EXPECT_EQ(h.model(), nullptr);
}

TEST(OnboardingPresenter, theDemoNeverReportsNorShowsAWelcome)
{
    Harness h(true);
    h.session.connectLive(account());
    EXPECT_FALSE(h.presenter->liveAccount());
    EXPECT_EQ(h.model(), nullptr);

    // Even when the presenter holds a welcome (another window reported it), the demo shows none.
    const std::unique_ptr<OnboardingLinks> otherWindow = h.session.links();
    h.presenter->sessionChanged(otherWindow.get());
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
    h.session.connectLive(account());
    OnboardingModel *shown = h.model();
    ASSERT_NE(shown, nullptr);
    shown->start();
    EXPECT_TRUE(shown->flow().steps().contains(OnboardingStep::firstAgent));

    // A hidden teammate is none; a visible one removes the step.
    h.session.fleet.upsertBot(teammate(true));
    h.session.announce(OnboardingLinks::FleetChanged);
    EXPECT_TRUE(shown->flow().steps().contains(OnboardingStep::firstAgent));
    h.session.fleet.upsertBot(teammate());
    h.session.announce(OnboardingLinks::FleetChanged);
    EXPECT_FALSE(shown->flow().steps().contains(OnboardingStep::firstAgent));
}

} // namespace
