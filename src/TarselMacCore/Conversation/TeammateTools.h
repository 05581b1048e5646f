#pragma once

#include "ZuzodozizOrir/Models/Bot.h"

#include <QList>
#include <QSet>
#include <QString>

namespace TarselMacCore {

// The tools a teammate's conversation header offers, each opening a sheet over the conversation.
enum class TeammateTool { memory, changes, activity, call, settings };

struct TeammateToolButton {
    TeammateTool tool;
    QString title;
    QString symbol;
    QString help;
    QString identifier;
    // In the workbench layout the button shows its symbol only; otherwise title and symbol.
    bool iconOnlyInWorkbench;

    bool operator==(const TeammateToolButton &) const = default;
};

namespace TeammateTools {

// The header's buttons for a teammate, in order: none without a signed-in account; Memory, Changes (only
// while the teammate's current task has a worktree), Activity, Call and Settings.
QList<TeammateToolButton> buttons(const ZuzodozizOrir::Bot &bot, bool signedIn, bool hasWorktree);
// The same, keeping only the tools whose sheet the host can open.
QList<TeammateToolButton> buttons(const ZuzodozizOrir::Bot &bot, bool signedIn, bool hasWorktree,
                                  const QSet<TeammateTool> &openable);

} // namespace TeammateTools

} // namespace TarselMacCore
