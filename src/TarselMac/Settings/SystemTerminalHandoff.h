#pragma once

#include "TarselMacCore/Engines/TerminalHandoff.h"

namespace TarselMac {

// The hand-off to this computer's clipboard and terminal (Platform::SystemTerminal).
class SystemTerminalHandoff final : public TarselMacCore::TerminalHandoff {
public:
    void copy(const QString &command) override;
    QCoro::Task<bool> openTerminal() override;
};

} // namespace TarselMac
