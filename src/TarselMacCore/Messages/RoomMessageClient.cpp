// Room messages: local checks, the server check, the send and its verified acknowledgment.
#include "TarselMacCore/Messages/RoomMessageClient.h"

#include "Platform/PlatformWords.h"
#include "TarselMacCore/Messages/RoomMessageSendError.h"
#include "TarselMacCore/Transport/ApiPath.h"
#include "TarselMacCore/Transport/HttpExchange.h"
#include "ZuzodozizOrir/Async/OperationErrors.h"
#include "ZuzodozizOrir/Async/TransferError.h"
#include "ZuzodozizOrir/Composer/ComposerSendError.h"
#include "ZuzodozizOrir/Composer/ComposerText.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore {

using ZuzodozizOrir::ComposerAcknowledgment;
using ZuzodozizOrir::ComposerSendError;
using ZuzodozizOrir::ComposerTarget;
using ZuzodozizOrir::ComposerText::normalized;
using namespace ZuzodozizOrir::Json;

namespace {

// Compared with the serialised JSON, so quotes, escapes and the thread id count towards it as well
// as the text. Exactly 1,000,000 bytes still passes.
constexpr qsizetype largestBody = 1'000'000;
const QString preflightPrefix = Platform::PlatformWords::local(
    QStringLiteral("Couldn't check whether this Mac supports room messaging. "));

// An optional key that, once present, must hold its type: null is a failure, not an absence.
template <typename T> std::optional<T> presentOrAbsent(const nlohmann::json &object, std::string_view key)
{
    if (presence(object, key) == Presence::null)
        throw ZuzodozizOrir::DecodingError::valueNotFound(u"a value").prependingKey(key);
    return optional<T>(object, key);
}

// The message as the server repeats it in the acknowledgment. All four members are required, so
// one that is missing fails the whole acknowledgment.
struct Echo {
    QString id;
    QString role;
    QString kind;
    QString text;

    static Echo fromJson(const nlohmann::json &json)
    {
        expectObject(json);
        return {required<QString>(json, "id"), required<QString>(json, "role"),
                required<QString>(json, "kind"), required<QString>(json, "text")};
    }
};

// A body that can't be parsed, lacks a member or holds the wrong type counts as "no" instead of
// raising its own error, so sendOrdinaryIn reports all of these as upgradeRequired.
bool healthShowsRoomMessaging(const QByteArray &body)
{
    try {
        const nlohmann::json json = parseOrThrow(body);
        expectObject(json);
        const QString app = required<QString>(json, "app");
        const qint64 version = required<qint64>(json, "messageSendVersion");
        return app == u"tarsel" && version == 1;
    } catch (const std::exception &) {
        return false;
    }
}

// The "error" of a body that is a JSON object of text members only, or the fixed sentence.
QString rejectionText(int status, const QByteArray &body)
{
    const std::optional<nlohmann::json> json = parse(body);
    if (json && json->is_object() && json->contains("error")) {
        // One member that is not text rejects the whole object: {"error":"Room closed"} shows
        // "Room closed", but {"error":"Room closed","code":7} gives the fixed sentence with the
        // status.
        bool allText = true;
        for (const auto &member : json->items())
            allText = allText && member.value().is_string();
        if (allText)
            return QString::fromStdString(json->at("error").get<std::string>());
    }
    return QStringLiteral("Tarsel rejected this message (%1). Your draft is still here.").arg(status);
}

} // namespace

QCoro::Task<ComposerAcknowledgment>
RoomMessageClient::sendOrdinary(QString text, ComposerTarget to, ZuzodozizOrir::CancellationToken token) const
{
    // The static coroutine gets its own copy of m_core and owns its arguments, so a suspended send
    // does not depend on this client still existing.
    return sendOrdinaryIn(m_core, std::move(text), std::move(to), std::move(token));
}

