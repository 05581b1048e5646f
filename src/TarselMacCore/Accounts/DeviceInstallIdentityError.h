#pragma once

#include "TarselMacCore/Accounts/KeychainStatusError.h"

namespace TarselMacCore {

enum class DeviceInstallIdentityErrorKind { readFailed, addFailed, invalidIdentifier };

// Why this installation's identifier could not be had. No sentence: every caller treats it as having no
// install id.
class DeviceInstallIdentityError : public KeychainStatusError<DeviceInstallIdentityErrorKind> {
public:
    using KeychainStatusError::KeychainStatusError;

    // The case name only.
    const char *what() const noexcept override;
};

} // namespace TarselMacCore
