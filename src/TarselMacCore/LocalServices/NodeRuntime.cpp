/*
 * Finds a Node executable that meets a minimum version and words the message for when there is
 * none. The search builds an ordered list of distinct paths, asks each executable one for its
 * version and collects the outcomes in a report. A usable explicit or bundled path wins at once;
 * otherwise the highest version does, and the login shell is consulted only when nothing else
 * served. The same version parser reads required ranges, folder names and program output. File and
 * process access goes through the functions in System, any of which may be empty.
 */
#include "TarselMacCore/LocalServices/NodeRuntime.h"

#include "TarselMacCore/LocalServices/BoundedCommand.h"
#include "TarselMacCore/LocalServices/LoginShellProbe.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace TarselMacCore {

// Takes one to three numeric parts after an optional v and fills missing ones with zero: "v20.11"
// gives 20.11.0. Text from the first '-', '+' or space on is dropped, so "22.0.0-rc.1" counts as
// 22.0.0. Words and wildcards such as "18.x" give nothing.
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
    // Empty parts are kept so that "20..1" is rejected below instead of being read as 20.1. Empty
    // text yields one empty part and fails the same way.
    const QStringList pieces = trimmed.split(u'.', Qt::KeepEmptyParts);
    if (pieces.isEmpty() || pieces.size() > 3)
        return std::nullopt;
    qint64 numbers[3] = {0, 0, 0};
    for (int i = 0; i < pieces.size(); ++i) {
        const QString &piece = pieces.at(i);
        // Six digits at most, so a part never exceeds 999999 and the conversion cannot overflow.
        if (piece.isEmpty() || piece.size() > 6)
            return std::nullopt;
        for (const QChar c : piece) {
            // Compared with the ASCII digits, since QChar's own digit test also accepts those of
            // other scripts.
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

// Reduces a range to one minimum, taken from its first alternative: "^18.17.0 || >=20" gives
// 18.17.0. Upper bounds are not kept, so ">=18 <21" gives 18.0.0.
std::optional<NodeRequirement> NodeRequirement::fromEnginesRange(const QString &range)
{
    QString text = range.trimmed();
    const qsizetype alternative = text.indexOf(QStringLiteral("||"));
    if (alternative >= 0)
        text.truncate(alternative);
    text = text.trimmed();
    // At most one operator is removed, along with spaces after it, so ">= 18" works. Others stay
    // in the text and make the parse fail: "<21" and "*" give no requirement.
    for (const auto *op : {">=", "^", "~", "="}) {
        if (text.startsWith(QLatin1String(op))) {
            text = text.mid(qsizetype(qstrlen(op))).trimmed();
            break;
        }
    }
    // Only the first word counts, so "18 - 20" gives 18.0.0.
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    const auto version = NodeVersion::parse(words.isEmpty() ? QString() : words.first());
    if (!version)
        return std::nullopt;
    return NodeRequirement{*version};
}

std::optional<NodeRequirement> NodeRequirement::fromPackageJSON(const QByteArray &bytes)
{
    // With exceptions turned off, malformed input gives a discarded value, which is not an object
    // and so ends in the next check. The type checks that follow keep the final get from throwing.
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

namespace {

// `raw` is the form toString() writes and fromString() reads, `label` the wording for people.
struct SourceNames {
    NodeRuntime::Source source;
    const char *raw;
    const char *label;
};

// Needs a row for each source: without one, label() and toString() give an empty string. The raw
// names must differ, as fromString() takes the first match.
constexpr SourceNames sourceNames[] = {
    {NodeRuntime::Source::explicitPath, "explicit", "TARSEL_NODE"},
    {NodeRuntime::Source::bundled, "bundled", "bundled with Tarsel"},
    {NodeRuntime::Source::processPath, "processPath", "app PATH"},
    {NodeRuntime::Source::userInstall, "userInstall", "your home folder"},
#ifdef Q_OS_MACOS
    {NodeRuntime::Source::system, "system", "Homebrew or system"},
#else
    {NodeRuntime::Source::system, "system", "system"},
#endif
    {NodeRuntime::Source::loginShell, "loginShell", "your login shell"},
};

#ifdef Q_OS_MACOS
// Names the places candidates() and the login shell step look in, so a change there belongs here
// too. The closing space separates it from the sentence failureMessage() adds.
constexpr auto noneFound = "No Node was found in TARSEL_NODE, the app's PATH, nvm, Volta, fnm, mise, asdf, "
                           "~/.local/bin, Homebrew, /usr/local/bin or your login shell. ";
constexpr auto installExample = "brew install node";
// Tried in this order; between equal versions the earlier path is kept.
const char *const systemNodes[] = {"/opt/homebrew/bin/node", "/usr/local/bin/node", "/usr/bin/node"};
// Relative to the home folder.
const char *const fnmRoots[] = {".local/share/fnm/node-versions",
                                "Library/Application Support/fnm/node-versions", ".fnm/node-versions"};
#else
constexpr auto noneFound = "No Node was found in TARSEL_NODE, the app's PATH, nvm, Volta, fnm, mise, asdf, "
                           "~/.local/bin, /usr/local/bin, /usr/bin or your login shell. ";
constexpr auto installExample = "nvm install --lts";
const char *const systemNodes[] = {"/usr/local/bin/node", "/usr/bin/node"};
const char *const fnmRoots[] = {".local/share/fnm/node-versions", ".fnm/node-versions"};
#endif

// Avoids a doubled slash. The PATH entries "/usr/bin" and "/usr/bin/" both give "/usr/bin/node",
// which lets candidates() recognise the repetition by its text.
QString appended(const QString &folder, const QString &component)
{
    return folder.endsWith(u'/') ? QString(folder + component) : QString(folder + u'/' + component);
}

} // namespace

QString NodeRuntime::label(Source source)
{
    for (const SourceNames &names : sourceNames) {
        if (names.source == source)
            return QLatin1String(names.label);
    }
    return {};
}

QString NodeRuntime::toString(Source source)
{
    for (const SourceNames &names : sourceNames) {
        if (names.source == source)
            return QLatin1String(names.raw);
    }
    return {};
}

std::optional<NodeRuntime::Source> NodeRuntime::fromString(const QString &text)
{
    for (const SourceNames &names : sourceNames) {
        if (text == QLatin1String(names.raw))
            return names.source;
    }
    return std::nullopt;
}

// Mentions only programs that ran but did not serve. Missing explicit or bundled paths are in
// `tried` but not shown, so if nothing else was found the text says that no Node was found.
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
        // Names four programs at most, to keep the message short.
        if (found.size() == 4)
            break;
    }
    if (found.isEmpty())
        text += QLatin1String(noneFound);
    else
        text += QStringLiteral("It found only: ") + found.join(QStringLiteral("; ")) + QStringLiteral(". ");
    // The arguments apply to this literal alone, not to the text gathered so far, so a percent
    // sign in a listed path is left as it is.
    text +=
        QStringLiteral("Install Node %1 or newer (for example `%2`), or set TARSEL_NODE to the full path of "
                       "a Node binary, then reopen Tarsel.")
            .arg(requirement.minimum.major)
            .arg(QLatin1String(installExample));
    return text;
}

NodeRuntimeLocator::System NodeRuntimeLocator::System::live()
{
    System system;
    system.isExecutable = [](const QString &path) {
        const QFileInfo info(path);
        // The file test is needed because folders usually carry the execute permission too.
        return info.isFile() && info.isExecutable();
    };
    system.listDirectory = [](const QString &path) {
        return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    };
    system.nodeVersion = [](const QString &path) -> std::optional<QString> {
        const QString folder = QFileInfo(path).path();
        return BoundedCommand::run(path, {QStringLiteral("--version")},
                                   BoundedCommand::minimalEnvironment(folder, QDir::homePath()), 2.0, 128);
    };
    // The shared probe is reached only when this function is called, which locate() does after all
    // other candidates have failed.
    system.loginShellNode = [] { return LoginShellProbe::shared().result().nodePath; };
    return system;
}

// Gives the folder names as found, not the parsed versions, because callers build paths from them.
// With "v18.20.0", "system" and "v22.1.0" the result is "v22.1.0", "v18.20.0"; names that do not
// parse are left out.
QStringList NodeRuntimeLocator::versionDirectories(const QString &root) const
{
    const QStringList entries = system.listDirectory ? system.listDirectory(root) : QStringList();
    QList<std::pair<NodeVersion, QString>> versions;
    for (const QString &entry : entries) {
        if (const auto version = NodeVersion::parse(entry))
            versions.append({*version, entry});
    }
    // The swapped operands sort the newest first. Equal versions, such as "20" and "20.0.0", stay
    // in listing order.
    std::stable_sort(versions.begin(), versions.end(),
                     [](const auto &a, const auto &b) { return b.first < a.first; });
    QStringList names;
    for (const auto &[version, name] : versions) {
        // Every name can lead to a program being run, so at most the eight newest of a root are
        // kept.
        if (names.size() == 8)
            break;
        names << name;
    }
    return names;
}

// Lists paths without checking that they exist. The order carries meaning: the explicit and
// bundled paths must come first because locate() stops at the first of them that works, and among
// the others the earlier one wins a tie.
QList<std::pair<QString, NodeRuntime::Source>> NodeRuntimeLocator::candidates() const
{
    using Source = NodeRuntime::Source;
    QList<std::pair<QString, Source>> list;
    const auto add = [&list](const QString &path, Source source) {
        // The first source to name a path keeps it: if TARSEL_NODE is /usr/bin/node, that path
        // counts as explicit and is not added again as a system one. Paths are compared as text,
        // so two links to one file are two candidates.
        const bool seen = std::any_of(list.cbegin(), list.cend(),
                                      [&](const auto &candidate) { return candidate.first == path; });
        if (!seen)
            list.append({path, source});
    };
    const QString explicitPath = environment.value(QStringLiteral("TARSEL_NODE")).trimmed();
    if (!explicitPath.isEmpty())
        add(explicitPath, Source::explicitPath);
    if (bundledNodePath)
        add(*bundledNodePath, Source::bundled);
    for (const QString &folder : environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts)) {
        // Relative entries such as "." are skipped, as they would depend on the app's working
        // folder.
        if (folder.startsWith(u'/'))
            add(appended(folder, QStringLiteral("node")), Source::processPath);
    }
    // An empty or relative home adds no candidates.
    if (homeDirectory.startsWith(u'/')) {
        const QString &home = homeDirectory;
        add(appended(home, QStringLiteral(".local/bin/node")), Source::userInstall);
        add(appended(home, QStringLiteral(".volta/bin/node")), Source::userInstall);
        // nvm, fnm and mise keep a folder for each version, which has to be listed; Volta, asdf
        // and ~/.local/bin offer one fixed path.
        const QString nvm = appended(home, QStringLiteral(".nvm/versions/node"));
        for (const QString &version : versionDirectories(nvm))
            add(nvm + u'/' + version + QStringLiteral("/bin/node"), Source::userInstall);
        for (const char *relative : fnmRoots) {
            const QString root = appended(home, QLatin1String(relative));
            for (const QString &version : versionDirectories(root))
                add(root + u'/' + version + QStringLiteral("/installation/bin/node"), Source::userInstall);
        }
        add(appended(home, QStringLiteral(".asdf/shims/node")), Source::userInstall);
        const QString mise = appended(home, QStringLiteral(".local/share/mise/installs/node"));
        for (const QString &version : versionDirectories(mise))
            add(mise + u'/' + version + QStringLiteral("/bin/node"), Source::userInstall);
    }
    for (const char *path : systemNodes)
        add(QLatin1String(path), Source::system);
    return list;
}

