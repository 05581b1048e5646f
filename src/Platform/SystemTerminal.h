#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace Platform {

// The user's terminal and clipboard, for commands the user runs by hand. Nothing here runs a command: a
// terminal is only opened, empty, in the home folder.
namespace SystemTerminal {

// Replaces the clipboard's text.
void copyToClipboard(const QString &text);

// The terminal to open: $TERMINAL when it names an executable (an absolute path, or a name found on
// PATH), else the system's "x-terminal-emulator"; none when neither exists.
std::optional<QString> terminalProgram(const QProcessEnvironment &environment);

// Starts the terminal detached, with no argument, in the home folder; true when it started.
bool openTerminal(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

} // namespace SystemTerminal

} // namespace Platform
