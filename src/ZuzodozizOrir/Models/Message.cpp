/*
 * Turns one transcript message into a Message and back. Reading treats keys by how much depends on
 * them: a bad id or time refuses the message, while a bad role, kind, parent or sender is replaced
 * or dropped and leaves a mark in `seedContextInvalid`. The same mark goes out with toJson and is
 * honoured on the next read, so a repair stays visible through any number of round trips.
 */
#include "ZuzodozizOrir/Models/Message.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"
#include "ZuzodozizOrir/Models/EpochTime.h"

namespace ZuzodozizOrir {

QDateTime Message::date() const
{
    return EpochTime::fromMilliseconds(at);
}

Message::Role Message::roleFromJson(const nlohmann::json &value)
{
    // The comparison is exact, so "User" gives bot. No mark records the fallback here, unlike in
    // fromJson.
    return Json::readString(value) == u"user" ? Role::user : Role::bot;
}

Message::Kind Message::kindFromJson(const nlohmann::json &value)
{
    return fromString<Kind>(Json::readString(value)).value_or(Kind::unknown);
}

Message Message::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    Message message;
    message.id = Json::required<QString>(value, "id");
    message.at = Json::required<double>(value, "at");

    const auto roleText = Json::lenient<QString>(value, "role");
    // An empty optional never equals "user", so a missing role needs no test of its own to become
    // bot.
    message.role = roleText == u"user" ? Role::user : Role::bot;
    const auto kindText = Json::lenient<QString>(value, "kind");
    // Kept optional until the mark is computed, because after value_or an unrecognised text can't
    // be told from a kind that was sent as unknown.
    const std::optional<Kind> kind = kindText ? fromString<Kind>(*kindText) : std::nullopt;
    message.kind = kind.value_or(Kind::unknown);

    message.text = Json::optional<QString>(value, "text");
    message.card = Json::optional<OptionCard>(value, "card");
    message.tool = Json::optional<ToolActivity>(value, "tool");

    // These two keep the reading's status beside the value; the value alone would look the same
    // for an absent key and a malformed one.
    const auto parentId = Json::attempt<QString>(value, "parentId");
    const auto from = Json::attempt<Sender>(value, "from");
    message.parentId = parentId.value;
    message.from = from.value;

    message.reactions = Json::optional<QList<Reaction>>(value, "reactions");
    message.comm = Json::optional<CommChip>(value, "comm");
    message.hasImage = Json::optional<bool>(value, "hasImage");
    message.png = Json::optional<QString>(value, "png");
    message.mime = Json::optional<QString>(value, "mime");

    // Tests the text, not the enum: "assistant" and "bot" both end as Role::bot, but only
    // "assistant" is a repair.
    const bool roleRepaired = !roleText || (*roleText != u"bot" && *roleText != u"user");
    // An incoming mark must survive. A role "assistant" is written back as "bot" with the mark
    // set, and the next read finds nothing to repair, so only the stored mark still tells of it.
    message.seedContextInvalid = Json::lenient<bool>(value, "seedContextInvalid").value_or(false) ||
                                 roleRepaired || !kind || parentId.isMalformed() || from.isMalformed();
    return message;
}

nlohmann::json Message::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "id", id);
    Json::put(object, "role", role);
    Json::put(object, "kind", kind);
    Json::put(object, "at", at);
    Json::putIfPresent(object, "text", text);
    Json::putIfPresent(object, "card", card);
    Json::putIfPresent(object, "tool", tool);
    Json::putIfPresent(object, "parentId", parentId);
    Json::putIfPresent(object, "from", from);
    Json::putIfPresent(object, "reactions", reactions);
    Json::putIfPresent(object, "comm", comm);
    Json::putIfPresent(object, "hasImage", hasImage);
    Json::putIfPresent(object, "png", png);
    Json::putIfPresent(object, "mime", mime);
    Json::put(object, "seedContextInvalid", seedContextInvalid);
    return object;
}

} // namespace ZuzodozizOrir
