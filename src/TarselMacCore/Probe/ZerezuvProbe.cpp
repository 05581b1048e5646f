/*
 * Fetches a server's fleet with a single GET and decodes it into a snapshot tagged with the
 * origin. The public method hands its fields to a static coroutine, which builds the address,
 * awaits the reply, checks the status and only then parses the body. Each stage fails with its own
 * exception, thrown to whoever awaits the task.
 */
#include "TarselMacCore/Probe/ZerezuvProbe.h"

#include "ZuzodozizOrir/Async/TransferError.h"
#include "ZuzodozizOrir/Json/DecodingError.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <nlohmann/json.hpp>

#include <memory>

namespace TarselMacCore {

const char *ZerezuvProbeError::what() const noexcept
{
    return m_kind == Kind::mutationRefused ? "mutationRefused" : "connectionFailed";
}

QCoro::Task<ZerezuvSnapshot> ZerezuvProbe::fleetSnapshot() const
{
    // Passed by value into the coroutine's frame, so the probe itself may be destroyed while the
    // request is pending.
    return fleetSnapshotIn(origin, session);
}

QCoro::Task<ZerezuvSnapshot> ZerezuvProbe::fleetSnapshotIn(QUrl origin,
                                                           QPointer<QNetworkAccessManager> session)
{
    QUrl address = origin;
    QString path = address.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    // An origin path of "/base" gives "/base/api/bots", and an empty one "/api/bots".
    address.setPath(path + QStringLiteral("api/bots"));
    QNetworkRequest request(address);
    // A redirect therefore arrives with its own 3xx status and fails the check for 200 below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(60 * 1000);
    // The QPointer is null once the manager has been destroyed, so this must precede its use.
    if (!session)
        throw ZuzodozizOrir::TransferError(QNetworkReply::OperationCanceledError,
                                           QStringLiteral("Operation canceled"));
    // Deletion is deferred because the coroutine can resume from inside one of the reply's own
    // signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        session->get(request), [](QNetworkReply *r) { r->deleteLater(); });
    co_await reply.get();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP answer came. An answered error such as 404 skips this branch and
    // becomes connectionFailed, not TransferError.
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw ZuzodozizOrir::TransferError::fromReply(*reply);
        throw ZerezuvProbeError(ZerezuvProbeError::Kind::connectionFailed);
    }
    if (status.toInt() != 200)
        throw ZerezuvProbeError(ZerezuvProbeError::Kind::connectionFailed);
    const QByteArray body = reply->readAll();
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(body.constBegin(), body.constEnd());
    } catch (const nlohmann::json::exception &) {
        throw ZuzodozizOrir::DecodingError::dataCorrupted(QStringLiteral("The reply is not JSON."));
    }
    co_return ZerezuvSnapshot{origin, ZuzodozizOrir::Fleet::fromJson(value)};
}

} // namespace TarselMacCore
