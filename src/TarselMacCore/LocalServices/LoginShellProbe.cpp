/*
 * Finds out what the user's login shell knows by running a small script in it and reading the
 * marked lines it prints. `shared()` supplies a runner that looks up the shell and starts it;
 * `result()` passes the script to that runner, hands the text to `parse()` and keeps the outcome
 * for later calls. The script and the parser share the three marker texts, so a change to one must
 * be made in the other.
 */
#include "TarselMacCore/LocalServices/LoginShellProbe.h"

#include "TarselMacCore/LocalServices/BoundedCommand.h"
#include "TarselMacCore/LocalServices/ProviderEnvironmentKeys.h"

#include <QDir>
#include <QRegularExpression>

#include <pwd.h>
#include <unistd.h>

namespace TarselMacCore {

namespace {

constexpr auto nodeMarker = "__TARSEL_NODE__";
constexpr auto pathMarker = "__TARSEL_PATH__";
constexpr auto envMarker = "__TARSEL_ENV__";

// Text made up only of blanks leaves both ends at the same index and gives an empty string.
QString trimSpacesAndTabs(QString text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

} // namespace

LoginShellProbe::LoginShellProbe(Runner runner)
    : m_runner(std::move(runner))
{
}

LoginShellProbe &LoginShellProbe::shared()
{
    // The static is built on first use, which C++ makes thread-safe; no shell starts until
    // `result()` calls the runner.
    static LoginShellProbe probe([](const QString &script) -> std::optional<QString> {
        const std::optional<QString> shell = userShell();
        if (!shell)
            return std::nullopt;
        return runShell(*shell, QDir::homePath(), script);
    });
    return probe;
}

LoginShellProbe::Result LoginShellProbe::result()
{
    {
        std::lock_guard guard(m_lock);
        if (m_cached)
            return *m_cached;
    }
    // A failed run is parsed as empty output, so its empty result is cached as well and the shell
    // is not asked again.
    const Result parsed = parse(m_runner ? m_runner(script()).value_or(QString()) : QString());
    std::lock_guard guard(m_lock);
    if (!m_cached)
        m_cached = parsed;
    return *m_cached;
}

// The first printf starts with a line break so that its marker begins a line even when start-up
// files left unfinished text. For a name such as FOO the loop evaluates `[ -n "${FOO-}" ]`; the
// `-` keeps an unset name from being an error under `set -u`. The closing `true` keeps a failed
// last test from becoming the exit status.
QString LoginShellProbe::script()
{
    // The names are the fixed list, so the indirect test may build its expression from them.
    return QStringLiteral("printf '\\n__TARSEL_NODE__%s\\n' \"$(command -v node 2>/dev/null)\"; "
                          "printf '__TARSEL_PATH__%s\\n' \"$PATH\"; for v in ") +
           ProviderEnvironmentKeys::names().join(u' ') +
           QStringLiteral("; do eval \"[ -n \\\"\\${$v-}\\\" ]\" && printf '__TARSEL_ENV__%s\\n' \"$v\"; "
                          "done; true");
}

LoginShellProbe::Result LoginShellProbe::parse(const QString &output)
{
    static const QRegularExpression lineBreaks(QStringLiteral("\\r\\n|[\\n\\r\\x{000B}\\x{000C}\\x{0085}"
                                                              "\\x{2028}\\x{2029}]"));
    Result result;
    const QStringList &allowed = ProviderEnvironmentKeys::names();
    // Markers count only at the start of a line, so other text printed by start-up files is passed
    // over.
    for (const QString &line : output.split(lineBreaks, Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String(nodeMarker))) {
            const QString value = trimSpacesAndTabs(line.mid(qstrlen(nodeMarker)));
            // An alias, a function or a missing node gives text without a leading slash, and the
            // path stays unset.
            if (value.startsWith(u'/'))
                result.nodePath = value;
        } else if (line.startsWith(QLatin1String(pathMarker))) {
            QStringList entries;
            // Empty and relative entries are dropped: `/usr/bin::bin:/opt/x` gives `/usr/bin` and
            // `/opt/x`.
            for (const QString &piece : line.mid(qstrlen(pathMarker)).split(u':', Qt::SkipEmptyParts)) {
                if (piece.startsWith(u'/'))
                    entries << piece;
            }
            result.pathEntries = entries;
        } else if (line.startsWith(QLatin1String(envMarker))) {
            const QString name = line.mid(qstrlen(envMarker));
            // Only names from the fixed list are accepted, each once, in the order printed.
            if (allowed.contains(name) && !result.environmentNames.contains(name))
                result.environmentNames << name;
        }
    }
    return result;
}

std::optional<QString> LoginShellProbe::runShell(const QString &shell, const QString &home,
                                                 const QString &script)
{
    QMap<QString, QString> environment = BoundedCommand::minimalEnvironment(std::nullopt, home);
    environment.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    return BoundedCommand::run(shell, {QStringLiteral("-lic"), script}, environment, 4.0, 65'536);
}

std::optional<QString> LoginShellProbe::userShell()
{
    passwd record{};
    passwd *entry = nullptr;
    char buffer[4096];
    // A user without a record gives return code 0 with a null `entry`, so both are tested. The
    // strings of the record lie in `buffer` and must be copied before returning.
    if (::getpwuid_r(::getuid(), &record, buffer, sizeof buffer, &entry) != 0 || !entry || !entry->pw_shell ||
        !*entry->pw_shell)
        return std::nullopt;
    return QString::fromLocal8Bit(entry->pw_shell);
}

} // namespace TarselMacCore
