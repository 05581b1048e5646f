/*
 * Picks one sign-in method from an account's linked provider ids; Google outranks Apple when both
 * are linked.
 */
#include "TarselMacCore/Drive/DriveSignInMethod.h"

namespace TarselMacCore {

DriveSignInMethod driveSignInMethodFrom(const QList<QString> &providers)
{
    if (providers.contains(QStringLiteral("google")))
        return DriveSignInMethod::google;
    if (providers.contains(QStringLiteral("apple")))
        return DriveSignInMethod::apple;
    return DriveSignInMethod::email;
}

} // namespace TarselMacCore
