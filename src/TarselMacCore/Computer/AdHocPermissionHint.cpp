/*
 * Words the ad-hoc signing hint, decides when it shows and picks the settings page for it.
 */
#include "TarselMacCore/Computer/AdHocPermissionHint.h"

namespace TarselMacCore::AdHocPermissionHint {

QString message()
{
    return QStringLiteral(
        "This preview build is ad-hoc signed, so macOS may be applying your permission to a "
        "different copy named Tarsel Native Preview. Remove old entries in Privacy & Security "
        "and add this app.");
}

bool shouldShow(const Platform::DesktopPermissions &permissions,
                const std::optional<QString> &connectionReason, const CodeSigningKind &signing)
{
    if (!signing.isAdHoc())
        return false;
    if (!permissions.granted())
        return true;
    // Both phrases must match the reason letter for letter, so rewording that message elsewhere
    // would silence the hint. Without a reason the result is false.
    return connectionReason && connectionReason->startsWith(QLatin1String("embedded host failed:")) &&
           connectionReason->contains(QLatin1String("required for Tarsel"));
}

Platform::DesktopPermissionPage settingsURL(const Platform::DesktopPermissions &permissions)
{
    // With both permissions missing, Accessibility comes first; once it is granted, this leads to
    // Screen Recording.
    if (permissions.accessibility && !permissions.screenRecording)
        return Platform::DesktopPermissionPage::screenRecording;
    return Platform::DesktopPermissionPage::accessibility;
}

} // namespace TarselMacCore::AdHocPermissionHint
