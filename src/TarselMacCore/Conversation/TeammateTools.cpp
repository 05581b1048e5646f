/*
 * Builds the list of header buttons in display order, which is simply the order of the append
 * calls. The longer overload takes the full list from the shorter one and drops the tools the host
 * cannot open, so titles, symbols and identifiers are defined in one place.
 */
#include "TarselMacCore/Conversation/TeammateTools.h"

namespace TarselMacCore {

namespace TeammateTools {

QList<TeammateToolButton> buttons(const ZuzodozizOrir::Bot &bot, bool signedIn, bool hasWorktree)
{
    if (!signedIn)
        return {};
    const QString &name = bot.name;
    QList<TeammateToolButton> result;
    result.append({TeammateTool::memory, QStringLiteral("Memory"), QStringLiteral("brain"),
                   QStringLiteral("See and edit what ") + name + QStringLiteral(" remembers"),
                   QStringLiteral("native-bot-memory"), true});
    // Without a worktree the remaining buttons close up: Memory, Activity, Call, Settings.
    if (hasWorktree)
        result.append({TeammateTool::changes, QStringLiteral("Changes"),
                       QStringLiteral("arrow.triangle.branch"),
                       QStringLiteral("What this task changed and committed in its own worktree"),
                       QStringLiteral("native-bot-worktree"), true});
    result.append({TeammateTool::activity, QStringLiteral("Activity"),
                   QStringLiteral("list.bullet.rectangle"),
                   QStringLiteral("Why ") + name +
                       QStringLiteral(" did what it did, and every permission it asked for"),
                   QStringLiteral("native-bot-activity"), true});
    // Call is the one entry that passes false last, so it keeps its title in the workbench layout.
    result.append({TeammateTool::call, QStringLiteral("Call"), QStringLiteral("phone"),
                   QStringLiteral("Talk with ") + name + QStringLiteral(" by voice"),
                   QStringLiteral("native-bot-call"), false});
    result.append({TeammateTool::settings, QStringLiteral("Settings"), QStringLiteral("slider.horizontal.3"),
                   QStringLiteral("Name, model and notifications for ") + name,
                   QStringLiteral("native-bot-settings"), true});
    return result;
}

QList<TeammateToolButton> buttons(const ZuzodozizOrir::Bot &bot, bool signedIn, bool hasWorktree,
                                  const QSet<TeammateTool> &openable)
{
    QList<TeammateToolButton> result = buttons(bot, signedIn, hasWorktree);
    // Removal keeps the order of what stays: with memory and call openable the result is Memory,
    // Call. An empty set leaves no buttons.
    result.removeIf([&](const TeammateToolButton &button) { return !openable.contains(button.tool); });
    return result;
}

} // namespace TeammateTools

} // namespace TarselMacCore
