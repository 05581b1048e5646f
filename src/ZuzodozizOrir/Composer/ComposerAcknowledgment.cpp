/*
 * Checks the computer's reply to one send before the caller may treat the message as delivered.
 * readReply turns the bytes into a Reply and fails on missing or wrongly typed fields; decode then
 * compares the Reply with the thread and text that were sent. A result is returned only after
 * every check has passed.
 */
#include "ZuzodozizOrir/Composer/ComposerAcknowledgment.h"

#include "ZuzodozizOrir/CompanionLink/APIError.h"
#include "ZuzodozizOrir/Composer/ComposerTarget.h"
#include "ZuzodozizOrir/Composer/ComposerText.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace ZuzodozizOrir {

namespace {

struct Echo {
    QString id;
    QString role;
    QString kind;
    QString text;

    static Echo fromJson(const nlohmann::json &value)
    {
        Json::expectObject(value);
        return {Json::required<QString>(value, "id"), Json::required<QString>(value, "role"),
                Json::required<QString>(value, "kind"), Json::required<QString>(value, "text")};
    }
};

struct Reply {
    bool ok = false;
    QString threadId;
    std::optional<Echo> message;
    bool queued = false;
    std::optional<QString> messageId;
};

// A key that is present must hold its type: null is a decoding failure, not an absent value.
template <typename T> std::optional<T> presentOnly(const nlohmann::json &object, std::string_view key)
{
    if (!Json::contains(object, key))
        return std::nullopt;
    return Json::required<T>(object, key);
}

// Checks shape only, not meaning. An absent "queued" reads as false, and "message" and "messageId"
// stay empty when their keys are absent.
Reply readReply(QByteArrayView bytes)
{
    const nlohmann::json value = Json::parseOrThrow(bytes);
    Json::expectObject(value);
    Reply reply;
    reply.ok = Json::required<bool>(value, "ok");
    reply.threadId = Json::required<QString>(value, "threadId");
    if (Json::contains(value, "message"))
        reply.message = Json::requiredWith(value, "message", &Echo::fromJson);
    reply.queued = presentOnly<bool>(value, "queued").value_or(false);
    reply.messageId = presentOnly<QString>(value, "messageId");
    return reply;
}

APIError notVerified()
{
    return APIError::transport(QStringLiteral("The send acknowledgment could not be verified."));
}

APIError notMatched()
{
    return APIError::transport(QStringLiteral("The send acknowledgment did not match this message."));
}

} // namespace

ComposerAcknowledgment ComposerAcknowledgment::decode(QByteArrayView bytes, const QString &expectedThreadId,
                                                      const QString &rawText)
{
    const Reply reply = readReply(bytes);
    if (!reply.ok || reply.threadId != expectedThreadId)
        throw notVerified();
    // An id that is present must be valid, queued or not. Without an id the reply passes only if
    // it is not queued.
    if (reply.messageId ? !ComposerTarget::validId(*reply.messageId) : reply.queued)
        throw notVerified(); // a queued message must be named
    if (reply.message) {
        const Echo &echo = *reply.message;
        // The echo is compared with the normalized draft, so spaces around the typed text do not
        // cause a mismatch. If the reply also names a messageId, both ids must agree.
        const bool own = ComposerTarget::validId(echo.id) && echo.role == u"user" && echo.kind == u"text" &&
                         UnicodeText::exactlyEqual(echo.text, ComposerText::normalized(rawText)) &&
                         (!reply.messageId || *reply.messageId == echo.id);
        if (!own)
            throw notMatched();
    }
    // The echo's id comes first, and it equals messageId when both are there. With neither, the
    // send is still accepted and the id stays empty.
    return {reply.threadId, reply.message ? std::optional<QString>(reply.message->id) : reply.messageId,
            reply.queued};
}

} // namespace ZuzodozizOrir
