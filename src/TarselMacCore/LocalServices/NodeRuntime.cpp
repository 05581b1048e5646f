#include "TarselMacCore/LocalServices/NodeRuntime.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace TarselMacCore {

std::optional<NodeVersion> NodeVersion::parse(const QString &text)
{
    QString trimmed = text.trimmed();
    if (trimmed.startsWith(u'v') || trimmed.startsWith(u'V'))
        trimmed.remove(0, 1);
    for (int i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        if (c == u'-' || c == u'+' || c == u' ') {
            trimmed.truncate(i);
            break;
        }
    }
    const QStringList pieces = trimmed.split(u'.', Qt::KeepEmptyParts);
    if (pieces.isEmpty() || pieces.size() > 3)
        return std::nullopt;
    qint64 numbers[3] = {0, 0, 0};
    for (int i = 0; i < pieces.size(); ++i) {
        const QString &piece = pieces.at(i);
        if (piece.isEmpty() || piece.size() > 6)
            return std::nullopt;
        for (const QChar c : piece) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
        numbers[i] = piece.toLongLong();
    }
    return NodeVersion{numbers[0], numbers[1], numbers[2]};
}

QString NodeVersion::description() const
{
    return QStringLiteral("v%1.%2.%3").arg(major).arg(minor).arg(patch);
}

std::optional<NodeRequirement> NodeRequirement::fromEnginesRange(const QString &range)
{
    QString text = range.trimmed();
    const qsizetype alternative = text.indexOf(QStringLiteral("||"));
    if (alternative >= 0)
        text.truncate(alternative);
    text = text.trimmed();
    for (const auto *op : {">=", "^", "~", "="}) {
        if (text.startsWith(QLatin1String(op))) {
            text = text.mid(qsizetype(qstrlen(op))).trimmed();
            break;
        }
    }
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    const auto version = NodeVersion::parse(words.isEmpty() ? QString() : words.first());
    if (!version)
        return std::nullopt;
    return NodeRequirement{*version};
}

std::optional<NodeRequirement> NodeRequirement::fromPackageJSON(const QByteArray &bytes)
{
    const nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const auto engines = json.find("engines");
    if (engines == json.end() || !engines->is_object())
        return std::nullopt;
    const auto node = engines->find("node");
    if (node == engines->end() || !node->is_string())
        return std::nullopt;
    return fromEnginesRange(QString::fromStdString(node->get<std::string>()));
}

QString NodeRequirement::description() const
{
    return QStringLiteral("Node %1.%2 or newer").arg(minimum.major).arg(minimum.minor);
}

QString NodeRuntime::label(Source source)
{
    switch (source) {
    case Source::explicitPath:
        return QStringLiteral("TARSEL_NODE");
    case Source::processPath:
        break;
    }
    return QStringLiteral("app PATH");
}

QString NodeRuntimeReport::failureMessage() const
{
    QString text =
        QStringLiteral("Tarsel could not find ") + requirement.description() + QStringLiteral(". ");
    QStringList found;
    for (const NodeCandidateResult &result : tried) {
        if (result.outcome == NodeCandidateResult::Outcome::tooOld)
            found << result.path + QStringLiteral(" (") + result.version.description() +
                         QStringLiteral(", too old)");
        else if (result.outcome == NodeCandidateResult::Outcome::versionUnreadable)
            found << result.path + QStringLiteral(" (did not report a version)");
        if (found.size() == 4)
            break;
    }
    if (found.isEmpty())
        text += QStringLiteral("No Node was found in TARSEL_NODE or the app's PATH. ");
    else
        text += QStringLiteral("It found only: ") + found.join(QStringLiteral("; ")) + QStringLiteral(". ");
    text += QStringLiteral("Install Node %1 or newer, or set TARSEL_NODE to the full path of a Node binary, "
                           "then reopen Tarsel.")
                .arg(requirement.minimum.major);
    return text;
}

NodeRuntimeLocator::System NodeRuntimeLocator::System::live()
{
    System system;
    system.isExecutable = [](const QString &path) {
        const QFileInfo info(path);
        return info.isFile() && info.isExecutable();
    };
    system.nodeVersion = [](const QString &path) -> std::optional<QString> {
        QProcess process;
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(path, {QStringLiteral("--version")});
        if (!process.waitForStarted(2000))
            return std::nullopt;
        if (!process.waitForFinished(2000)) {
            process.kill();
            process.waitForFinished(500);
            return std::nullopt;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        const QByteArray output = process.readAllStandardOutput().left(128);
        if (output.isEmpty())
            return std::nullopt;
        return QString::fromUtf8(output);
    };
    return system;
}

NodeRuntimeReport NodeRuntimeLocator::locate() const
{
    NodeRuntimeReport report;
    report.requirement = requirement;

    QList<std::pair<QString, NodeRuntime::Source>> candidates;
    const QString explicitPath = environment.value(QStringLiteral("TARSEL_NODE")).trimmed();
    if (!explicitPath.isEmpty())
        candidates.append({explicitPath, NodeRuntime::Source::explicitPath});
    for (const QString &folder : environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts)) {
        if (!folder.startsWith(u'/'))
            continue;
        const QString path =
            folder.endsWith(u'/') ? folder + QStringLiteral("node") : folder + QStringLiteral("/node");
        const bool seen = std::any_of(candidates.cbegin(), candidates.cend(),
                                      [&](const auto &candidate) { return candidate.first == path; });
        if (!seen)
            candidates.append({path, NodeRuntime::Source::processPath});
    }

    for (const auto &[path, source] : candidates) {
        NodeCandidateResult result{path, source, NodeCandidateResult::Outcome::missing, {}};
        if (!path.startsWith(u'/') || !system.isExecutable(path)) {
            if (source == NodeRuntime::Source::explicitPath)
                report.tried.append(result);
            continue;
        }
        const std::optional<QString> output = system.nodeVersion(path);
        const QStringList lines =
            output ? output->split(QRegularExpression(QStringLiteral("[\\r\\n]")), Qt::SkipEmptyParts)
                   : QStringList();
        const auto version = lines.isEmpty() ? std::nullopt : NodeVersion::parse(lines.first());
        if (!version) {
            result.outcome = NodeCandidateResult::Outcome::versionUnreadable;
            report.tried.append(result);
            continue;
        }
        result.version = *version;
        if (!requirement.isSatisfiedBy(*version)) {
            result.outcome = NodeCandidateResult::Outcome::tooOld;
            report.tried.append(result);
            continue;
        }
        result.outcome = NodeCandidateResult::Outcome::accepted;
        report.tried.append(result);
        const NodeRuntime runtime{path, *version, source};
        if (source == NodeRuntime::Source::explicitPath) {
            report.runtime = runtime;
            return report;
        }
        if (!report.runtime || report.runtime->version < *version)
            report.runtime = runtime;
    }
    return report;
}

} // namespace TarselMacCore
