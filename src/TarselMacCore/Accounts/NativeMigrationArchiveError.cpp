/*
 * Turns the kind of a refused migration into text: errorDescription gives the sentence for the
 * user, and what gives a fixed name for logs and debugging.
 */
#include "TarselMacCore/Accounts/NativeMigrationArchiveError.h"

namespace TarselMacCore {

QString NativeMigrationArchiveError::errorDescription() const
{
    // There is no default label, so a compiler that checks enum switches can point out a newly
    // added kind that has no sentence.
    switch (m_kind) {
    case Kind::invalidArchive:
        return QStringLiteral("This migration file is empty or too large.");
    case Kind::unsupportedArchive:
        return QStringLiteral("This migration file uses an unsupported format.");
    case Kind::malformedRecoveryKey:
        return QStringLiteral("Enter the 32-byte recovery key from the Electron export.");
    case Kind::authenticationFailed:
        return QStringLiteral("The recovery key is incorrect or the migration file was changed.");
    case Kind::malformedPayload:
        return QStringLiteral("The migration file contains unsupported or incomplete data.");
    }
    // Reached only when the value is none of the enumerators; the sentence is then empty.
    return {};
}

// Returns string literals, so nothing is allocated and the pointer outlives the exception object.
const char *NativeMigrationArchiveError::what() const noexcept
{
    switch (m_kind) {
    case Kind::invalidArchive:
        return "NativeMigrationArchiveError.invalidArchive";
    case Kind::unsupportedArchive:
        return "NativeMigrationArchiveError.unsupportedArchive";
    case Kind::malformedRecoveryKey:
        return "NativeMigrationArchiveError.malformedRecoveryKey";
    case Kind::authenticationFailed:
        return "NativeMigrationArchiveError.authenticationFailed";
    case Kind::malformedPayload:
        return "NativeMigrationArchiveError.malformedPayload";
    }
    return "NativeMigrationArchiveError";
}

} // namespace TarselMacCore
