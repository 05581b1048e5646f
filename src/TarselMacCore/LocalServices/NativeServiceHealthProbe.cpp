/*
 * Sends one health request and turns its outcome into an observation. `observeHealth` passes its
 * arguments to a static coroutine, which sets up a network manager for this request alone, waits
 * for the reply or a cancellation, and then reads the status and body. `healthFromBody` judges the
 * body separately, so an answer with an unreadable body is still a response, only without a health
 * record.
 */
#include "TarselMacCore/LocalServices/NativeServiceHealthProbe.h"

#include "ZuzodozizOrir/Async/OperationErrors.h"
#include "ZuzodozizOrir/Async/ReplyHandle.h"
#include "ZuzodozizOrir/Async/WakeUp.h"
#include "ZuzodozizOrir/Net/RefusingCookieJar.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>

#include <nlohmann/json.hpp>

#include <limits>

namespace TarselMacCore {

namespace {

constexpr int idleLimitMs = 1000;

} // namespace

std::optional<NativeServiceHealth> NetworkNativeServiceHealthProbe::healthFromBody(const QByteArray &body)
{
    // With exceptions switched off, malformed text gives a discarded value, which is not an object
    // and so ends in no record.
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    NativeServiceHealth health;
    // A missing or null field leaves the record's default, while a wrong type rejects the whole
    // record.
    if (const auto app = json.find("app"); app != json.end() && !app->is_null()) {
        if (!app->is_string())
            return std::nullopt;
        health.app = QString::fromStdString(app->get<std::string>());
    }
    if (const auto pid = json.find("pid"); pid != json.end() && !pid->is_null()) {
        // The parser stores non-negative integers as unsigned and negative ones as signed, so each
        // kind has its own range check before narrowing. 2147483647 is accepted and 2147483648
        // refused; a number written as 12.0 is a float and is refused too.
        if (pid->is_number_unsigned()) {
            if (pid->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint32>::max()))
                return std::nullopt;
            health.pid = qint32(pid->get<std::uint64_t>());
        } else if (pid->is_number_integer()) {
            const std::int64_t value = pid->get<std::int64_t>();
            if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
                return std::nullopt;
            health.pid = qint32(value);
        } else {
            return std::nullopt;
        }
    }
    if (const auto servesStatic = json.find("static");
        servesStatic != json.end() && !servesStatic->is_null()) {
        if (!servesStatic->is_boolean())
            return std::nullopt;
        health.servesStatic = servesStatic->get<bool>();
    }
    return health;
}

QCoro::Task<NativeServiceHealthObservation>
NetworkNativeServiceHealthProbe::observeHealth(QUrl url, ZuzodozizOrir::CancellationToken token)
{
    // The static coroutine holds its own copies of the address and token and no `this`, so it does
    // not rely on the probe staying alive while it waits.
    return observeIn(std::move(url), std::move(token));
}

QCoro::Task<NativeServiceHealthObservation>
NetworkNativeServiceHealthProbe::observeIn(QUrl url, ZuzodozizOrir::CancellationToken token)
{
    // A manager of its own per observation: nothing of one request reaches the next. It owns the reply, and
    // this coroutine resumes inside the reply's own "finished": deleting it here, with the frame, would
    // delete the reply under its caller. Like the reply, it goes on the next turn of the event loop.
    auto *owner = new QNetworkAccessManager;
    // Runs on every way out of the coroutine, including the early returns and an exception.
    const auto letGo = qScopeGuard([owner] { owner->deleteLater(); });
    QNetworkAccessManager &manager = *owner;
    manager.setProxy(QNetworkProxy::NoProxy);
    manager.setCookieJar(new ZuzodozizOrir::RefusingCookieJar(&manager));
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(idleLimitMs);
    ZuzodozizOrir::ReplyHandle reply = token.own(manager.get(request));
    try {
        // A cancelled wait is reported as unreachable, so the caller gets an observation and not
        // an exception.
        co_await ZuzodozizOrir::untilFinished(reply.get(), token);
    } catch (const ZuzodozizOrir::OperationCancelled &) {
        co_return NativeServiceHealthObservation::unreachable();
    }
    // The handle is tested again because the reply may have gone during the wait.
    if (!reply.get())
        co_return NativeServiceHealthObservation::unreachable();
    // The status attribute is set only once an HTTP answer has arrived, so a refused connection or
    // a time-out before that leaves it invalid.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        co_return NativeServiceHealthObservation::unreachable();
    co_return NativeServiceHealthObservation::response(status.toInt(), healthFromBody(reply->readAll()));
}

} // namespace TarselMacCore