namespace {

// Examines one candidate: appends at most one entry to `tried` and gives the runtime when it is usable.
std::optional<NodeRuntime> examine(const NodeRuntimeLocator &locator, const QString &path,
                                   NodeRuntime::Source source, QList<NodeCandidateResult> &tried)
{
    using Outcome = NodeCandidateResult::Outcome;
    NodeCandidateResult result{path, source, Outcome::missing, {}};
    // A relative path is never tried: TARSEL_NODE set to "node" is reported as missing.
    const bool executable =
        path.startsWith(u'/') && locator.system.isExecutable && locator.system.isExecutable(path);
    if (!executable) {
        // Ordinary places that hold nothing leave no trace; a named one that does not work is reported.
        if (source == NodeRuntime::Source::explicitPath || source == NodeRuntime::Source::bundled)
            tried.append(result);
        return std::nullopt;
    }
    const std::optional<QString> output =
        locator.system.nodeVersion ? locator.system.nodeVersion(path) : std::nullopt;
    // Built once and reused. Blank lines are skipped, so "\nv20.1.0\n" still yields v20.1.0, but
    // only the first line with text is parsed: a notice printed before the version makes it
    // unreadable.
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n\\x{000B}\\x{000C}\\x{0085}\\x{2028}"
                                                              "\\x{2029}]"));
    const QStringList lines = output ? output->split(lineBreaks, Qt::SkipEmptyParts) : QStringList();
    const auto version = lines.isEmpty() ? std::nullopt : NodeVersion::parse(lines.first());
    if (!version) {
        result.outcome = Outcome::versionUnreadable;
        tried.append(result);
        return std::nullopt;
    }
    // Set before the requirement is tested, because the message for a too old Node shows its
    // version.
    result.version = *version;
    if (!locator.requirement.isSatisfiedBy(*version)) {
        result.outcome = Outcome::tooOld;
        tried.append(result);
        return std::nullopt;
    }
    // Means usable, not chosen: several candidates can be accepted in one report.
    result.outcome = Outcome::accepted;
    tried.append(result);
    return NodeRuntime{path, *version, source};
}

} // namespace

