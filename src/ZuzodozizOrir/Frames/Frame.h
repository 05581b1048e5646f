#pragma once

#include "ZuzodozizOrir/Accounts/AccountChangePing.h"
#include "ZuzodozizOrir/Cards/CardV0.h"
#include "ZuzodozizOrir/Frames/NotificationFrame.h"
#include "ZuzodozizOrir/Frames/RuntimeEvent.h"
#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Models/Message.h"
#include "ZuzodozizOrir/Models/Room.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <variant>

namespace ZuzodozizOrir {

// One change pushed by the server on the event stream. On the wire a frame is one flat JSON object that
// names its kind in "kind"; the other keys depend on the kind. Frames are only ever read.
//
// A kind this build does not know is never an error: it becomes `Unknown`. A known kind whose keys are
// missing or malformed fails the whole frame, except the lenient kinds "card.v0", "card.v0.removed" and
// "account.change", which fall back to `Unknown` instead.
struct Frame {
    struct Hello { // "hello"
        QString cursor;
        bool resumed = false;
    };
    struct Message { // "message"
        QString threadId;
        ZuzodozizOrir::Message message;
    };
    struct MessagePatch { // "message.patch"
        QString threadId;
        ZuzodozizOrir::Message message;
    };
    struct Thread { // "thread"
        QString threadId;
        std::optional<QString> activeLeafId;
    };
    struct Bot { // "bot"
        ZuzodozizOrir::Bot bot;
    };
    struct BotDeleted { // "bot.deleted"
        QString botId;
    };
    struct Room { // "group"
        ZuzodozizOrir::Room room;
    };
    struct RoomDeleted { // "group.deleted"
        QString groupId;
    };
    struct Notify { // "notify"
        NotificationFrame notification;
    };
    struct Screen { // "screen"
        QString botId;
        QString png; // standard base64 of the image
        QString mime;
    };
    struct Computer { // "computer"
        QString botId;
        QString state; // the server's value, carried unchanged
    };
    struct Runtime { // "runtime"
        RuntimeEvent event;
    };
    struct CardV0 { // "card.v0"
        QString threadId;
        ZuzodozizOrir::CardV0 card;
    };
    struct CardV0Removed { // "card.v0.removed"
        QString threadId;
        QString cardId;
    };
    struct AccountChange { // "account.change"
        AccountChangePing ping;
    };
    struct Unknown { // any other kind, or a lenient kind that could not be read
        QString kind;
    };
    struct Config { // "config"
    };

    using Payload =
        std::variant<Hello, Message, MessagePatch, Thread, Bot, BotDeleted, Room, RoomDeleted, Notify, Screen,
                     Computer, Runtime, CardV0, CardV0Removed, AccountChange, Unknown, Config>;

    Payload payload;

    // The payload as `T`, or null when the frame is of another case.
    template <typename T> const T *as() const { return std::get_if<T>(&payload); }

    // The conversation the frame concerns: the payload's thread for message, message patch, thread and
    // card frames, the notification's for notify, the event's for runtime; absent otherwise.
    std::optional<QString> threadId() const;

    // Reads the frame (without "seq") from one JSON object; throws DecodingError.
    static Frame fromJson(const nlohmann::json &json);
};

} // namespace ZuzodozizOrir
