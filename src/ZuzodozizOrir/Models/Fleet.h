#pragma once

#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Models/Room.h"

#include <QList>

#include <nlohmann/json_fwd.hpp>

namespace ZuzodozizOrir {

// The account's roster: teammates ("bots") and rooms ("groups").
//
// Lenient by design, because the fleet load is on the main road: a teammate or room that cannot be read
// is left out without trace and the rest loads, in the server's order (no de-duplication, no sorting, no
// check of links between the lists). The fleet itself fails only when it is not an object or when "bots"
// or "groups" is neither an array nor null. Decoded only; a fleet built in code keeps what it is given.
struct Fleet {
    QList<Bot> bots;
    QList<Room> groups;

    bool operator==(const Fleet &) const = default;
    static Fleet fromJson(const nlohmann::json &value);
};

} // namespace ZuzodozizOrir
