/*
 * Lists the account's devices and removes one of them over the shared transport. Each public
 * method hands a copy of the transport core to a static coroutine, which sends the request and
 * turns the answer into a typed value. Listing decodes through readDevices(), while removal takes
 * the raw status and body so that a refusal becomes an outcome.
 */
#include "TarselMacCore/Accounts/AccountDevicesClient.h"

#include "TarselMacCore/Transport/ApiPath.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <QRegularExpression>

namespace TarselMacCore {

using namespace ZuzodozizOrir::Json;

namespace {

QList<AccountDevice> readDevices(const nlohmann::json &json)
{
    expectObject(json);
    return required<QList<AccountDevice>>(json, "devices");
}

bool isTextualUuid(const QString &text)
{
    // \A and \z pin the match to the whole text; "$" would also accept an id followed by a line
    // break.
    static const QRegularExpression form(
        QStringLiteral("\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    return form.match(text).hasMatch();
}

} // namespace

QCoro::Task<QList<AccountDevice>> AccountDevicesClient::accountDevices() const
{
    return accountDevicesIn(m_core);
}

// Static, with the core taken by value: the coroutine's frame owns what it uses, so the client may
// be destroyed while the request is still pending.
QCoro::Task<QList<AccountDevice>> AccountDevicesClient::accountDevicesIn(TransportCore self)
{
    auto sending =
        self.send<QList<AccountDevice>>(self.request("GET", QStringLiteral("/api/devices")), readDevices);
    co_return co_await std::move(sending);
}

QCoro::Task<AccountDeviceRemoval> AccountDevicesClient::removeAccountDevice(QString id) const
{
    return removeAccountDeviceIn(m_core, std::move(id));
}

QCoro::Task<AccountDeviceRemoval> AccountDevicesClient::removeAccountDeviceIn(TransportCore self, QString id)
{
    // Only a UUID can name a device in the path; anything else could reach another route.
    if (!isTextualUuid(id))
        co_return AccountDeviceRemoval::refused(AccountDeviceRemoval::notRemovableHere);
    const QString path = ApiPath(u"/api/devices").id(id.toLower(), ApiPath::IdFamily::segment).text();
    auto sending = self.sendRaw(self.request("DELETE", path));
    const TransportCore::RawResponse response = co_await std::move(sending);
    co_return AccountDeviceRemoval::parse(response.status, response.data);
}

} // namespace TarselMacCore
