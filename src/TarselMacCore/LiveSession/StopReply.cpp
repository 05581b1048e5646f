/*
 * Turns the HTTP status and body of a stop or cleanup reply into one outcome, and holds the
 * sentences shown when a stop could not be confirmed. The parser looks for success first, then for
 * a pending cleanup with a usable receipt, and otherwise falls back to an answer that depends on
 * the operation. The path check at the end is separate: it vets an id before it becomes part of a
 * URL.
 */
#include "TarselMacCore/LiveSession/StopReply.h"

#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore {

namespace StopReplyCopy {
QString unknown()
{
    return QStringLiteral(
        "Tarsel could not confirm that this turn stopped. Review this bot\u2019s current work "
        "before stopping it again.");
}
QString retryFailed()
{
    return QStringLiteral(
        "Tarsel could not confirm the cleanup. You can retry the original cleanup request.");
}
QString stale()
{
    return QStringLiteral(
        "This cleanup request is no longer current. Review this bot\u2019s current work before "
        "stopping it again.");
}
} // namespace StopReplyCopy

namespace StopReplyResponse {

bool isReceipt(const QString &text)
{
    if (text.size() != 64)
        return false;
    // Compared by code unit, so an upper-case "A" or a digit of another script fails.
    for (const QChar c : text) {
        const bool digit = c >= u'0' && c <= u'9';
        const bool hex = c >= u'a' && c <= u'f';
        if (!digit && !hex)
            return false;
    }
    return true;
}

namespace {

// A member of another type counts as absent, since get<std::string>() would throw on it.
std::optional<QString> stringMember(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

StopReplyOutcome parse(int status, const QByteArray &data, StopReplyOperation operation,
                       const std::optional<QString> &original)
{
    // A body that is no JSON object leaves this empty: the lookups below find nothing and the
    // status decides.
    nlohmann::json object = nlohmann::json::object();
    if (auto parsed = ZuzodozizOrir::Json::parse(data); parsed && parsed->is_object())
        object = std::move(*parsed);

    std::optional<QString> errorText = stringMember(object, "error");
    if (errorText && errorText->isEmpty())
        errorText.reset();
    const auto okIt = object.find("ok");
    const bool ok = okIt != object.end() && okIt->is_boolean() && okIt->get<bool>();
    const bool success = status >= 200 && status <= 299;

    // Both are needed: a 200 with {"ok": false} is not a confirmed stop.
    if (success && ok)
        return StopReplyOutcome::stopped();

    const std::optional<QString> code = stringMember(object, "code");
    const std::optional<QString> receipt = stringMember(object, "cleanupReceipt");
    // A stop takes whatever well-formed receipt the server issues; a cleanup must get back the one
    // it sent.
    if (status == 503 && code == QStringLiteral("STOP_CLEANUP_PENDING") && receipt && isReceipt(*receipt) &&
        (operation == StopReplyOperation::stop || receipt == original)) {
        return StopReplyOutcome::cleanupPending(*receipt, errorText.value_or(StopReplyCopy::retryFailed()));
    }
    // A cleanup answered 200 without "ok", or 500, keeps its receipt for another try; a 404 gives
    // the stale sentence, and the server's own error text is not used.
    if (operation == StopReplyOperation::cleanup) {
        if (original && (success || status >= 500))
            return StopReplyOutcome::cleanupPending(*original, StopReplyCopy::retryFailed());
        return StopReplyOutcome::failed(StopReplyCopy::stale());
    }
    return StopReplyOutcome::failed(errorText.value_or(StopReplyCopy::unknown()));
}

} // namespace StopReplyResponse

QString stopPathId(const QString &botId)
{
    if (botId.isEmpty())
        throw TarselTransportError::badOrigin();
    for (const QChar c : botId) {
        // isLetterOrNumber() also accepts letters such as "é", hence the separate ASCII test.
        const bool ascii = c.unicode() < 0x80;
        if (!ascii || !(c.isLetterOrNumber() || c == u'-' || c == u'_'))
            throw TarselTransportError::badOrigin();
    }
    return botId;
}

} // namespace TarselMacCore
