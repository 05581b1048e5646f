/*
 * Reads the server's output line by line into a migration's progress and a reason for a later
 * exit. take tries the kinds of line in a fixed order: progress, migration end, start failure,
 * error record; the first match ends the work on that line. The latest reason wins, and a flag
 * kept beside it tells exitSentence which wording fits.
 */
#include "TarselMacCore/LocalServices/LocalServerOutput.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace TarselMacCore {

namespace {

const QString couldNotStart = QStringLiteral("could not start: ");

// A structured log record carries its level as a number; 50 and above are errors.
constexpr int errorLevel = 50;

} // namespace

std::optional<double> LocalServerOutput::migrationProgress(const QString &line)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("\\[migration\\] progress ([01]\\.[0-9]{3})")));
    const QRegularExpressionMatch match = pattern.match(line.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const double fraction = match.captured(1).toDouble();
    // The pattern also admits 1.001 to 1.999, which are not fractions of a whole.
    if (fraction > 1.0)
        return std::nullopt;
    return fraction;
}

bool LocalServerOutput::isMigrationDone(const QString &line)
{
    return line.trimmed() == QLatin1String("[migration] done");
}

// Parsing runs without exceptions: broken JSON gives a value that is not an object, and the line
// then stays as it was.
QString LocalServerOutput::message(const QString &line)
{
    QString text = line.trimmed();
    if (text.startsWith(u'{')) {
        const QByteArray bytes = text.toUtf8();
        const auto record = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (record.is_object()) {
            const auto msg = record.find("msg");
            if (msg != record.end() && msg->is_string())
                text = QString::fromStdString(msg->get<std::string>()).trimmed();
        }
    }
    const QString prefix = QStringLiteral("[server] ");
    // Repeated prefixes all go: "[server] [server] ready" becomes "ready".
    while (text.startsWith(prefix))
        text = text.mid(prefix.size());
    return text;
}

void LocalServerOutput::take(const QString &line)
{
    if (const std::optional<double> fraction = migrationProgress(line)) {
        // Only a larger fraction counts as movement. After 0.420, another 0.420 or a 0.300 changes
        // nothing, so a stuck migration cannot keep extending the readiness wait.
        if (!m_progress || *fraction > *m_progress) {
            m_progress = fraction;
            ++m_movements;
        }
        return;
    }
    if (isMigrationDone(line)) {
        // An end without progress before it, or a second end, is not a movement.
        if (m_progress)
            ++m_movements;
        m_progress.reset();
        return;
    }
    const QString text = message(line);
    // The phrase may stand anywhere in the text, and what follows it is the reason. An empty
    // reason leaves the earlier words in place.
    if (const qsizetype at = text.indexOf(couldNotStart); at >= 0) {
        const QString reason = text.mid(at + couldNotStart.size()).trimmed();
        if (!reason.isEmpty()) {
            m_lastWords = reason;
            m_couldNotStart = true;
        }
        return;
    }
    // A structured error record names what went wrong even when it is not a start failure.
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(u'{')) {
        const QByteArray bytes = trimmed.toUtf8();
        const auto record = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (record.is_object()) {
            const auto level = record.find("level");
            if (level != record.end() && level->is_number_integer() && level->get<int>() >= errorLevel &&
                !text.isEmpty()) {
                // Clearing the flag matters when a start failure came before: the new words belong
                // under "stopped", not "could not start".
                m_lastWords = text;
                m_couldNotStart = false;
            }
        }
    }
}

QString LocalServerOutput::exitSentence(int exitCode) const
{
    if (m_lastWords && m_couldNotStart)
        return QStringLiteral("The local server could not start: ") + *m_lastWords;
    if (m_lastWords)
        return QStringLiteral("The local server stopped (exit %1): ").arg(exitCode) + *m_lastWords;
    return QStringLiteral("The local server stopped (exit %1).").arg(exitCode);
}

} // namespace TarselMacCore
