/*
 * Reduces the linked provider ids to one method by fixed priority: ["apple", "google"] gives
 * google, whatever the list's order.
 */
#include "ZuzodozizOrir/Drive/DriveSignInMethod.h"

namespace ZuzodozizOrir {

DriveSignInMethod driveSignInMethodFrom(const QList<QString> &providers)
{
    if (providers.contains(QStringLiteral("google")))
        return DriveSignInMethod::google;
    if (providers.contains(QStringLiteral("apple")))
        return DriveSignInMethod::apple;
    return DriveSignInMethod::email;
}

} // namespace ZuzodozizOrir
