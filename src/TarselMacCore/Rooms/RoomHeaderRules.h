#pragma once

#include "ZuzodozizOrir/Models/Fleet.h"
#include "ZuzodozizOrir/Models/Room.h"

#include <QString>

namespace TarselMacCore {

namespace RoomHeaderRules {

// The room header's second line: the members' names ("Pilot, Scout"), "5 agents" for more than three, or
// "Room" when no member is known, then " · " and the first line of the goal when there is one.
QString summary(const ZuzodozizOrir::Room &room, const ZuzodozizOrir::Fleet &fleet);

// Whether the sidebar shows its rooms section: with rooms, or with two teammates that could make one.
bool showsRoomsSection(const ZuzodozizOrir::Fleet &fleet);
// "New room" needs two teammates that are not hidden.
bool canCreateRoom(const ZuzodozizOrir::Fleet &fleet);

} // namespace RoomHeaderRules

} // namespace TarselMacCore
