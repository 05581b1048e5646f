// The account's signed-in sessions and enrolled Zinda devices.
#include "TarselMacCore/Accounts/AccountSessionsClient.h"

#include "TarselMacCore/Transport/ApiPath.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore {

using namespace ZuzodozizOrir::Json;

namespace {

// The session list is itself the top-level JSON value, so there is no enclosing object to check,
// unlike in readDevices.
QList<AccountSession> readSessions(const nlohmann::json &json)
{
    return read<QList<AccountSession>>(json);
}

// Shared by both session revocations. The flag is passed on as it stands; the calling coroutines
// turn false into an error.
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

// The reply names the device as well as the result, which lets revokeZindaDeviceIn check that the
// answer concerns the device it asked about.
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

// Not a coroutine itself: it passes a copy of m_core to a static coroutine, whose frame then owns
// that copy. A task still waiting after this client is destroyed therefore does not touch its
// members. The other public methods follow the same pattern.
QCoro::Task<QList<AccountSession>> AccountSessionsClient::accountSessions() const
{
    return accountSessionsIn(m_core);
}

QCoro::Task<QList<AccountSession>> AccountSessionsClient::accountSessionsIn(TransportCore self)
{
    auto sending = self.send<QList<AccountSession>>(
        self.request("GET", QStringLiteral("/api/auth/list-sessions")), readSessions);
    co_return co_await std::move(sending);
}

// A "status" of false says the server did not end the session: that is no success.
QCoro::Task<> AccountSessionsClient::revokeAccountSession(QString id) const
{
    return revokeAccountSessionIn(m_core, std::move(id));
}

QCoro::Task<> AccountSessionsClient::revokeAccountSessionIn(TransportCore self, QString id)
{
    const nlohmann::json body = {{"sessionId", id.toStdString()}};
    auto sending = self.send<bool>(self.request("POST", QStringLiteral("/api/auth/revoke-session"), {}, body),
                                   readMutationStatus);
    // A refusal arrives here as an ordinary false, not as an exception. It has to become one,
    // because a Task<> has no value that could tell the caller about it.
    const bool confirmed = co_await std::move(sending);
    if (!confirmed)
        throw TarselTransportError::unreadable();
}

QCoro::Task<> AccountSessionsClient::revokeOtherAccountSessions() const
{
    return revokeOtherAccountSessionsIn(m_core);
}

QCoro::Task<> AccountSessionsClient::revokeOtherAccountSessionsIn(TransportCore self)
{
    // The call has no parameters, but its body is still an object: json::object() gives {}, where
    // a default-constructed json would be null.
    auto sending = self.send<bool>(
        self.request("POST", QStringLiteral("/api/auth/revoke-other-sessions"), {}, nlohmann::json::object()),
        readMutationStatus);
    const bool confirmed = co_await std::move(sending);
    if (!confirmed)
        throw TarselTransportError::unreadable();
}

QCoro::Task<QList<ZindaDevice>> AccountSessionsClient::zindaDevices() const
{
    return zindaDevicesIn(m_core);
}

QCoro::Task<QList<ZindaDevice>> AccountSessionsClient::zindaDevicesIn(TransportCore self)
{
    auto sending =
        self.send<QList<ZindaDevice>>(self.request("GET", QStringLiteral("/api/zinda/devices")), readDevices);
    co_return co_await std::move(sending);
}

QCoro::Task<> AccountSessionsClient::revokeZindaDevice(QUuid id) const
{
    return revokeZindaDeviceIn(m_core, std::move(id));
}

QCoro::Task<> AccountSessionsClient::revokeZindaDeviceIn(TransportCore self, QUuid id)
{
    // WithoutBraces matters: the plain toString() would put { and } around the UUID and so into
    // the path.
    const QString path = ApiPath(u"/api/zinda/devices")
                             .id(id.toString(QUuid::WithoutBraces).toLower(), ApiPath::IdFamily::segment)
                             .text();
    auto sending = self.send<DeviceRevocation>(self.request("DELETE", path));
    const DeviceRevocation reply = co_await std::move(sending);
    // Both parts must hold: "revoked": true for another device is still a failure. The ids are
    // compared as QUuid values, so the letter case in the reply plays no part.
    if (!reply.revoked || reply.deviceId != id)
        throw TarselTransportError::unreadable();
}

} // namespace TarselMacCore
