#include "TarselMacCore/Accounts/DeviceInstallIdentityError.h"

namespace TarselMacCore {

const char *DeviceInstallIdentityError::what() const noexcept
{
    switch (m_kind) {
    case Kind::readFailed:
        return "DeviceInstallIdentityError.readFailed";
    case Kind::addFailed:
        return "DeviceInstallIdentityError.addFailed";
    case Kind::invalidIdentifier:
        return "DeviceInstallIdentityError.invalidIdentifier";
    }
    return "DeviceInstallIdentityError";
}

} // namespace TarselMacCore