// An explicit or bundled path that fails is recorded and the search goes on, so a wrong
// TARSEL_NODE does not by itself leave the app without Node.
NodeRuntimeReport NodeRuntimeLocator::locate() const
{
    NodeRuntimeReport report;
    report.requirement = requirement;
    for (const auto &[path, source] : candidates()) {
        const std::optional<NodeRuntime> runtime = examine(*this, path, source, report.tried);
        if (!runtime)
            continue;
        if (source == NodeRuntime::Source::explicitPath || source == NodeRuntime::Source::bundled) {
            report.runtime = runtime;
            return report;
        }
        // The comparison is strict, so an equal version does not replace an earlier one. After
        // 20.1.0 from PATH, a system 20.1.0 changes nothing, while 22.0.0 takes over.
        if (!report.runtime || report.runtime->version < runtime->version)
            report.runtime = runtime;
    }
    if (report.runtime)
        return report;
    const std::optional<QString> shellNode = system.loginShellNode ? system.loginShellNode() : std::nullopt;
    if (!shellNode)
        return report;
    // A path that already failed is not run a second time and gets no second entry.
    const bool alreadyTried = std::any_of(report.tried.cbegin(), report.tried.cend(),
                                          [&](const NodeCandidateResult &r) { return r.path == *shellNode; });
    // May give nothing; the runtime then stays empty and `tried` holds the reason, unless the path
    // was not executable, which leaves no entry for this source.
    if (!alreadyTried)
        report.runtime = examine(*this, *shellNode, NodeRuntime::Source::loginShell, report.tried);
    return report;
}

} // namespace TarselMacCore
