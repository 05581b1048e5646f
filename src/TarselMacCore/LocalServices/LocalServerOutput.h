#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace TarselMacCore {

// What one run of the local server said on its output: the progress of a data migration it reports
// while it is not listening yet, and its last words before it ended, from which the user's sentence is
// taken. Lines arrive one at a time, on the main thread.
class LocalServerOutput {
public:
    // "[migration] progress 0.420": a fraction from 0 to 1 with three decimals; none for any other line.
    static std::optional<double> migrationProgress(const QString &line);
    // "[migration] done".
    static bool isMigrationDone(const QString &line);
    // The text of a line as the server meant it: a JSON log record's "msg", without a leading "[server] ".
    static QString message(const QString &line);

    // Takes one line of output.
    void take(const QString &line);

    // The fraction while a migration runs; none before one starts and after it is done.
    const std::optional<double> &progress() const { return m_progress; }
    // Counts each forward move of a migration (a larger fraction, or its end). The readiness wait starts
    // its count again whenever this changes.
    int movements() const { return m_movements; }
    // Why the server said it could not start ("providers.json is not valid JSON"), or its last error record.
    const std::optional<QString> &lastWords() const { return m_lastWords; }

    // The run ended with this exit status (the signal's number for a killed process).
    void ended(int exitCode) { m_exitCode = exitCode; }
    const std::optional<int> &exitCode() const { return m_exitCode; }

    // The sentence for the user when the run ended: the server's own reason when it gave one, otherwise
    // "The local server stopped (exit N).".
    QString exitSentence(int exitCode) const;

private:
    std::optional<double> m_progress;
    int m_movements = 0;
    std::optional<QString> m_lastWords;
    bool m_couldNotStart = false;
    std::optional<int> m_exitCode;
};

} // namespace TarselMacCore
