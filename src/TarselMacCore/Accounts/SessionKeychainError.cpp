/*
 * Maps each error kind to two texts: a sentence for the user and a fixed case name for what().
 * Both switches list the kinds without a default, which lets a compiler warn when a new kind is
 * left out. The returns after them serve a value outside the enumeration.
 */
#include "TarselMacCore/Accounts/SessionKeychainError.h"

#include "Platform/PlatformWords.h"

namespace TarselMacCore {

QString SessionKeychainError::errorDescription() const
{
    // The sentences name macOS's Keychain; the rule names this system's store.
    using Platform::PlatformWords::local;
    // Converted once for the three keychain failures that quote it: a status of -50 reads "(status
    // -50)". The other two kinds leave it out.
    const QString code = QString::number(status());
    switch (kind()) {
    case Kind::saveFailed:
        return local(QStringLiteral("Could not save this session in Keychain (status ") + code +
                     QStringLiteral("). Check Keychain access and try again."));
    case Kind::loadFailed:
        return local(QStringLiteral("Could not read the saved session from Keychain (status ") + code +
                     QStringLiteral("). Check Keychain access and try again."));
    case Kind::clearFailed:
        return local(QStringLiteral("Could not remove the saved session from Keychain (status ") + code +
                     QStringLiteral(")."));
    case Kind::invalidSavedSession:
        // Does not name Keychain, so it needs no pass through local().
        return QStringLiteral("The saved session could not be read. Sign in again to replace it.");
    case Kind::encodingFailed:
        return local(QStringLiteral("Could not prepare this session for Keychain. Sign in again."));
    }
    return {};
}

const char *SessionKeychainError::what() const noexcept
{
    // String literals outlive the error object, and returning them allocates nothing, which suits
    // noexcept.
    switch (kind()) {
    case Kind::saveFailed:
        return "SessionKeychainError.saveFailed";
    case Kind::loadFailed:
        return "SessionKeychainError.loadFailed";
    case Kind::clearFailed:
        return "SessionKeychainError.clearFailed";
    case Kind::invalidSavedSession:
        return "SessionKeychainError.invalidSavedSession";
    case Kind::encodingFailed:
        return "SessionKeychainError.encodingFailed";
    }
    return "SessionKeychainError";
}

} // namespace TarselMacCore
