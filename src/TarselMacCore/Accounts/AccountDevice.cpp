/*
 * Reads device records and removal answers from the server's JSON, and holds the rules for
 * marking, ordering and removing devices in a list. A record must decode completely or it throws,
 * whereas a removal answer of whatever shape ends in one of three outcomes. The rules are free
 * functions without state: canRemove() and sorted() both rely on isThisInstall() to recognise this
 * computer, so the three agree on which entry that is.
 */
#include "TarselMacCore/Accounts/AccountDevice.h"

#include "TarselMacCore/Accounts/ReplyObject.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Models/EpochTime.h"

#include <algorithm>

namespace TarselMacCore {

using namespace ZuzodozizOrir::Json;

AccountDevice AccountDevice::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    AccountDevice device;
    device.id = required<QString>(json, "id");
    device.name = required<QString>(json, "name");
    device.platform = required<QString>(json, "platform");
    device.lastSeenAt = required<double>(json, "lastSeenAt");
    device.identity = required<QString>(json, "identity");
    device.installId = optional<QString>(json, "installId");
    return device;
}

const QString AccountDeviceRemoval::genericRefusal =
    QStringLiteral("Tarsel couldn’t remove the device. Nothing was changed.");
const QString AccountDeviceRemoval::notRemovableHere =
    QStringLiteral("That device can’t be removed from here.");
const QString AccountDeviceRemoval::noLongerOnAccount =
    QStringLiteral("That device is no longer on your account.");

// The status is looked at first, then the body. A 2xx counts as a removal only when the body also
// says "revoked": 200 with {"revoked": true} gives removed, while 200 with {"revoked": false,
// "error": "Busy"} is refused with "Busy".
AccountDeviceRemoval AccountDeviceRemoval::parse(int status, const QByteArray &data)
{
    const std::optional<nlohmann::json> reply = ReplyObject::parse(data);
    const auto refusal = [&] { return refused(ReplyObject::errorText(reply).value_or(genericRefusal)); };
    if (status >= 200 && status <= 299) {
        if (!reply)
            return refused(genericRefusal);
        if (ReplyObject::isTrue(*reply, "revoked")) {
            // The second flag is read only once "revoked" is true; alone it does not count as a
            // removal.
            return ReplyObject::isTrue(*reply, "revokedCurrentSession") ? removedAndSignedOutHere()
                                                                        : removed();
        }
        return refusal();
    }
    // Whatever the body says, a 404 means the device is already gone from the account.
    if (status == 404)
        return refused(noLongerOnAccount);
    return refusal();
}

namespace AccountDeviceRules {

bool isThisInstall(const AccountDevice &device, const std::optional<QString> &installID)
{
    if (!installID || !device.installId)
        return false;
    return installID->toLower() == device.installId->toLower();
}

// With no install id for this computer nothing counts as this install, so each entry whose
// identity is "install" is removable.
bool canRemove(const AccountDevice &device, const std::optional<QString> &installID)
{
    return device.identity == u"install" && !isThisInstall(device, installID);
}

QList<AccountDevice> sorted(QList<AccountDevice> devices, const std::optional<QString> &installID)
{
    // With install id "A1", a device "a1" seen at 100 comes before one seen at 900, which comes
    // before one seen at 500. The comparison must stay a strict ordering, so each test decides
    // only when the two sides differ and otherwise falls through to the next.
    std::stable_sort(devices.begin(), devices.end(), [&](const AccountDevice &a, const AccountDevice &b) {
        if (installID) {
            const bool aHere = isThisInstall(a, installID);
            const bool bHere = isThisInstall(b, installID);
            if (aHere != bHere)
                return aHere;
        }
        if (a.lastSeenAt != b.lastSeenAt)
            return a.lastSeenAt > b.lastSeenAt;
        // QString compares UTF-16 units; comparing UTF-32 keeps code point order past the surrogates.
        return a.id.toUcs4() < b.id.toUcs4();
    });
    return devices;
}

std::optional<QDateTime> lastSeen(const AccountDevice &device)
{
    // "Not a number" fails this test too.
    if (!(device.lastSeenAt > 0))
        return std::nullopt;
    // Far beyond any calendar date is held at a fixed limit rather than overflowing the conversion.
    return ZuzodozizOrir::EpochTime::fromMilliseconds(std::min(device.lastSeenAt, 8.64e15));
}

} // namespace AccountDeviceRules

} // namespace TarselMacCore
