#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace TarselMacCore {

// One device that has signed in to the account, as the server lists it.
struct AccountDevice {
    QString id; // a removal needs it to be a UUID in text form
    QString name;
    QString platform;
    double lastSeenAt = 0; // milliseconds since 1970-01-01 UTC; 0 or less means never
    QString identity;      // "install" for a registered app install; anything else: known by its sessions
    std::optional<QString> installId;

    bool operator==(const AccountDevice &) const = default;

    // Strict: every field but "installId" is required with its own JSON type. Throws DecodingError.
    static AccountDevice fromJson(const nlohmann::json &json);
};

// The outcome of asking the server to remove a device.
struct AccountDeviceRemoval {
    enum class Kind { removed, removedAndSignedOutHere, refused };

    Kind kind = Kind::refused;
    QString text; // refused only: shown to the user unchanged

    static AccountDeviceRemoval removed() { return {Kind::removed, {}}; }
    static AccountDeviceRemoval removedAndSignedOutHere() { return {Kind::removedAndSignedOutHere, {}}; }
    static AccountDeviceRemoval refused(QString text) { return {Kind::refused, std::move(text)}; }

    bool operator==(const AccountDeviceRemoval &) const = default;

    // Reads any final answer of the server; never fails. A refusal carries the server's "error" text, or
    // `genericRefusal`.
    static AccountDeviceRemoval parse(int status, const QByteArray &data);

    static const QString genericRefusal;
    static const QString notRemovableHere;
    static const QString noLongerOnAccount;
};

// The rules the account settings apply to the device list.
namespace AccountDeviceRules {

// The device that registered this computer's install id (letter case aside). Nothing matches without one.
bool isThisInstall(const AccountDevice &device, const std::optional<QString> &installID);
// Registered installs other than this computer; devices known only by their sessions never.
bool canRemove(const AccountDevice &device, const std::optional<QString> &installID);
// This computer first, then the most recently seen, then by id; ties keep the server's order.
QList<AccountDevice> sorted(QList<AccountDevice> devices, const std::optional<QString> &installID);
// When the server last saw the device, or none when it never did.
std::optional<QDateTime> lastSeen(const AccountDevice &device);

} // namespace AccountDeviceRules

} // namespace TarselMacCore
