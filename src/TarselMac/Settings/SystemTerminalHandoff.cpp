#include "TarselMac/Settings/SystemTerminalHandoff.h"

#include "Platform/SystemTerminal.h"

namespace TarselMac {

void SystemTerminalHandoff::copy(const QString &command)
{
    Platform::SystemTerminal::copyToClipboard(command);
}

namespace {

// Starting a detached program does not wait for it.
QCoro::Task<bool> openIn()
{
    co_return Platform::SystemTerminal::openTerminal();
}

} // namespace

QCoro::Task<bool> SystemTerminalHandoff::openTerminal()
{
    return openIn();
}

} // namespace TarselMac
