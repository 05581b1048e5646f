#pragma once

// Small fleets and messages for the deliverables and needs-you tests.
#include "ZuzodozizOrir/Models/Fleet.h"

#include <nlohmann/json.hpp>

namespace DeliverableFixtures {

inline ZuzodozizOrir::Message message(const char *id, const char *text, double at, const char *role = "bot",
                                      const char *kind = "text",
                                      nlohmann::json extra = nlohmann::json::object())
{
    nlohmann::json value = {{"id", id}, {"role", role}, {"kind", kind}, {"at", at}};
    if (text)
        value["text"] = text;
    value.update(extra);
    return ZuzodozizOrir::Message::fromJson(value);
}

inline nlohmann::json botJson(const char *id, const char *name,
                              nlohmann::json extra = nlohmann::json::object())
{
    nlohmann::json value = {{"id", id},          {"threadId", std::string("t-") + id},
                            {"name", name},      {"title", ""},
                            {"description", ""}, {"notifications", false},
                            {"color", "blue"},   {"unread", false},
                            {"createdAt", 1},    {"modelSelection", {{"instanceId", "i"}, {"model", "gpt"}}}};
    value.update(extra);
    return value;
}

inline nlohmann::json roomJson(const char *id, const char *name)
{
    return {{"id", id},        {"threadId", std::string("t-") + id},
            {"name", name},    {"memberIds", nlohmann::json::array()},
            {"bulletin", ""},  {"defaultResponder", {{"kind", "chief"}}},
            {"unread", false}, {"createdAt", 1}};
}

inline ZuzodozizOrir::Fleet fleet(nlohmann::json bots, nlohmann::json rooms = nlohmann::json::array())
{
    // A braced list of one teammate, fleet({botJson(...)}), is that teammate's object to clang and an array
    // of it to g++: either way it is a list of one.
    if (bots.is_object())
        bots = nlohmann::json::array({bots});
    if (rooms.is_object())
        rooms = nlohmann::json::array({rooms});
    return ZuzodozizOrir::Fleet::fromJson({{"bots", std::move(bots)}, {"groups", std::move(rooms)}});
}

} // namespace DeliverableFixtures
