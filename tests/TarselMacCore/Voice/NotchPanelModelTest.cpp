// The pill's model over a fake board and timers: when it shows, what a failed poll keeps, the switch, and
// where rows open.
#include "TarselMacCore/Voice/NotchPanelModel.h"

#include "TarselMacCore/Voice/VoiceFakes.h"

#include "Platform/Preferences.h"
#include "support/TaskRunner.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace VoiceFakes;
using TestSupport::runTask;

namespace {

// Puts the model over a board, preferences and timers that the test controls. `model` is declared
// last because its constructor is given `defaults` and `timers.factory()`, which have to exist by
// then.
class NotchPanelModelTest : public ::testing::Test {
protected:
    NotchPanelModelTest()
        : model(NotchPanelModel::Services{
              [this]() -> std::shared_ptr<const BoardTransport> { return signedIn ? board : nullptr; },
              defaults, timers.factory()})
    {
    }

    std::shared_ptr<FakeBoard> board = std::make_shared<FakeBoard>();
    std::shared_ptr<Platform::Preferences> defaults = std::make_shared<Platform::Preferences>();
    FakeTimers timers;
    bool signedIn = true;
    NotchPanelModel model;
};

const NotchBoardTask running{u"t1"_qs, u"b1"_qs, u"Fix login"_qs, u"in_progress"_qs, 10};

} // namespace

TEST_F(NotchPanelModelTest, signedOutNothingIsAskedAndThePillShowsOnceSomethingRuns)
{
    signedIn = false;
    board->tasks = {running};
    model.start();
    EXPECT_FALSE(model.isVisible());
    EXPECT_EQ(board->requests, 0);
    // Being signed out does not stop the polling: the timer is set all the same, so that a later
    // sign-in is noticed without another start().
    ASSERT_EQ(timers.made.size(), 1);
    EXPECT_EQ(timers.made[0]->seconds, NotchPanelModel::pollInterval);

    model.start(); // once only
    EXPECT_EQ(board->requests, 0);

    signedIn = true;
    // The first poll that finds a transport shows the pill, with no other call to the model.
    timers.made[0]->fire();
    EXPECT_TRUE(model.isVisible());
    EXPECT_EQ(model.summary().headline(), u"1 running"_qs);
    EXPECT_TRUE(timers.made[0]->isActive()) << "the next poll waits 20 s after this one";
}

TEST_F(NotchPanelModelTest, aQuietBoardHidesAndAFailedPollKeepsTheLastGoodSummary)
{
    board->tasks = {running};
    runTask(model.refresh());
    ASSERT_TRUE(model.isVisible());
    model.setExpanded(true);

    // A failure says nothing about the board, so the summary, the pill and the unfolded list all
    // stay. A poll that succeeds and finds no running task, as below, hides the pill and folds the
    // list.
    board->listFails = true;
    runTask(model.refresh());
    EXPECT_TRUE(model.isVisible());
    EXPECT_TRUE(model.isExpanded());
    EXPECT_EQ(model.summary().running, 1);

    board->listFails = false;
    board->tasks = {{u"t2"_qs, u"b1"_qs, u"Done"_qs, u"done"_qs, 11}};
    runTask(model.refresh());
    EXPECT_FALSE(model.isVisible());
    EXPECT_FALSE(model.isExpanded()) << "the pill comes back folded";
    EXPECT_TRUE(model.summary().isQuiet());
}

TEST_F(NotchPanelModelTest, switchedOffItHidesSendsNothingAndKeepsItsSummary)
{
    board->tasks = {running};
    runTask(model.refresh());
    ASSERT_TRUE(model.isVisible());

    // The switch takes effect at the next refresh(), which then hides the pill without a request.
    defaults->setBool(QString::fromLatin1(NotchPanelModel::enabledKey), false);
    const int before = board->requests;
    runTask(model.refresh());
    EXPECT_FALSE(model.isVisible());
    EXPECT_EQ(board->requests, before);
    EXPECT_EQ(model.summary().running, 1);

    // Back on, a failing first poll shows the kept summary.
    defaults->setBool(QString::fromLatin1(NotchPanelModel::enabledKey), true);
    // The poll fails, so the 1 running task shown can come from nowhere but the summary kept while
    // switched off.
    board->listFails = true;
    runTask(model.refresh());
    EXPECT_TRUE(model.isVisible());
}

TEST_F(NotchPanelModelTest, rowsOpenTheirTaskInTheHostedBotAndFoldTheList)
{
    QStringList opened;
    model.openRoute = [&](const QString &route) { opened << route; };
    model.setExpanded(true);
    model.open(u"t_42"_qs);
    EXPECT_FALSE(model.isExpanded());
    // Without a task the route is the bot's own page; with one, the id is added after "/task/".
    model.open(std::nullopt);
    EXPECT_EQ(opened, (QStringList{u"/app/bot/task/t_42"_qs, u"/app/bot"_qs}));
}
