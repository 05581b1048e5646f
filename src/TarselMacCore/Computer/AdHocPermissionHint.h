#pragma once

#include "Platform/DesktopPermissionProbe.h"
#include "TarselMacCore/Computer/CodeSigningKind.h"

#include <QString>

#include <optional>

namespace TarselMacCore {

// When to explain that an ad-hoc signed build may have its permissions attached to another copy of the
// application, and which settings page to send the person to.
namespace AdHocPermissionHint {

QString message();

// Only for an ad-hoc build: when a permission reads as missing, or when both read as granted but the
// driver's missing-permission sentence is showing.
bool shouldShow(const Platform::DesktopPermissions &permissions,
                const std::optional<QString> &connectionReason, const CodeSigningKind &signing);

// Screen Recording's page when only it is missing, else Accessibility's.
Platform::DesktopPermissionPage settingsURL(const Platform::DesktopPermissions &permissions);

} // namespace AdHocPermissionHint

} // namespace TarselMacCore
