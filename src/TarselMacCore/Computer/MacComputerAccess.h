#pragma once

#include "Platform/DesktopPermissionProbe.h"

#include <QString>

#include <optional>

namespace TarselMacCore {

struct JyxConnection;

// The fixed sentences of "Let agents use this computer" and its permission lines, as this build shows them.
namespace MacComputerAccess {

QString switchTitle();
QString switchHelp();
QString accessibilityWhy();
QString screenRecordingWhy();
// The permissions section's header and its caption under the rows.
QString permissionsHeader();
QString permissionsCaption();
// The end of the driver's missing-permission sentence: what to do about it.
QString permissionAdvice();

// The person's control wins over an active agent.
std::optional<QString> inUseLine(bool agentActive, bool userControlling);
std::optional<QString> missingLine(const Platform::DesktopPermissions &permissions);
// "On", "On (using JyxDriver app)", "Turning on…" or "Off".
QString statusText(const JyxConnection &connection, bool starting);

} // namespace MacComputerAccess

} // namespace TarselMacCore