QCoro::Task<ComposerAcknowledgment> RoomMessageClient::sendOrdinaryIn(TransportCore self, QString text,
                                                                      ComposerTarget to,
                                                                      ZuzodozizOrir::CancellationToken token)
{
    // Normalising serves only to detect a message with no content here; the text itself stays as
    // the caller gave it.
    if (to.kind != ComposerTarget::Kind::room || !to.isValid() || normalized(text).isEmpty())
        throw RoomMessageSendError::invalidTarget();
    token.throwIfCancelled();

    const QString path = ApiPath(u"/api/groups").id(to.ownerId).then(u"messages").text();
    // The raw text is posted. decodeRoomAcknowledgment later normalises the same text before
    // comparing it with the echo, so the two must be kept in step.
    const nlohmann::json body = {{"text", text.toStdString()},
                                 {"expectedThreadId", to.threadId.toStdString()}};
    // The request is built before the server check so that a message over the limit fails without
    // any network traffic.
    TransportRequest sendRequest = self.request("POST", path, {}, body);
    if (sendRequest.body->size() > largestBody)
        throw ComposerSendError(ComposerSendError::Kind::tooLarge);

    TransportRequest healthRequest = self.request("GET", QStringLiteral("/api/health"));
    // A stored health answer could describe a server that has since been replaced, so a fresh one
    // is asked for.
    healthRequest.request.setRawHeader("Cache-Control", "no-cache, no-store");

    HttpExchange::Response health;
    try {
        auto checking = HttpExchange::loadWhole(self.session(), std::move(healthRequest), token);
        health = co_await std::move(checking);
    } catch (const ZuzodozizOrir::TransferError &error) {
        // A cancelled check may surface as a transfer error. Testing the token first reports it as
        // a cancellation, not as a failed preflight.
        token.throwIfCancelled();
        throw RoomMessageSendError::preflight(preflightPrefix + error.message());
    }
    token.throwIfCancelled();

    if (health.status >= 300 && health.status <= 399)
        throw TarselTransportError::redirectRefused();
    if (health.status < 200 || health.status > 299)
        throw TarselTransportError::server(health.status, TransportCore::serverErrorMessage(health.body));
    // Other 2xx answers, such as 204, end here as upgradeRequired, while 404 or 503 has already
    // been thrown above as a server error.
    if (health.status != 200 || !healthShowsRoomMessaging(health.body))
        throw ComposerSendError(ComposerSendError::Kind::upgradeRequired);
    token.throwIfCancelled(); // the last point at which nothing of the message has left

    HttpExchange::Response reply;
    try {
        auto posting = HttpExchange::loadWhole(self.session(), std::move(sendRequest), token);
        reply = co_await std::move(posting);
    } catch (const std::exception &) {
        // Once handed over, the message may have arrived whatever went wrong.
        throw RoomMessageSendError::deliveryUnknown();
    }
    // Only a 4xx is taken as a definite refusal, after which the draft can be sent again. A 500, a
    // redirect or even a plain 200 falls to the next test, because none of them proves whether the
    // message was accepted.
    if (reply.status >= 400 && reply.status <= 499)
        throw RoomMessageSendError::rejected(rejectionText(reply.status, reply.body));
    if (reply.status != 202)
        throw RoomMessageSendError::deliveryUnknown();
    co_return decodeRoomAcknowledgment(reply.body, to.threadId, text);
}

// Checks a 202 body step by step. Every mismatch becomes deliveryUnknown, not a rejection, because
// the server has already answered that it took the request.
ComposerAcknowledgment RoomMessageClient::decodeRoomAcknowledgment(const QByteArray &body,
                                                                   const QString &expectedThreadId,
                                                                   const QString &rawText)
{
    bool ok = false;
    QString threadId;
    std::optional<Echo> echo;
    std::optional<bool> queued;
    std::optional<QString> messageId;
    // The values are declared outside the block and filled in order; they are used only when all
    // of them were read, since a failure partway leaves by the throw.
    try {
        const nlohmann::json json = parseOrThrow(body);
        expectObject(json);
        ok = required<bool>(json, "ok");
        threadId = required<QString>(json, "threadId");
        echo = presentOrAbsent<Echo>(json, "message");
        queued = presentOrAbsent<bool>(json, "queued");
        messageId = presentOrAbsent<QString>(json, "messageId");
    } catch (const std::exception &) {
        throw RoomMessageSendError::deliveryUnknown();
    }
    const bool isQueued = queued.value_or(false);
    if (!ok || threadId != expectedThreadId)
        throw RoomMessageSendError::deliveryUnknown();
    // A given id must be valid, and a missing id is accepted only when the message is not queued.
    // So {"queued":true} without "messageId" fails here even if the echo carries an id.
    if (messageId ? !ComposerTarget::validId(*messageId) : isQueued)
        throw RoomMessageSendError::deliveryUnknown();
    // Without an echo there is no text to compare, so the thread and id checks have to suffice,
    // and the returned message id may be absent.
    if (!echo)
        return {threadId, messageId, isQueued};
    // The echo must be this user's text message with the normalised text. When both ids are
    // present they must agree: "m1" beside an echo with id "m2" fails.
    if (!ComposerTarget::validId(echo->id) || echo->role != u"user" || echo->kind != u"text" ||
        echo->text != normalized(rawText) || (messageId && *messageId != echo->id))
        throw RoomMessageSendError::deliveryUnknown();
    // The echo's id is used because it also covers a reply that left out "messageId".
    return {threadId, echo->id, isQueued};
}

} // namespace TarselMacCore
