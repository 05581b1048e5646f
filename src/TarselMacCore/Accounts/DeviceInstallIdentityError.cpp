/*
 * Gives each error kind a fixed text that holds no identifier or status.
 */
#include "TarselMacCore/Accounts/DeviceInstallIdentityError.h"

namespace TarselMacCore {

const char *DeviceInstallIdentityError::what() const noexcept
{
    switch (kind()) {
    case Kind::readFailed:
        return "DeviceInstallIdentityError.readFailed";
    case Kind::addFailed:
        return "DeviceInstallIdentityError.addFailed";
    case Kind::invalidIdentifier:
        return "DeviceInstallIdentityError.invalidIdentifier";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // about an unhandled one.
    return "DeviceInstallIdentityError";
}

} // namespace TarselMacCore
