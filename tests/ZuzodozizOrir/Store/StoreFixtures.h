/*
 * Supplies JSON objects and parsed records to tests, mostly in pairs: one builder fills in a full
 * set of default fields, and its partner passes that object to the type's fromJson. Callers change
 * a default through an extra object, merged with json::update after the defaults are set, so the
 * caller's value wins. That merge works on top-level keys: a nested object in extra replaces the
 * default one whole. Extra has to be a JSON object, since update throws on other types. The
 * builders share no state, so they can be called in any order.
 */
#pragma once

// Small builders for companion-state tests: records are made from literal JSON through their own readers,
// so a test states the wire form it relies on.

#include "ZuzodozizOrir/Cards/CardV0.h"
#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Models/Message.h"
#include "ZuzodozizOrir/Models/Room.h"
#include "ZuzodozizOrir/SeedCard/SeedCardContract.h"

#include <nlohmann/json.hpp>

#include <QStringList>

namespace StoreFixtures {

using nlohmann::json;
using namespace ZuzodozizOrir;

// The id doubles as the name, so botJson("b1", "t1") is a bot named "b1" unless a caller overrides
// the name.
inline json botJson(const char *id, const char *threadId)
{
    // A brace list becomes a JSON object only when each element is a pair that starts with a
    // string; anything else becomes an array.
    return {{"id", id},
            {"threadId", threadId},
            {"name", id},
            {"title", "Teammate"},
            {"description", ""},
            {"notifications", false},
            {"color", "blue"},
            {"unread", false},
            {"modelSelection", {{"instanceId", "i"}, {"model", "m"}}},
            {"createdAt", 1}};
}

inline Bot bot(const char *id, const char *threadId, json extra = json::object())
{
    json value = botJson(id, threadId);
    // A key can be replaced or added here but not removed. Overriding modelSelection with just a
    // model would drop instanceId, because nested objects are not merged.
    value.update(extra);
    return Bot::fromJson(value);
}

inline json roomJson(const char *id, const char *threadId)
{
    // memberIds needs json::array(), as an empty brace list would not produce an array.
    return {{"id", id},
            {"threadId", threadId},
            {"name", id},
            {"memberIds", json::array()},
            {"defaultResponder", {{"kind", "chief"}}},
            {"bulletin", ""},
            {"unread", false},
            {"createdAt", 1}};
}

inline Room room(const char *id, const char *threadId, json extra = json::object())
{
    json value = roomJson(id, threadId);
    // A new defaultResponder has to bring its own kind, because it replaces the default object as
    // a whole.
    value.update(extra);
    return Room::fromJson(value);
}

// There is no text by default: text, card or parentId arrive only through extra, which can also
// override the four named fields.
inline json messageJson(const char *id, const char *role, const char *kind, double at,
                        json extra = json::object())
{
    json value = {{"id", id}, {"role", role}, {"kind", kind}, {"at", at}};
    value.update(extra);
    return value;
}

inline Message message(const char *id, const char *role, const char *kind, double at,
                       json extra = json::object())
{
    return Message::fromJson(messageJson(id, role, kind, at, std::move(extra)));
}

// A pending approval request message.
inline Message approval(const char *id, double at, const char *requestId, json extra = json::object())
{
    // The options stay an array because their elements are plain strings, not pairs.
    json value = {{"card",
                   {{"title", "Run it?"},
                    {"subtitle", ""},
                    {"options", {"Allow", "Deny"}},
                    {"requestId", requestId},
                    {"tool", "shell"}}}};
    // Extra applies to the message, not to the card, so a "card" key in it discards the whole
    // default card, requestId included.
    value.update(extra);
    return message(id, "bot", "options", at, value);
}

inline json seedCardJson()
{
    // Wording and options come from SeedCardContract, so the fixture follows the contract when it
    // changes. Each QString goes through toStdString because the JSON library has no conversion
    // for it.
    json options = json::array();
    for (const QString &option : SeedCardContract::options())
        options.push_back(option.toStdString());
    return {{"title", SeedCardContract::title().toStdString()},
            {"subtitle", SeedCardContract::subtitle().toStdString()},
            {"options", options},
            {"purpose", "onboarding-v1"}};
}

// The status is passed on as raw text, so a test can also try values outside the known set.
inline json receiptJson(const char *messageId, qint64 attempt, const char *status)
{
    return {{"messageId", messageId}, {"attempt", attempt}, {"status", status}};
}

// The welcome card "card" (after parent), optionally carrying an answer and its receipt.
inline json seedMessageJson(const char *id, const char *parentId, json cardExtra = json::object())
{
    json card = seedCardJson();
    // Unlike in approval, the extra fields land inside the card; the surrounding message can't be
    // overridden here.
    card.update(cardExtra);
    return messageJson(id, "bot", "options", 2000, {{"parentId", parentId}, {"card", card}});
}

inline Message seedMessage(const char *id, const char *parentId, json cardExtra = json::object())
{
    return Message::fromJson(seedMessageJson(id, parentId, std::move(cardExtra)));
}

// Builds the fields common to the cards first, then those of the given kind, then the overrides. A
// kind not listed below gets the common fields alone.
inline json cardJson(const char *kind, const char *cardId, const char *threadId, const char *updatedAt,
                     json extra = json::object())
{
    json value = {{"schemaVersion", "0.1"}, {"kind", kind},         {"cardId", cardId},
                  {"botId", "b1"},          {"threadId", threadId}, {"createdAt", "2024-08-07T09:00:00Z"},
                  {"updatedAt", updatedAt}};
    // Copied into a std::string because == on two char pointers would compare addresses, not text.
    const std::string k = kind;
    if (k == "running-task")
        value.update(json{{"taskId", "k1"}, {"state", "running"}});
    else if (k == "finished-task")
        value.update(json{{"taskId", "k1"}, {"result", "done"}});
    else if (k == "approval-request")
        value.update(json{{"requestId", "r1"},
                          {"tool", "shell"},
                          {"purpose", "run"},
                          {"choices",
                           {{{"id", "a"}, {"label", "Allow"}, {"decision", "allow"}},
                            {{"id", "d"}, {"label", "Deny"}, {"decision", "deny"}}}}});
    else if (k == "question")
        value.update(
            json{{"requestId", "q1"}, {"prompt", "Pick"}, {"options", {{{"id", "o1"}, {"label", "One"}}}}});
    value.update(extra);
    return value;
}

inline CardV0 card(const char *kind, const char *cardId, const char *threadId, const char *updatedAt,
                   json extra = json::object())
{
    return CardV0::fromJson(cardJson(kind, cardId, threadId, updatedAt, std::move(extra)));
}

// Already wrapped in an "answered" key, so it can be passed straight as the extra of card().
// Choice "a" with decision "allow" matches the first choice of the default approval-request card.
inline json answeredBy(const char *deviceKind)
{
    return {{"answered",
             {{"decision", "allow"},
              {"choiceId", "a"},
              {"answeredAt", "2024-08-07T09:00:00Z"},
              {"deviceKind", deviceKind}}}};
}

// Keeps order and duplicates, so comparing the result also checks how the list is sorted.
inline QStringList ids(const QList<Message> &list)
{
    QStringList result;
    for (const Message &m : list)
        result.append(m.id);
    return result;
}

} // namespace StoreFixtures
