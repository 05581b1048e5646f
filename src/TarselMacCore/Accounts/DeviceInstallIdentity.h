#pragma once

#include "Platform/Keychain.h"
#include "TarselMacCore/Accounts/DeviceInstallIdentityError.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace TarselMacCore {

// Where the install identifier is kept; tests hand in a substitute.
using DeviceInstallIdentityStore = Platform::Keychain;

// A random identifier of this installation, created on first use and never changed afterwards. The
// sign-in sends it so that the server recognises this machine among the account's devices.
namespace DeviceInstallIdentity {

// Service "com.tarsel.TarselMac.account-device.v1", account "install-id".
Platform::KeychainItem item();

// The text of a new random UUID.
QString newIdentifier();

// The identifier as a lower-case UUID text: the stored one, or a new one from `makeIdentifier` that is
// stored first. When another task or process stores one between this call's read and its add, the
// earlier identifier wins and is returned. A stored value that is not a UUID is reported
// (invalidIdentifier), never replaced. Throws DeviceInstallIdentityError.
QCoro::Task<QString> current(std::shared_ptr<DeviceInstallIdentityStore> store = Platform::systemKeychain(),
                             std::function<QString()> makeIdentifier = newIdentifier);

} // namespace DeviceInstallIdentity

} // namespace TarselMacCore
