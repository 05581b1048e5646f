/*
 * Finds a terminal program and starts it detached, and puts text on the clipboard. openTerminal
 * takes its program from terminalProgram, which passes each candidate name through the same
 * executable lookup, so a name that lookup turns down is never started. No state is kept between
 * calls.
 */
#include "Platform/SystemTerminal.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

namespace Platform::SystemTerminal {

namespace {

std::optional<QString> executable(const QString &name, const QProcessEnvironment &environment)
{
    if (name.isEmpty())
        return std::nullopt;
    if (name.startsWith(u'/')) {
        const QFileInfo info(name);
        if (info.isFile() && info.isExecutable())
            return name;
        return std::nullopt;
    }
    // A bare name only: a relative path would depend on the working folder.
    if (name.contains(u'/'))
        return std::nullopt;
    // Empty PATH entries, which a shell reads as the working folder, are dropped: "/usr/bin::/bin"
    // gives two folders.
    const QStringList path = environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts);
    const QString found = QStandardPaths::findExecutable(name, path);
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

} // namespace

void copyToClipboard(const QString &text)
{
    // Only the clipboard proper is set; the X11 primary selection stays as it was.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text, QClipboard::Clipboard);
}

std::optional<QString> terminalProgram(const QProcessEnvironment &environment)
{
    // The value is looked up whole, not split into words: "xterm -e" is sought as a program of
    // that name and, when not found, the fallback below is tried.
    if (auto chosen = executable(environment.value(QStringLiteral("TERMINAL")), environment))
        return chosen;
    return executable(QStringLiteral("x-terminal-emulator"), environment);
}

bool openTerminal(const QProcessEnvironment &environment)
{
    const std::optional<QString> program = terminalProgram(environment);
    if (!program)
        return false;
    // `environment` only chooses the program; the terminal itself inherits this process's
    // environment.
    QProcess process;
    process.setProgram(*program);
    process.setArguments({});
    process.setWorkingDirectory(QDir::homePath());
    // The terminal outlives this call, so it gets the null device instead of sharing the
    // application's standard streams.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

} // namespace Platform::SystemTerminal
