// The account's signed-in sessions and enrolled Zinda devices.
#include "TarselMacCore/Transport/TarselTransport.h"

#include "TarselMacCore/Transport/ApiPath.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore {

using namespace ZuzodozizOrir::Json;

namespace {

QList<AccountSession> readSessions(const nlohmann::json &json)
{
    return read<QList<AccountSession>>(json);
}

// A missing or non-boolean "status" throws in the reader and becomes `unreadable` in send; a plain
// false is returned, and the callers turn it into the same error.
bool readMutationStatus(const nlohmann::json &json)
{
    expectObject(json);
    return required<bool>(json, "status");
}

QList<ZindaDevice> readDevices(const nlohmann::json &json)
{
    expectObject(json);
    return required<QList<ZindaDevice>>(json, "devices");
}

// The server's answer to a device removal. It repeats the device id so that revokeZindaDevice can
// tell that the answer concerns the device it named.
struct DeviceRevocation {
    bool revoked = false;
    QUuid deviceId;

    static DeviceRevocation fromJson(const nlohmann::json &json)
    {
        expectObject(json);
        return {required<bool>(json, "revoked"), required<QUuid>(json, "deviceId")};
    }
};

} // namespace

QCoro::Task<QList<AccountSession>> TarselTransport::accountSessions() const
{
    // The copy is made before the first suspension, so the rest of the coroutine doesn't depend on
    // the caller's object staying alive.
    const TarselTransport self = *this;
    auto sending = self.send<QList<AccountSession>>(
        self.request("GET", QStringLiteral("/api/auth/list-sessions")), readSessions);
    co_return co_await std::move(sending);
}

// A "status" of false says the server did not end the session: that is no success.
QCoro::Task<> TarselTransport::revokeAccountSession(QString id) const
{
    const TarselTransport self = *this;
    const nlohmann::json body = {{"sessionId", id.toStdString()}};
    auto sending = self.send<bool>(self.request("POST", QStringLiteral("/api/auth/revoke-session"), {}, body),
                                   readMutationStatus);
    const bool confirmed = co_await std::move(sending);
    if (!confirmed)
        throw TarselTransportError::unreadable();
}

QCoro::Task<> TarselTransport::revokeOtherAccountSessions() const
{
    const TarselTransport self = *this;
    // Sends an empty JSON object rather than no body: build adds "Content-Type: application/json"
    // only when a body is present.
    auto sending = self.send<bool>(
        self.request("POST", QStringLiteral("/api/auth/revoke-other-sessions"), {}, nlohmann::json::object()),
        readMutationStatus);
    const bool confirmed = co_await std::move(sending);
    if (!confirmed)
        throw TarselTransportError::unreadable();
}

QCoro::Task<QList<ZindaDevice>> TarselTransport::zindaDevices() const
{
    const TarselTransport self = *this;
    auto sending =
        self.send<QList<ZindaDevice>>(self.request("GET", QStringLiteral("/api/zinda/devices")), readDevices);
    co_return co_await std::move(sending);
}

// Succeeds only when the server both reports the removal and names the same device; a 2xx status
// alone is not enough.
QCoro::Task<> TarselTransport::revokeZindaDevice(QUuid id) const
{
    const TarselTransport self = *this;
    // The id goes into the path as lower-case text without the braces QUuid adds by default,
    // passed through ApiPath as one segment.
    const QString path = ApiPath(u"/api/zinda/devices")
                             .id(id.toString(QUuid::WithoutBraces).toLower(), ApiPath::IdFamily::segment)
                             .text();
    // No reader is given, so send uses DeviceRevocation::fromJson.
    auto sending = self.send<DeviceRevocation>(self.request("DELETE", path));
    const DeviceRevocation reply = co_await std::move(sending);
    if (!reply.revoked || reply.deviceId != id)
        throw TarselTransportError::unreadable();
}

} // namespace TarselMacCore
