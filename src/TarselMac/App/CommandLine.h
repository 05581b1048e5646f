#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace TarselMac {

// The switches a person types: "--help" and "--version" are answered without starting anything, and a
// switch that neither the application nor Qt knows ends the start with a sentence and a non-zero status.
// Every other argument (the launch modes, Qt's own options, URLs) is left to the application.
namespace CommandLine {

// What to print and the exit status, when the arguments are answered here; none when the application
// starts. `arguments` holds the program's name first.
struct Answer {
    QString standardOutput;
    QString standardError;
    int status = 0;

    bool operator==(const Answer &) const = default;
};

std::optional<Answer> answer(const QStringList &arguments, const QString &version);

// The same for the process's own arguments, printed; the exit status when the process should end now.
std::optional<int> answerProcess(int argc, char **argv, const QString &version);

} // namespace CommandLine

} // namespace TarselMac
