/*
 * Decides what a room's header line says and when rooms are offered in the list. The member rules
 * come from RoomDraft, so the section and the creation form agree on who can join.
 */
#include "TarselMacCore/Rooms/RoomHeaderRules.h"

#include "TarselMacCore/Rooms/RoomDraft.h"

#include <QRegularExpression>

namespace TarselMacCore {

namespace RoomHeaderRules {

QString summary(const ZuzodozizOrir::Room &room, const ZuzodozizOrir::Fleet &fleet)
{
    QStringList names;
    for (const QString &id : room.memberIds) {
        const auto found = std::find_if(fleet.bots.cbegin(), fleet.bots.cend(),
                                        [&](const ZuzodozizOrir::Bot &bot) { return bot.id == id; });
        // Members missing from the fleet are skipped, so the number below counts just those found:
        // three are named, four become "4 agents".
        if (found != fleet.bots.cend())
            names.append(found->name);
    }
    QString line = names.isEmpty()    ? QStringLiteral("Room")
                   : names.size() > 3 ? QString::number(names.size()) + QStringLiteral(" agents")
                                      : names.join(QStringLiteral(", "));
    // The goal's first line: every line break of Unicode counts, and empty lines are skipped.
    static const QRegularExpression breaks(
        QStringLiteral("[\\x{000A}-\\x{000D}\\x{0085}\\x{2028}\\x{2029}]"));
    // A throwaway draft applies the same trimming as the editor.
    const RoomDraft goal{QString(), room.bulletin, {}};
    const QStringList lines = goal.trimmedGoal().split(breaks, Qt::SkipEmptyParts);
    if (!lines.isEmpty() && !lines.first().isEmpty())
        line += QStringLiteral(" · ") + lines.first();
    return line;
}

bool canCreateRoom(const ZuzodozizOrir::Fleet &fleet)
{
    return RoomDraft::candidates(fleet).size() >= RoomDraft::minimumMembersToCreate;
}

bool showsRoomsSection(const ZuzodozizOrir::Fleet &fleet)
{
    // Existing rooms keep the section even when fewer than two teammates are left to choose from.
    return !fleet.groups.isEmpty() || canCreateRoom(fleet);
}

} // namespace RoomHeaderRules

} // namespace TarselMacCore
