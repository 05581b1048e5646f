// The buttons of a teammate's conversation header: which, in what order, with what words, and which of
// them give up their titles in the workbench.
#include "TarselMacCore/Conversation/TeammateTools.h"

#include "ZuzodozizOrir/Store/StoreFixtures.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;

namespace {

// Reduces the buttons to their titles, keeping the order, so that one list comparison checks both
// which buttons appear and where.
QStringList titles(const QList<TeammateToolButton> &buttons)
{
    QStringList result;
    for (const auto &button : buttons)
        result.append(button.title);
    return result;
}

} // namespace

TEST(TeammateTools, WhichButtonsShowAndInWhatOrder)
{
    const auto bot = StoreFixtures::bot("b", "tb", {{"name", "Scout"}});
    // A set has no order, so the order of the buttons has to come from buttons() itself and not
    // from what the host passes in.
    const QSet<TeammateTool> all{TeammateTool::memory, TeammateTool::changes, TeammateTool::activity,
                                 TeammateTool::call, TeammateTool::settings};
    // Three conditions combine: without an account nothing shows, Changes also needs a worktree,
    // and every button must be in the openable set. In the last row memory, changes and activity
    // drop out because the host cannot open them.
    const struct {
        const char *what;
        bool signedIn;
        bool worktree;
        QSet<TeammateTool> openable;
        QStringList titles;
    } cases[] = {
        {"without a worktree", true, false, all, {"Memory", "Activity", "Call", "Settings"}},
        {"with a worktree", true, true, all, {"Memory", "Changes", "Activity", "Call", "Settings"}},
        {"without an account", false, true, all, {}},
        {"only the sheets the host can open",
         true,
         true,
         {TeammateTool::call, TeammateTool::settings},
         {"Call", "Settings"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(titles(TeammateTools::buttons(bot, c.signedIn, c.worktree, c.openable)), c.titles)
            << c.what;
}

TEST(TeammateTools, WordsSymbolsAndTheWorkbenchForm)
{
    const auto bot = StoreFixtures::bot("b", "tb", {{"name", "Scout"}});
    // The teammate's name goes into the help texts, except the one for Changes, which speaks of
    // the task. The last flag is false for Call alone.
    const QList<TeammateToolButton> expected{
        {TeammateTool::memory, "Memory", "brain", "See and edit what Scout remembers", "native-bot-memory",
         true},
        {TeammateTool::changes, "Changes", "arrow.triangle.branch",
         "What this task changed and committed in its own worktree", "native-bot-worktree", true},
        {TeammateTool::activity, "Activity", "list.bullet.rectangle",
         "Why Scout did what it did, and every permission it asked for", "native-bot-activity", true},
        {TeammateTool::call, "Call", "phone", "Talk with Scout by voice", "native-bot-call", false},
        {TeammateTool::settings, "Settings", "slider.horizontal.3", "Name, model and notifications for Scout",
         "native-bot-settings", true},
    };
    // Compares whole buttons, so symbols and identifiers are pinned along with the words.
    EXPECT_EQ(TeammateTools::buttons(bot, true, true), expected);
}
