/*
 * Gives a provider key failure two texts: a sentence for the user and a fixed case name for
 * what(). Both switches must cover each kind.
 */
#include "TarselMacCore/Accounts/ProviderCustodyError.h"

#include "Platform/PlatformWords.h"
namespace TarselMacCore {

// The status appears only for the three kinds that come from a keychain call; the other two
// sentences stand without it.
QString ProviderCustodyError::errorDescription() const
{
    const QString code = QString::number(status());
    switch (kind()) {
    case Kind::writeRefused:
        return QStringLiteral("Could not protect this provider key (status ") + code + QStringLiteral(").");
    case Kind::deleteRefused:
        return QStringLiteral("Could not remove this provider key (status ") + code +
               Platform::PlatformWords::local(QStringLiteral("). It is still stored on this Mac."));
    case Kind::readFailed:
        return QStringLiteral("Could not read this provider key (status ") + code + QStringLiteral(").");
    case Kind::inconsistentRef:
        return QStringLiteral("This provider key reference is not valid.");
    case Kind::plaintextFallbackForbidden:
        return QStringLiteral("Tarsel does not store provider keys unprotected.");
    }
    // Reached only by a value outside the enum. Having no default case lets the compiler warn when
    // a new kind is not handled.
    return {};
}

// Returns string literals, so nothing is allocated that could throw, and the pointer outlives the
// exception.
const char *ProviderCustodyError::what() const noexcept
{
    switch (kind()) {
    case Kind::writeRefused:
        return "ProviderCustodyError.writeRefused";
    case Kind::deleteRefused:
        return "ProviderCustodyError.deleteRefused";
    case Kind::readFailed:
        return "ProviderCustodyError.readFailed";
    case Kind::inconsistentRef:
        return "ProviderCustodyError.inconsistentRef";
    case Kind::plaintextFallbackForbidden:
        return "ProviderCustodyError.plaintextFallbackForbidden";
    }
    return "ProviderCustodyError";
}

} // namespace TarselMacCore
