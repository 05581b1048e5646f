/*
 * Turns a JSON object from the event stream into a typed Frame and tells which conversation a
 * frame concerns. fromJson reads the kind first and compares it with the known names in turn; the
 * branch that matches reads its own keys and wraps them in a payload. Strict branches let reader
 * errors travel to the caller, while the lenient ones go through helpers whose empty result
 * becomes Unknown.
 */
#include "ZuzodozizOrir/Frames/Frame.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace ZuzodozizOrir {

namespace {

// "card.v0": the card is read strictly, and must belong to the thread the frame names.
std::optional<Frame::CardV0> readCard(const nlohmann::json &json)
{
    try {
        Frame::CardV0 frame{Json::required<QString>(json, "threadId"),
                            Json::requiredWith(json, "card", &CardV0::fromJson)};
        // The frame and the card each carry a thread id. A card of thread "b" in a frame that
        // names "a" is refused here, since threadId() would otherwise report a conversation the
        // card does not belong to.
        if (!UnicodeText::canonicallyEqual(frame.card.threadId(), frame.threadId))
            return std::nullopt;
        return frame;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// "card.v0.removed": both ids must be non-empty texts.
std::optional<Frame::CardV0Removed> readCardRemoval(const nlohmann::json &json)
{
    // There is no try block here, so a missing or unusable id has to arrive as an empty optional;
    // it is tested before it is dereferenced.
    const std::optional<QString> threadId = Json::lenient<QString>(json, "threadId");
    if (!threadId || threadId->isEmpty())
        return std::nullopt;
    const std::optional<QString> cardId = Json::lenient<QString>(json, "cardId");
    if (!cardId || cardId->isEmpty())
        return std::nullopt;
    return Frame::CardV0Removed{*threadId, *cardId};
}

std::optional<Frame::AccountChange> readAccountChange(const nlohmann::json &json)
{
    try {
        return Frame::AccountChange{Json::required<AccountChangePing>(json, "ping")};
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

std::optional<QString> Frame::threadId() const
{
    // The lambda is compiled once for each payload type, and if constexpr drops the branches whose
    // members that type lacks. A new payload type that carries a thread must be added to a branch,
    // or it compiles and ends in the last one with no thread.
    return std::visit(
        [](const auto &value) -> std::optional<QString> {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Message> || std::is_same_v<T, MessagePatch> ||
                          std::is_same_v<T, Thread> || std::is_same_v<T, CardV0> ||
                          std::is_same_v<T, CardV0Removed>)
                return value.threadId;
            else if constexpr (std::is_same_v<T, Notify>)
                return value.notification.threadId;
            else if constexpr (std::is_same_v<T, Runtime>)
                return value.event.threadId;
            else
                return std::nullopt;
        },
        payload);
}

Frame Frame::fromJson(const nlohmann::json &json)
{
    Json::expectObject(json);
    const QString kind = Json::required<QString>(json, "kind");
    // Each payload case is a type of its own, so the variant picks the case from the argument's
    // type; Message and MessagePatch hold the same fields and still stay apart.
    auto frame = [](auto payload) { return Frame{Payload(std::move(payload))}; };

    if (kind == u"hello")
        return frame(Hello{Json::required<QString>(json, "cursor"),
                           Json::optional<bool>(json, "resumed").value_or(false)});
    if (kind == u"message" || kind == u"message.patch") {
        QString threadId = Json::required<QString>(json, "threadId");
        // Inside Frame, plain Message means the payload struct, so the record it carries needs its
        // namespace spelled out.
        ZuzodozizOrir::Message message = Json::required<ZuzodozizOrir::Message>(json, "message");
        if (kind == u"message")
            return frame(Message{std::move(threadId), std::move(message)});
        return frame(MessagePatch{std::move(threadId), std::move(message)});
    }
    if (kind == u"thread") {
        QString threadId = Json::required<QString>(json, "threadId");
        return frame(Thread{std::move(threadId), Json::optional<QString>(json, "activeLeafId")});
    }
    if (kind == u"bot")
        return frame(Bot{Json::required<ZuzodozizOrir::Bot>(json, "bot")});
    if (kind == u"bot.deleted")
        return frame(BotDeleted{Json::required<QString>(json, "botId")});
    if (kind == u"group")
        return frame(Room{Json::required<ZuzodozizOrir::Room>(json, "group")});
    if (kind == u"group.deleted")
        return frame(RoomDeleted{Json::required<QString>(json, "groupId")});
    if (kind == u"notify")
        return frame(Notify{Json::required<NotificationFrame>(json, "notification")});
    if (kind == u"screen") {
        QString botId = Json::required<QString>(json, "botId");
        QString png = Json::required<QString>(json, "png");
        QString mime = Json::optional<QString>(json, "mime").value_or(QStringLiteral("image/png"));
        return frame(Screen{std::move(botId), std::move(png), std::move(mime)});
    }
    if (kind == u"computer") {
        QString botId = Json::required<QString>(json, "botId");
        return frame(
            Computer{std::move(botId), Json::optional<QString>(json, "state").value_or(QStringLiteral(""))});
    }
    if (kind == u"config")
        return frame(Config{});
    if (kind == u"runtime")
        return frame(Runtime{Json::required<RuntimeEvent>(json, "event")});
    if (kind == u"card.v0") {
        if (auto card = readCard(json))
            return frame(std::move(*card));
        // Keeping the kind tells an unreadable card from a kind with no branch here: both are
        // Unknown, but this one says "card.v0".
        return frame(Unknown{kind});
    }
    if (kind == u"card.v0.removed") {
        if (auto removal = readCardRemoval(json))
            return frame(std::move(*removal));
        return frame(Unknown{kind});
    }
    if (kind == u"account.change") {
        if (auto change = readAccountChange(json))
            return frame(std::move(*change));
        return frame(Unknown{kind});
    }
    return frame(Unknown{kind});
}

} // namespace ZuzodozizOrir
