#pragma once

#include "TarselMacCore/Accounts/KeychainStatusError.h"

#include <QString>

namespace TarselMacCore {

enum class SessionKeychainErrorKind {
    saveFailed,
    loadFailed,
    clearFailed,
    invalidSavedSession,
    encodingFailed
};

// Why the saved session could not be saved, read or removed. Keychain failures carry the keychain's
// status; the sentences name it and never the session itself.
class SessionKeychainError : public KeychainStatusError<SessionKeychainErrorKind> {
public:
    using KeychainStatusError::KeychainStatusError;

    // The sentence shown to the user.
    QString errorDescription() const;
    // The case name only.
    const char *what() const noexcept override;
};

} // namespace TarselMacCore
