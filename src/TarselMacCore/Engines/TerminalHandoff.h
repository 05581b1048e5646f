#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace TarselMacCore {

// How a command reaches the user's terminal: put on the clipboard, and a terminal window opened. The
// application never runs an install or sign-in command itself; the user pastes it and presses Return.
class TerminalHandoff {
public:
    virtual ~TerminalHandoff() = default;
    // Replaces the clipboard's text with the command, unchanged.
    virtual void copy(const QString &command) = 0;
    // Opens a terminal; true when one started. Never throws.
    virtual QCoro::Task<bool> openTerminal() = 0;
};

namespace TerminalHandoffFlow {

enum class Result { opened, copiedOnly };

// Copies first, so the command is on the clipboard even when no terminal opens, then opens one. The
// hand-off must outlive the returned task.
QCoro::Task<Result> run(QString command, TerminalHandoff *handoff);

} // namespace TerminalHandoffFlow

} // namespace TarselMacCore
