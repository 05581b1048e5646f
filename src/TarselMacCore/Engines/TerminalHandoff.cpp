/*
 * Copies the command before awaiting the terminal, so the result tells only whether a terminal
 * started as well.
 */
#include "TarselMacCore/Engines/TerminalHandoff.h"

namespace TarselMacCore::TerminalHandoffFlow {

QCoro::Task<Result> run(QString command, TerminalHandoff *handoff)
{
    handoff->copy(command);
    auto opening = handoff->openTerminal();
    const bool opened = co_await std::move(opening);
    co_return opened ? Result::opened : Result::copiedOnly;
}

} // namespace TarselMacCore::TerminalHandoffFlow
