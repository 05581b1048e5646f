/*
 * Builds requests against one account's origin, sends them and turns the replies into JSON or
 * errors. Both request overloads meet in build, which puts the URL, cookie and headers together
 * before anything is sent. The sends run as static coroutines on a copy of the value: sendRawIn
 * and sendJsonIn load a whole reply, while sendBoundedIn takes the head first and then reads
 * within a limit. In the JSON sends, error bodies go through serverErrorMessage and 2xx bodies
 * through parsedOrUnreadable.
 */
#include "TarselMacCore/Transport/TransportCore.h"

#include "TarselMacCore/Transport/HttpExchange.h"

#include "ZuzodozizOrir/Async/TransferError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace TarselMacCore {

namespace {

constexpr int requestTimeLimitMs = 20'000;
// The most sendBoundedIn keeps of an error body, in bytes; its caller's own maximum applies to 2xx
// bodies only.
constexpr qint64 errorBodyLimit = 16'384;

using ZuzodozizOrir::CancellationToken;
using ZuzodozizOrir::ReplyHandle;

} // namespace

// Everything but the unreserved characters is percent-encoded, so "+" becomes "%2B" (the server reads a
// raw "+" as a space), as do "&", "=", "#" and blanks.
QString TransportCore::encodedQuery(const Query &query)
{
    QByteArray encoded;
    for (const auto &[name, value] : query) {
        // Each item adds at least "=", so an empty buffer means that no item has been written yet.
        // The items ("q", "a+b") and ("n", "1") give "q=a%2Bb&n=1".
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return QString::fromLatin1(encoded);
}

// The members are initialised in the order the class declares them, m_origin before m_account.
// That order matters: the origin is read from `account` before `account` is moved away.
TransportCore::TransportCore(ZerezuvAccount account, std::shared_ptr<HttpSession> session)
    : m_origin(validatedOrigin(account.origin))
    , m_account(std::move(account))
    , m_session(session ? std::move(session) : HttpSession::makeEphemeral())
{
}

ServerOrigin TransportCore::validatedOrigin(QStringView text)
{
    std::optional<ServerOrigin> origin = ServerOrigin::validated(text);
    if (!origin)
        throw TarselTransportError::badOrigin();
    return std::move(*origin);
}

TransportRequest TransportCore::request(const QByteArray &method, const QString &path, const Query &query,
                                        const std::optional<nlohmann::json> &body,
                                        const Headers &extraHeaders) const
{
    return build(method, path, false, query, body, extraHeaders);
}

TransportRequest TransportCore::request(const QByteArray &method, const ApiPath &path, const Query &query,
                                        const std::optional<nlohmann::json> &body,
                                        const Headers &extraHeaders) const
{
    return build(method, path.text(), path.isEncoded(), query, body, extraHeaders);
}

TransportRequest TransportCore::build(const QByteArray &method, const QString &path, bool pathIsEncoded,
                                      const Query &query, const std::optional<nlohmann::json> &body,
                                      const Headers &extraHeaders) const
{
    QUrl url = m_origin.url;
    // Decoded mode: the path is taken as text and every character a path may not hold is encoded
    // ("%" included), so a path never smuggles in a query or fragment. An encoded path (ApiPath's own,
    // made only of unreserved characters, "%XX" and fixed segments) is taken as it stands.
    url.setPath(path, pathIsEncoded ? QUrl::StrictMode : QUrl::DecodedMode);
    // Strict mode takes the already encoded text as it is. A null string removes the query
    // altogether, where an empty one would leave a bare "?".
    url.setQuery(query.isEmpty() ? QString() : encodedQuery(query), QUrl::StrictMode);
    if (query.isEmpty())
        url.setQuery(QString());
    url.setFragment(QString());
    if (!url.isValid())
        throw TarselTransportError::badOrigin();
    // Checked before the cookie is written into a header, so a cookie that can't be sent stops the
    // request here.
    if (!m_account.cookieIsSendable())
        throw TarselTransportError::noSession();

    QNetworkRequest built(url);
    built.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    built.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Manual keeps the network manager's cookie jar out of it: no stored cookie is added and none
    // from the reply is saved. The account's own cookie is set by hand below.
    built.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    built.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    built.setTransferTimeout(requestTimeLimitMs);
    built.setRawHeader("Cookie", m_account.cookieHeader());
    built.setRawHeader("Origin", m_origin.text.toUtf8());
    // setRawHeader replaces an earlier value of the same name, so these can override "Cookie" and
    // "Origin". "Content-Type" is set after them and wins when there is a body.
    for (const auto &[name, value] : extraHeaders)
        built.setRawHeader(name, value);

    TransportRequest result{method, built, std::nullopt};
    if (body) {
        result.request.setRawHeader("Content-Type", "application/json");
        result.body = QByteArray::fromStdString(body->dump());
    }
    return result;
}

QCoro::Task<TransportCore::RawResponse> TransportCore::sendRaw(TransportRequest request,
                                                               CancellationToken token) const
{
    return sendRawIn(*this, std::move(request), std::move(token));
}

QCoro::Task<TransportCore::RawResponse> TransportCore::sendRawIn(TransportCore self, TransportRequest request,
                                                                 CancellationToken token)
{
    auto loading = HttpExchange::loadWhole(self.m_session, std::move(request), token);
    const HttpExchange::Response response = co_await std::move(loading);
    // Only redirects are errors here; a 404 or 500 goes back to the caller with its body.
    if (response.status >= 300 && response.status <= 399)
        throw TarselTransportError::redirectRefused();
    co_return RawResponse{response.status, response.body};
}

QCoro::Task<nlohmann::json> TransportCore::sendJson(TransportRequest request, CancellationToken token) const
{
    return sendJsonIn(*this, std::move(request), std::move(token));
}

QCoro::Task<nlohmann::json> TransportCore::sendJsonIn(TransportCore self, TransportRequest request,
                                                      CancellationToken token)
{
    auto loading = HttpExchange::loadWhole(self.m_session, std::move(request), token);
    const HttpExchange::Response response = co_await std::move(loading);
    if (response.status >= 300 && response.status <= 399)
        throw TarselTransportError::redirectRefused();
    // With 3xx handled above, this takes what else lies outside 2xx: a 404 becomes `server(404,
    // ...)` with whatever sentence the body holds.
    if (response.status < 200 || response.status > 299)
        throw TarselTransportError::server(response.status, serverErrorMessage(response.body));
    // An empty 2xx body, as with a 204, is `unreadable` too, so this send suits only endpoints
    // that answer with JSON.
    co_return parsedOrUnreadable(response.body);
}

QCoro::Task<nlohmann::json> TransportCore::sendBoundedIn(TransportCore self, TransportRequest request,
                                                         qint64 maximumBytes, CancellationToken token)
{
    auto heading = HttpExchange::startForHead(self.m_session, std::move(request), token, 64 * 1024);
    HttpExchange::Head head = co_await std::move(heading);
    ReplyHandle reply = std::move(head.reply);
    const std::optional<int> status = head.status;

    if (*status < 200 || *status > 299) {
        // Holds the start of the error body and hides the outer `head`, whose reply and status
        // were taken out above.
        QByteArray head;
        while (head.size() < errorBodyLimit) {
            // Asks only for the room left: with 10,000 bytes held, at most 6,384 more are read.
            head += reply->read(errorBodyLimit - head.size());
            // A finished reply may still have buffered bytes, so the loop ends only when it is
            // finished and drained, or when the limit is reached.
            if (head.size() >= errorBodyLimit || (reply->isFinished() && reply->bytesAvailable() == 0))
                break;
            if (reply->bytesAvailable() == 0)
                co_await HttpExchange::waitForMore(reply, token);
        }
        // A body that stopped short of the limit may have been cut off by the transfer, so the
        // reply is checked for a client failure before the status is reported. At the limit enough
        // has been read and the rest is dropped.
        if (head.size() < errorBodyLimit)
            HttpExchange::throwIfClientFailure(*reply.get());
        reply->abort();
        throw TarselTransportError::server(*status, serverErrorMessage(head));
    }

    // Comes after the error branch, so a server error is still reported as such when the caller's
    // maximum is below 1.
    if (maximumBytes < 1) {
        reply->abort();
        throw TarselTransportError::unreadable();
    }
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    // -1 stands for no announced length. Such a reply passes the check below, and the limit is
    // then left to readBounded.
    const qint64 announcedLength = announced.isValid() ? announced.toLongLong() : -1;
    if (announcedLength >= 0 && announcedLength > maximumBytes) {
        reply->abort();
        throw TarselTransportError::unreadable();
    }

    auto reading = HttpExchange::readBounded(reply, maximumBytes, token, announcedLength);
    const QByteArray body = co_await std::move(reading);
    co_return parsedOrUnreadable(body);
}

nlohmann::json TransportCore::parsedOrUnreadable(const QByteArray &body)
{
    std::optional<nlohmann::json> json = ZuzodozizOrir::Json::parse(body);
    if (!json)
        throw TarselTransportError::unreadable();
    return std::move(*json);
}

std::optional<QString> TransportCore::serverErrorMessage(const QByteArray &body)
{
    const std::optional<nlohmann::json> parsed = ZuzodozizOrir::Json::parse(body);
    // An error body that isn't a JSON object, such as an HTML page, gives no sentence; the status
    // still travels in the error.
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const nlohmann::json &json = *parsed;

    // Empty text counts as absent, so an "error" of "" doesn't hide a usable "code" or "message".
    const auto text = [&json](const char *key) -> std::optional<QString> {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_string() || it->get_ref<const std::string &>().empty())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };

    if (std::optional<QString> error = text("error"))
        return error;
    const std::optional<QString> message = text("message");

    // 0 means no usable wait; the sentences below state a number only from 1 up.
    qint64 wait = 0;
    const auto retry = json.find("retryAfterSeconds");
    if (retry != json.end() && retry->is_number()) {
        // Unsigned is tested first because is_number_integer is true for unsigned values as well.
        // The cap is applied before the conversion, since a large unsigned value may not fit in
        // qint64.
        if (retry->is_number_unsigned())
            wait = qint64(std::min<std::uint64_t>(retry->get<std::uint64_t>(), std::uint64_t(1e15)));
        else if (retry->is_number_integer())
            wait = retry->get<qint64>();
        else {
            // Fractions are cut, not rounded: 59.9 gives 59, and 0.5 gives 0, so no number is
            // stated. The clamp comes before the cast because converting an out-of-range double to
            // an integer is undefined.
            const double seconds = std::trunc(retry->get<double>());
            wait = std::isfinite(seconds) ? qint64(std::clamp(seconds, -1e15, 1e15)) : 0;
        }
    }

    const auto code = json.find("code");
    if (code == json.end() || !code->is_string())
        return message;
    const std::string &name = code->get_ref<const std::string &>();
    if (name == "OTP_EXPIRED")
        return QStringLiteral("That code expired. Request a new one.");
    if (name == "INVALID_OTP")
        return QStringLiteral("That code isn’t right. Check the latest code and try again.");
    if (name == "TOO_MANY_ATTEMPTS")
        return QStringLiteral("Too many attempts. Request a new code.");
    // The server's own message comes first for this code, whereas RATE_LIMITED below ignores
    // "message" and builds its sentence from the wait alone.
    if (name == "RESEND_COOLDOWN") {
        if (message)
            return message;
        if (wait >= 1)
            return QStringLiteral("A code was just sent. Wait %1 seconds before requesting another.")
                .arg(wait);
        return QStringLiteral("A code was just sent. Wait a moment before requesting another.");
    }
    if (name == "RATE_LIMITED") {
        if (wait >= 1)
            return QStringLiteral("Too many code requests. Please wait %1 seconds and try again.").arg(wait);
        return QStringLiteral("Too many code requests. Please wait and try again.");
    }
    if (name == "SIGNUPS_CLOSED")
        return QStringLiteral("Sign-ups are closed on this deployment.");
    if (name == "GOOGLE_ONLY_SIGNUP")
        return QStringLiteral("Sign up with Google — manual sign-up is turned off on this deployment.");
    if (name == "INVALID_EMAIL")
        return QStringLiteral("Enter a valid email address.");
    // An unknown code falls back to the server's message, or to nothing when there is none.
    return message;
}

} // namespace TarselMacCore
