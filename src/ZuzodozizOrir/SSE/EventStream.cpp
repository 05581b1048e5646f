#include "ZuzodozizOrir/SSE/EventStream.h"

#include "ZuzodozizOrir/Async/ReplyHandle.h"
#include "ZuzodozizOrir/Async/TransferError.h"
#include "ZuzodozizOrir/Async/WakeUp.h"
#include "ZuzodozizOrir/CompanionLink/APIError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Logging.h"
#include "ZuzodozizOrir/SSE/SSEFrameReader.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <exception>

namespace ZuzodozizOrir {

namespace EventStreamDetail {

std::optional<StreamFrame> decodeEventData(const QString &data, LogRateLimit &undecodableLog)
{
    const QByteArray bytes = data.toUtf8();
    const std::optional<nlohmann::json> json = Json::parse(bytes);
    if (json) {
        try {
            return StreamFrame::fromJson(*json);
        } catch (const std::exception &) {
            // Named below by its kind; the reason stays out of the log (it may quote the frame's path).
        }
    }
    qint64 held = 0;
    if (!undecodableLog.allow(held))
        return std::nullopt;
    QString kind = QStringLiteral("unknown");
    if (json && json->is_object()) {
        const auto found = json->find("kind");
        if (found != json->end() && found->is_string())
            kind = QString::fromStdString(found->get<std::string>());
    }
    if (held == 0)
        qCCritical(lcStream, "dropped an undecodable frame (kind: %s)", qUtf8Printable(loggable(kind)));
    else
        qCCritical(lcStream, "dropped an undecodable frame (kind: %s) and %lld more not logged",
                   qUtf8Printable(loggable(kind)), static_cast<long long>(held));
    return std::nullopt;
}

} // namespace EventStreamDetail

namespace {

// A sequence that fails at once, before anything is sent.
QCoro::AsyncGenerator<StreamFrame> failedStream(std::exception_ptr error)
{
    std::rethrow_exception(error);
    co_return;
}

// The reply died with its network manager.
void throwIfGone(const ReplyHandle &reply)
{
    if (!reply)
        throw TransferError(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
}

bool isHttpScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// The reading task of one connection. Owns the reply: when the generator is destroyed, the reply handle
// in this frame aborts the transfer. Only awaiters that are safe to abandon are used here. With
// `judgeHead` false the caller has already judged the head and the body is read at once.
QCoro::AsyncGenerator<StreamFrame> readStream(ReplyHandle reply, CancellationToken token, bool judgeHead)
{
    throwIfGone(reply);
    // The head.
    while (judgeHead && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        if (reply->isFinished() || !isHttpScheme(reply->url())) {
            if (reply->error() != QNetworkReply::NoError)
                throw TransferError::fromReply(*reply.get());
            break; // not HTTP: refused by the check below
        }
        WakeUp wake;
        wake.watchReply(reply.get());
        wake.onCancel(token);
        co_await wake;
        token.throwIfCancelled();
        throwIfGone(reply);
    }
    if (judgeHead) {
        APIRedirectPolicy::check(*reply.get());
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200)
            throw APIError::status(status);
    }

    // The body, line by line.
    SSEFrameReader body;
    while (true) {
        const QByteArray chunk = reply->readAll();
        if (!chunk.isEmpty()) {
            for (StreamFrame &frame : body.feed(chunk)) {
                co_yield std::move(frame);
                token.throwIfCancelled();
                throwIfGone(reply);
            }
            continue;
        }
        if (reply->isFinished()) {
            // A partial line and an event not closed by a blank line are dropped.
            if (reply->error() != QNetworkReply::NoError)
                throw TransferError::fromReply(*reply.get());
            co_return;
        }
        WakeUp wake;
        wake.on(reply.get(), &QNetworkReply::readyRead);
        wake.on(reply.get(), &QNetworkReply::finished);
        wake.onCancel(token);
        co_await wake;
        token.throwIfCancelled();
        throwIfGone(reply);
    }
}

} // namespace

QCoro::AsyncGenerator<StreamFrame> eventStream(QNetworkRequest request, QNetworkAccessManager *session,
                                               const APIRedirectPolicy &policy, CancellationToken token)
{
    if (policy.requiresPinnedTLS() && !policy.hasConfiguredPin())
        return failedStream(std::make_exception_ptr(APIError::transport(QStringLiteral(
            "This saved HTTPS computer has no certificate pin. Scan its current pairing QR again."))));
    if (token.isCancelled())
        return failedStream(std::make_exception_ptr(OperationCancelled()));

    // No cookie from the session's store is attached and none from the response is stored.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    ReplyHandle reply = token.own(policy.get(*session, request));
    return readStream(std::move(reply), std::move(token), /*judgeHead=*/true);
}

QCoro::AsyncGenerator<StreamFrame> eventStreamBody(ReplyHandle reply, CancellationToken token)
{
    if (token.isCancelled())
        return failedStream(std::make_exception_ptr(OperationCancelled()));
    return readStream(std::move(reply), std::move(token), /*judgeHead=*/false);
}

} // namespace ZuzodozizOrir
