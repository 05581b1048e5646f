#pragma once

#include "TarselMacCore/Accounts/KeychainStatusError.h"

#include <QString>

namespace TarselMacCore {

enum class ProviderCustodyErrorKind {
    writeRefused,
    deleteRefused,
    readFailed,
    inconsistentRef,
    plaintextFallbackForbidden
};

// Why a credential of an outside service could not be kept or read. Keychain failures carry the
// keychain's status; the sentences never carry the credential.
class ProviderCustodyError : public KeychainStatusError<ProviderCustodyErrorKind> {
public:
    using KeychainStatusError::KeychainStatusError;

    // The sentence shown to the user.
    QString errorDescription() const;
    // The case name only.
    const char *what() const noexcept override;
};

} // namespace TarselMacCore
