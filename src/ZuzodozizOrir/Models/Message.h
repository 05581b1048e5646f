#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"
#include "ZuzodozizOrir/Models/MessageParts.h"
#include "ZuzodozizOrir/Models/OptionCard.h"
#include "ZuzodozizOrir/Text/CanonicalEquality.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace ZuzodozizOrir {

// One entry of a conversation thread's transcript. `id` is its identity wherever messages are listed.
//
// Reading: "id" and "at" are required. An unreadable "role" reads as bot, an unreadable "kind" as
// unknown, a malformed "parentId" or "from" is dropped; each of these repairs sets `seedContextInvalid`
// (which is also written back), so the welcome-card contract never trusts a repaired message. Any other
// malformed field refuses the whole message.
struct Message {
    enum class Role { bot, user };
    enum class Kind { text, options, activity, screen, unknown };

    QString id;
    Role role = Role::bot;
    Kind kind = Kind::unknown;
    double at = 0; // milliseconds since 1970
    std::optional<QString> text;
    std::optional<OptionCard> card;   // carried by kind "options"
    std::optional<ToolActivity> tool; // carried by kind "activity"
    std::optional<QString> parentId;  // parent in the thread's tree of branches
    std::optional<Sender> from;
    std::optional<QList<Reaction>> reactions;
    std::optional<CommChip> comm;
    std::optional<bool> hasImage;
    std::optional<QString> png; // image payload, stored and written back unchanged
    std::optional<QString> mime;
    bool seedContextInvalid = false;

    ZUZODOZIZORIR_CANONICAL_FIELDS(id, role, kind, at, text, card, tool, parentId, from, reactions, comm,
                                   hasImage, png, mime, seedContextInvalid)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(Message)

    QDateTime date() const;

    // A bare role or kind (as search hits carry them): a non-text value refuses; any text other than
    // "user" is bot; any unrecognised kind text is unknown.
    static Role roleFromJson(const nlohmann::json &value);
    static Kind kindFromJson(const nlohmann::json &value);

    static Message fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

template <> struct EnumText<Message::Role> {
    static constexpr std::string_view typeName = "Message.Role";
    static constexpr std::array names{std::pair{Message::Role::bot, std::string_view("bot")},
                                      std::pair{Message::Role::user, std::string_view("user")}};
};

template <> struct EnumText<Message::Kind> {
    static constexpr std::string_view typeName = "Message.Kind";
    static constexpr std::array names{std::pair{Message::Kind::text, std::string_view("text")},
                                      std::pair{Message::Kind::options, std::string_view("options")},
                                      std::pair{Message::Kind::activity, std::string_view("activity")},
                                      std::pair{Message::Kind::screen, std::string_view("screen")},
                                      std::pair{Message::Kind::unknown, std::string_view("unknown")}};
};

} // namespace ZuzodozizOrir
