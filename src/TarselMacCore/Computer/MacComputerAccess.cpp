/*
 * Supplies the texts for the computer-use switch, its permission rows and its status. Nothing is
 * stored here: each text depends only on the arguments, the platform chosen at compile time and,
 * for some, the wording that local() returns. The functions that pick between several sentences
 * test their cases in order of priority, and an empty optional means there is nothing to show.
 */
#include "TarselMacCore/Computer/MacComputerAccess.h"

#include "Platform/PlatformWords.h"
#include "TarselMacCore/Computer/JyxConnection.h"

namespace TarselMacCore::MacComputerAccess {

using Platform::PlatformWords::local;

QString switchTitle()
{
    return local(QStringLiteral("Let agents use this Mac"));
}

QString switchHelp()
{
    return QStringLiteral("Agents can see your screen and click and type for you. Sending, buying, deleting, "
                          "shell commands and file writes always ask you first.");
}

QString accessibilityWhy()
{
    return QStringLiteral("Accessibility lets an agent click, type and scroll for you.");
}

QString screenRecordingWhy()
{
    return QStringLiteral(
        "Screen Recording lets an agent see what's on your screen, so you can watch it work.");
}

QString permissionsHeader()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("macOS permissions");
#else
    return QStringLiteral("Desktop permissions");
#endif
}

QString permissionsCaption()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("After granting Screen Recording, macOS may ask you to quit and reopen Tarsel.");
#else
    return QStringLiteral("On Wayland your desktop asks each time an agent starts watching the screen.");
#endif
}

// Begins in lower case and has no full stop because it is joined to the end of another sentence.
QString permissionAdvice()
{
#if defined(Q_OS_MACOS)
    return Platform::PlatformWords::local(
        QStringLiteral("grant Tarsel access in System Settings → Privacy & Security, then try again"));
#else
    return QStringLiteral("turn on accessibility for your desktop session, then try again");
#endif
}

std::optional<QString> inUseLine(bool agentActive, bool userControlling)
{
    // Tested first, so with both flags true the line is about the person and not the agent.
    if (userControlling)
        return local(QStringLiteral("You're driving this Mac. Agents wait."));
    if (agentActive)
        return local(QStringLiteral("An agent is using this Mac"));
    return std::nullopt;
}

std::optional<QString> missingLine(const Platform::DesktopPermissions &permissions)
{
    // The case with both missing has to come before the single ones, otherwise a session with
    // neither permission would be told about Accessibility alone.
    if (!permissions.accessibility && !permissions.screenRecording)
        return QStringLiteral("Grant Accessibility and Screen Recording below, then turn this on.");
    if (!permissions.accessibility)
        return QStringLiteral("Grant Accessibility below so agents can click and type.");
    if (!permissions.screenRecording)
        return QStringLiteral("Grant Screen Recording below so agents can see the screen.");
    return std::nullopt;
}

// The mode outranks the flag: an "embedded" connection reads "On" even while starting is true.
// Every other mode falls through to the last line, where the flag decides, and the connection's
// reason is not shown.
QString statusText(const JyxConnection &connection, bool starting)
{
    if (connection.mode == QLatin1String("embedded"))
        return QStringLiteral("On");
    if (connection.mode == QLatin1String("standalone"))
        return QStringLiteral("On (using JyxDriver app)");
    return starting ? QStringLiteral("Turning on…") : QStringLiteral("Off");
}

} // namespace TarselMacCore::MacComputerAccess
