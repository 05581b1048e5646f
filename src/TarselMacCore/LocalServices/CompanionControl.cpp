/*
 * Sends authorised HTTP requests to the companion on this computer and turns the outcome into a
 * body, a status number or a decoded CompanionStatus. The public instance methods are not
 * coroutines themselves: each passes a copy of the object to its static counterpart, and those all
 * end in send(), the one place that uses the network. send() reports a failed exchange as an
 * Answer without a status, and controlIn() turns that, or an unwanted status, into a
 * CompanionControlError. fetchStatusIn() builds on controlIn() and so passes on its errors, while
 * controlStatusIn() returns the status unjudged.
 */
#include "TarselMacCore/LocalServices/CompanionControl.h"

#include "Platform/LoopbackListener.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace TarselMacCore {

namespace {

constexpr int requestTimeoutMs = 4000;

// Without a status there was no HTTP answer to use, and the body is empty too.
struct Answer {
    std::optional<int> status;
    QByteArray body;
};

// The parameters are taken by value because a coroutine's frame keeps its own copies; references
// could dangle once the caller goes on during the wait.
QCoro::Task<Answer> send(CompanionControl target, QString method, QString pathAndQuery,
                         std::optional<QByteArray> body)
{
    if (!target.network)
        co_return Answer{};
    // The token goes only to a listener of this user: another user's program may hold the port after the
    // companion ended.
    if (!Platform::LoopbackListener::of(quint16(target.port)).isOurs())
        co_return Answer{};
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(target.port) + pathAndQuery));
    request.setTransferTimeout(requestTimeoutMs);
    // Left unfollowed, a 3xx comes back as a plain status, which controlIn() needs to report
    // Kind::redirect.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    // Polling the same path again must show the companion's present state, so no cached answer may
    // stand in for it.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Authorization", "Bearer " + target.token.toLatin1());
    if (body)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // The manager owns the reply and may be destroyed with it during the wait. The QPointer then
    // becomes null, and the check after the wait returns an empty Answer instead of touching a
    // deleted object.
    const QPointer<QNetworkReply> reply =
        target.network->sendCustomRequest(request, method.toLatin1(), body.value_or(QByteArray()));
    co_await reply.data();
    if (!reply)
        co_return Answer{};
    // Deletion waits for the event loop, so the status and body can still be read below.
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        co_return Answer{};
    co_return Answer{status.toInt(), reply->readAll()};
}

} // namespace

const char *CompanionControlError::what() const noexcept
{
    switch (m_kind) {
    case Kind::transport:
        return "the companion did not answer";
    case Kind::redirect:
        return "the companion answered with a redirect";
    case Kind::badResponse:
        break;
    }
    return "the companion refused the request";
}

// The copy of *this lives in the coroutine frame of controlIn(), so the task stays valid even if
// this object is gone before it finishes.
QCoro::Task<QByteArray> CompanionControl::control(QString method, QString pathAndQuery,
                                                  std::optional<nlohmann::json> body) const
{
    return controlIn(*this, std::move(method), std::move(pathAndQuery), std::move(body));
}

QCoro::Task<std::optional<int>> CompanionControl::controlStatus(QString method, QString pathAndQuery) const
{
    return controlStatusIn(*this, std::move(method), std::move(pathAndQuery));
}

QCoro::Task<CompanionStatus> CompanionControl::fetchStatus() const
{
    return fetchStatusIn(*this);
}

QCoro::Task<QByteArray> CompanionControl::controlIn(CompanionControl target, QString method,
                                                    QString pathAndQuery, std::optional<nlohmann::json> body)
{
    std::optional<QByteArray> bytes;
    if (body)
        bytes = QByteArray::fromStdString(body->dump());
    auto request = send(std::move(target), std::move(method), std::move(pathAndQuery), std::move(bytes));
    const Answer answer = co_await std::move(request);
    if (!answer.status)
        throw CompanionControlError(CompanionControlError::Kind::transport);
    const int status = *answer.status;
    // A 404 counts as an answer, so a caller that must tell it from success needs controlStatus()
    // instead.
    if ((status >= 200 && status < 300) || status == 404)
        co_return answer.body;
    if (status >= 300 && status < 400)
        throw CompanionControlError(CompanionControlError::Kind::redirect);
    throw CompanionControlError(CompanionControlError::Kind::badResponse);
}

QCoro::Task<std::optional<int>> CompanionControl::controlStatusIn(CompanionControl target, QString method,
                                                                  QString pathAndQuery)
{
    auto request = send(std::move(target), std::move(method), std::move(pathAndQuery), std::nullopt);
    const Answer answer = co_await std::move(request);
    co_return answer.status;
}

QCoro::Task<CompanionStatus> CompanionControl::fetchStatusIn(CompanionControl target)
{
    auto request =
        controlIn(std::move(target), QStringLiteral("GET"), QStringLiteral("/state"), std::nullopt);
    const QByteArray body = co_await std::move(request);
    // With exceptions off, malformed text gives a discarded value rather than a parse error, which
    // leaves the refusal to fromJson(). The body of a 404 takes this path as well.
    const nlohmann::json json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    co_return CompanionStatus::fromJson(json);
}

std::chrono::milliseconds CompanionControl::pollWait(const std::optional<CompanionStatus> &status,
                                                     std::chrono::milliseconds idle,
                                                     std::chrono::milliseconds pairing)
{
    return status && status->pairing ? pairing : idle;
}

QString CompanionControl::devicePath(const QString &deviceID)
{
    // Percent-encoding leaves only ASCII, so the Latin-1 conversion loses nothing: "é" becomes
    // "%C3%A9".
    return QStringLiteral("/devices/") + QString::fromLatin1(QUrl::toPercentEncoding(deviceID, "-_"));
}

bool CompanionControl::isDeviceID(const QString &text)
{
    if (text.isEmpty() || ZuzodozizOrir::UnicodeText::graphemeCount(text) > 64)
        return false;
    bool first = true;
    // Walks whole code points, since a letter outside the basic plane takes two UTF-16 units that
    // would each fail the test alone. "e" followed by U+0301 passes; U+0301 at the start is
    // refused, having nothing to combine with.
    for (const char32_t scalar : text.toUcs4()) {
        const QChar::Category category = QChar::category(scalar);
        const bool letterOrNumber = QChar::isLetterOrNumber(scalar);
        // A combining mark belongs to the letter before it.
        const bool mark =
            !first && (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
                       category == QChar::Mark_Enclosing);
        if (!letterOrNumber && !mark && scalar != U'_' && scalar != U'-')
            return false;
        first = false;
    }
    return true;
}

} // namespace TarselMacCore
