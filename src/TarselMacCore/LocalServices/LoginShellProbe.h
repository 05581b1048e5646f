#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

namespace TarselMacCore {

// Asks the user's login shell, once per process, what "node" resolves to there, its PATH, and which of the
// provider key variables its start-up files set (names only). Thread-safe; the shell runs outside the lock,
// so overlapping first callers may each run it and the first result stored is the one everybody gets.
class LoginShellProbe {
public:
    struct Result {
        std::optional<QString> nodePath;
        QStringList pathEntries;
        QStringList environmentNames;
        bool operator==(const Result &) const = default;
    };
    // The script text to the shell's output, or none.
    using Runner = std::function<std::optional<QString>(const QString &script)>;

    explicit LoginShellProbe(Runner runner);

    // The process's one probe, over the user's own login shell.
    static LoginShellProbe &shared();

    Result result();

    // The script the shell runs: prints the markers below, one per line. It is written for the POSIX shell
    // family (bash, zsh, dash); a shell of another syntax prints no marker and gives the empty result.
    static QString script();
    static Result parse(const QString &output);

    // Runs `shell` as an interactive login shell ("-lic") in the minimal environment with TERM=dumb,
    // 4 seconds at most and 65,536 bytes of output.
    static std::optional<QString> runShell(const QString &shell, const QString &home, const QString &script);
    // The user's shell from the password database, or none.
    static std::optional<QString> userShell();

private:
    std::mutex m_lock;
    std::optional<Result> m_cached;
    Runner m_runner;
};

} // namespace TarselMacCore
