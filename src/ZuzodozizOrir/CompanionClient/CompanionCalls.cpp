/*
 * Drives the companion's call routes, from beginning a call to preparing a calendar plan. Each
 * operation checks its own ids or text, then callRequest checks the shared ones and builds path,
 * headers and body. sendFor sends the request and decodes the reply; sendCall adds the unwrapping
 * of a call record. A failed precondition throws before anything is sent. The transport methods at
 * the end only forward to the static coroutines with the stored client.
 */
#include "ZuzodozizOrir/CompanionClient/CompanionCalls.h"
#include "ZuzodozizOrir/CompanionClient/CompanionReplyDecoding.h"

#include "ZuzodozizOrir/CompanionLink/CompanionIdentifiers.h"

#include <nlohmann/json.hpp>

namespace ZuzodozizOrir {

namespace {

using nlohmann::json;
namespace Ids = CompanionIdentifiers;

// Every call route answers {"call": record}.
struct CallEnvelope {
    ForegroundCallRecord call;
    // Passes the whole reply on, not its "call" member, because fromEnvelope does the unwrapping.
    static CallEnvelope fromJson(const json &value) { return {ForegroundCallRecord::fromEnvelope(value)}; }
};

// The cancel route's answer: {"ok": Boolean}, strictly.
struct CancelReceipt {
    bool ok = false;
    // A missing or non-Boolean "ok" is a decoding error, while false decodes normally and is left
    // for the caller to refuse.
    static CancelReceipt fromJson(const json &value)
    {
        Json::expectObject(value);
        return {Json::required<bool>(value, "ok")};
    }
};

// toStdString yields UTF-8, the encoding nlohmann::json expects in its strings.
json text(const QString &value)
{
    return value.toStdString();
}

// Every failed precondition becomes badURL, even one about a message or capability. The callers
// are coroutines, so the error surfaces when their task is awaited, not where the task is created.
void require(bool condition)
{
    if (!condition)
        throw APIError::badURL();
}

// A call route: ids and the capability checked first, then the path, the capability header and no cache.
CompanionRequest callRequest(const CompanionClient &client, const QByteArray &method, const QString &botId,
                             const std::optional<QString> &callId, const QString &action,
                             const QString &capability, const std::optional<json> &body)
{
    // Both ids are appended to the path without escaping, so they have to be checked before it is
    // put together.
    require(Ids::validId(botId));
    // A missing call id passes, as beginning a call has none; a present one must be a UUID text,
    // so an empty string is not a way to leave it out.
    require(!callId || Ids::validUuidText(*callId));
    require(Ids::validCapability(capability));
    QString path = QStringLiteral("/api/bots/") + botId + QStringLiteral("/calls");
    if (callId)
        path += u'/' + *callId;
    // The action brings its own slash or is empty. For bot "b1", beginning a call gives
    // "/api/bots/b1/calls", while accepting one gives "/api/bots/b1/calls/", the call id and
    // "/accept".
    path += action;
    CompanionRequest request = client.makeRequest(method, path, {}, body);
    // The capability goes in a header and so stays out of the URL.
    request.request.setRawHeader("X-Tarsel-Call-Token", capability.toUtf8());
    // The two attributes govern Qt's own cache: the reply is neither read from it nor saved to it.
    // The Cache-Control header below asks the same of caches along the way.
    request.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.request.setRawHeader("Cache-Control", "no-cache, no-store");
    return request;
}

// T decides how the body is read, so a route that answers with another shape needs only another
// type here. Errors from sending or decoding pass through to the awaiting caller.
template <typename T> QCoro::Task<T> sendFor(CompanionClient client, CompanionRequest request)
{
    auto responseTask = CompanionClient::sendIn(client, std::move(request));
    const CompanionResponse response = co_await std::move(responseTask);
    co_return CompanionClient::decodeReply<T>(response.body);
}

// For routes that answer with the call envelope; the calendar routes answer with bare objects and
// use sendFor directly.
QCoro::Task<ForegroundCallRecord> sendCall(CompanionClient client, CompanionRequest request)
{
    auto envelopeTask = sendFor<CallEnvelope>(std::move(client), std::move(request));
    const CallEnvelope envelope = co_await std::move(envelopeTask);
    co_return envelope.call;
}

} // namespace

// The only operation without a call id, so its path stops at "/calls". The request id is checked
// here because callRequest sees it only as part of the body.
QCoro::Task<ForegroundCallRecord> CompanionCalls::beginCallIn(CompanionClient client, QString botId,
                                                              QString threadId, QString requestId,
                                                              QString capability)
{
    // The thread id travels in the body, so any non-empty text may go.
    require(Ids::validUuidText(requestId));
    require(!threadId.isEmpty());
    CompanionRequest request =
        callRequest(client, "POST", botId, std::nullopt, QString(), capability,
                    json{{"requestId", text(requestId)}, {"threadId", text(threadId)}});
    // The client may be moved only now, since callRequest has just read from it; the other
    // operations keep the same order.
    auto task = sendCall(std::move(client), std::move(request));
    co_return co_await std::move(task);
}

// Passes no body at all, whereas the accept and end calls send an empty JSON object.
QCoro::Task<ForegroundCallRecord> CompanionCalls::readCallIn(CompanionClient client, QString botId,
                                                             QString callId, QString capability)
{
    CompanionRequest request = callRequest(client, "GET", botId, callId, QString(), capability, std::nullopt);
    auto task = sendCall(std::move(client), std::move(request));
    co_return co_await std::move(task);
}

QCoro::Task<ForegroundCallRecord> CompanionCalls::acceptCallIn(CompanionClient client, QString botId,
                                                               QString callId, QString capability)
{
    // The route needs no data beyond the ids in the path, so the body is an empty object.
    CompanionRequest request =
        callRequest(client, "POST", botId, callId, QStringLiteral("/accept"), capability, json::object());
    auto task = sendCall(std::move(client), std::move(request));
    co_return co_await std::move(task);
}

// The call id and capability are checked last, inside callRequest, after the request id and the
// message.
QCoro::Task<ForegroundCallRecord> CompanionCalls::sendCallMessageIn(CompanionClient client, QString botId,
                                                                    QString callId, QString requestId,
                                                                    QString message, QString capability)
{
    // Trimming comes before the checks, so the limit applies to what is really sent: "  hi "
    // counts as 2 and goes out as "hi", and a message of spaces alone is refused.
    const QString trimmed = message.trimmed();
    require(Ids::validUuidText(requestId));
    // The size counts UTF-16 units, so an emoji outside the basic plane uses up two. A text of
    // exactly longestMessage units is still accepted.
    require(!trimmed.isEmpty() && trimmed.size() <= longestMessage);
    CompanionRequest request =
        callRequest(client, "POST", botId, callId, QStringLiteral("/messages"), capability,
                    json{{"requestId", text(requestId)}, {"text", text(trimmed)}});
    auto task = sendCall(std::move(client), std::move(request));
    co_return co_await std::move(task);
}

// Built like acceptCallIn but for the action, and it too returns the call record from the reply.
QCoro::Task<ForegroundCallRecord> CompanionCalls::endCallIn(CompanionClient client, QString botId,
                                                            QString callId, QString capability)
{
    CompanionRequest request =
        callRequest(client, "POST", botId, callId, QStringLiteral("/end"), capability, json::object());
    auto task = sendCall(std::move(client), std::move(request));
    co_return co_await std::move(task);
}

// Keyed by the caller's request id; the check and cancel operations below take an enrollment id
// instead. The reply is decoded as the receipt itself, without a call envelope.
QCoro::Task<CallCalendarEnrollmentReceipt>
CompanionCalls::beginCalendarEnrollmentIn(CompanionClient client, QString botId, QString callId,
                                          QString capability, QString requestId)
{
    require(Ids::validUuidText(requestId));
    CompanionRequest request =
        callRequest(client, "POST", botId, callId, QStringLiteral("/calendar-enrollment"), capability,
                    json{{"requestId", text(requestId)}});
    auto task = sendFor<CallCalendarEnrollmentReceipt>(std::move(client), std::move(request));
    co_return co_await std::move(task);
}

// A POST although it asks for a status, because the enrollment id travels in the body rather than
// in the path.
QCoro::Task<CallCalendarEnrollmentReceipt>
CompanionCalls::checkCalendarEnrollmentIn(CompanionClient client, QString botId, QString callId,
                                          QString capability, QString enrollmentId)
{
    require(Ids::validUuidText(enrollmentId));
    CompanionRequest request =
        callRequest(client, "POST", botId, callId, QStringLiteral("/calendar-enrollment-status"), capability,
                    json{{"enrollmentId", text(enrollmentId)}});
    auto task = sendFor<CallCalendarEnrollmentReceipt>(std::move(client), std::move(request));
    co_return co_await std::move(task);
}

// Returns no value, so finishing without an exception is the only sign that the companion
// confirmed the cancellation.
QCoro::Task<> CompanionCalls::cancelCalendarEnrollmentIn(CompanionClient client, QString botId,
                                                         QString callId, QString capability,
                                                         QString enrollmentId)
{
    require(Ids::validUuidText(enrollmentId));
    CompanionRequest request =
        callRequest(client, "POST", botId, callId, QStringLiteral("/calendar-enrollment-cancel"), capability,
                    json{{"enrollmentId", text(enrollmentId)}});
    auto receiptTask = sendFor<CancelReceipt>(std::move(client), std::move(request));
    const CancelReceipt receipt = co_await std::move(receiptTask);
    // A reply can succeed as HTTP and still say {"ok": false}; that is turned into a transport
    // error here.
    if (!receipt.ok)
        throw APIError::transport(QStringLiteral("Calendar cancellation was not confirmed."));
}

// Needs two capabilities: the call's, which callRequest checks and sets, and the calendar's,
// handled here. The reply decodes directly into the draft.
QCoro::Task<CallCalendarPlanDraft> CompanionCalls::prepareCallCalendarPlanIn(CompanionClient client,
                                                                             QString botId, QString callId,
                                                                             QString capability,
                                                                             QString calendarCapability,
                                                                             CallCalendarPlanRequest input)
{
    // callRequest knows nothing of this second capability, so it is checked separately before the
    // request is built.
    require(Ids::validCapability(calendarCapability));
    CompanionRequest request = callRequest(client, "POST", botId, callId, QStringLiteral("/prepare-calendar"),
                                           capability, input.toJson());
    // Added to the finished request next to the call token, which stays in place; the two headers
    // have different names.
    request.request.setRawHeader("X-Tarsel-Calendar-Token", calendarCapability.toUtf8());
    auto task = sendFor<CallCalendarPlanDraft>(std::move(client), std::move(request));
    co_return co_await std::move(task);
}

// Like the methods below, copies m_client into the coroutine and moves the arguments on, so the
// task does not refer back to this object.
QCoro::Task<ForegroundCallRecord> CompanionCallsTransport::beginCall(QString botId, QString threadId,
                                                                     QString requestId,
                                                                     QString capability) const
{
    return CompanionCalls::beginCallIn(m_client, std::move(botId), std::move(threadId), std::move(requestId),
                                       std::move(capability));
}

QCoro::Task<ForegroundCallRecord> CompanionCallsTransport::readCall(QString botId, QString callId,
                                                                    QString capability) const
{
    return CompanionCalls::readCallIn(m_client, std::move(botId), std::move(callId), std::move(capability));
}

QCoro::Task<ForegroundCallRecord> CompanionCallsTransport::acceptCall(QString botId, QString callId,
                                                                      QString capability) const
{
    return CompanionCalls::acceptCallIn(m_client, std::move(botId), std::move(callId), std::move(capability));
}

// The request id comes before the text and the capability last. All are QString, so swapped
// arguments would still compile.
QCoro::Task<ForegroundCallRecord> CompanionCallsTransport::sendCallMessage(QString botId, QString callId,
                                                                           QString requestId, QString text,
                                                                           QString capability) const
{
    return CompanionCalls::sendCallMessageIn(m_client, std::move(botId), std::move(callId),
                                             std::move(requestId), std::move(text), std::move(capability));
}

QCoro::Task<ForegroundCallRecord> CompanionCallsTransport::endCall(QString botId, QString callId,
                                                                   QString capability) const
{
    return CompanionCalls::endCallIn(m_client, std::move(botId), std::move(callId), std::move(capability));
}

// Here the capability comes before the request id, the reverse of sendCallMessage.
QCoro::Task<CallCalendarEnrollmentReceipt>
CompanionCallsTransport::beginCalendarEnrollment(QString botId, QString callId, QString capability,
                                                 QString requestId) const
{
    return CompanionCalls::beginCalendarEnrollmentIn(m_client, std::move(botId), std::move(callId),
                                                     std::move(capability), std::move(requestId));
}

// The last argument is the enrollment id, not the request id that beginCalendarEnrollment takes in
// the same place.
QCoro::Task<CallCalendarEnrollmentReceipt>
CompanionCallsTransport::checkCalendarEnrollment(QString botId, QString callId, QString capability,
                                                 QString enrollmentId) const
{
    return CompanionCalls::checkCalendarEnrollmentIn(m_client, std::move(botId), std::move(callId),
                                                     std::move(capability), std::move(enrollmentId));
}

// The argument order matches checkCalendarEnrollment; an unconfirmed cancellation reaches the
// caller as an exception from the task.
QCoro::Task<> CompanionCallsTransport::cancelCalendarEnrollment(QString botId, QString callId,
                                                                QString capability,
                                                                QString enrollmentId) const
{
    return CompanionCalls::cancelCalendarEnrollmentIn(m_client, std::move(botId), std::move(callId),
                                                      std::move(capability), std::move(enrollmentId));
}

// The call's capability goes first and the calendar's second; exchanging them would send each
// under the other's header.
QCoro::Task<CallCalendarPlanDraft>
CompanionCallsTransport::prepareCallCalendarPlan(QString botId, QString callId, QString capability,
                                                 QString calendarCapability,
                                                 CallCalendarPlanRequest input) const
{
    return CompanionCalls::prepareCallCalendarPlanIn(m_client, std::move(botId), std::move(callId),
                                                     std::move(capability), std::move(calendarCapability),
                                                     std::move(input));
}

} // namespace ZuzodozizOrir
