#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <compare>
#include <functional>
#include <optional>

namespace TarselMacCore {

// A Node release number as `node --version` prints it.
struct NodeVersion {
    qint64 major = 0;
    qint64 minor = 0;
    qint64 patch = 0;

    // "v22.3.0", "22.3", "22.3.0-nightly" and "22" read; anything else gives none.
    static std::optional<NodeVersion> parse(const QString &text);
    // "v" followed by the three numbers joined with ".".
    QString description() const;

    auto operator<=>(const NodeVersion &) const = default;
};

// The oldest Node the local programs run on.
struct NodeRequirement {
    NodeVersion minimum;

    // Used when the server's package manifest names none.
    static NodeRequirement repositoryDefault() { return {NodeVersion{23, 4, 0}}; }
    // The first alternative of a package manifest's "engines" range (">=20", "^20 || ^22"), or none.
    static std::optional<NodeRequirement> fromEnginesRange(const QString &range);
    // The "engines"."node" range of a package manifest, or none when it has no usable one.
    static std::optional<NodeRequirement> fromPackageJSON(const QByteArray &bytes);

    bool isSatisfiedBy(const NodeVersion &version) const { return !(version < minimum); }
    // "Node 20.0 or newer".
    QString description() const;

    bool operator==(const NodeRequirement &) const = default;
};

// One Node executable that was accepted, and where it was found.
struct NodeRuntime {
    // In the order the search looks.
    enum class Source { explicitPath, bundled, processPath, userInstall, system, loginShell };

    QString path;
    NodeVersion version;
    Source source = Source::processPath;

    // Where it was found, in the user's words: "TARSEL_NODE", "app PATH", "your login shell" ...
    static QString label(Source source);
    // "explicit", "bundled", "processPath", "userInstall", "system", "loginShell".
    static QString toString(Source source);
    static std::optional<Source> fromString(const QString &text);

    bool operator==(const NodeRuntime &) const = default;
};

// What became of one candidate path.
struct NodeCandidateResult {
    enum class Outcome { accepted, tooOld, missing, versionUnreadable };

    QString path;
    NodeRuntime::Source source = NodeRuntime::Source::processPath;
    Outcome outcome = Outcome::missing;
    NodeVersion version; // accepted and tooOld only

    bool operator==(const NodeCandidateResult &) const = default;
};

// The outcome of a Node search: the chosen runtime, the requirement and every candidate that left a trace.
struct NodeRuntimeReport {
    std::optional<NodeRuntime> runtime;
    NodeRequirement requirement;
    QList<NodeCandidateResult> tried;

    // The sentence shown when no runtime was found.
    QString failureMessage() const;

    bool operator==(const NodeRuntimeReport &) const = default;
};

// Looks for Node where people keep it: TARSEL_NODE and the application's own copy (either wins at once when
// usable), then PATH, the version managers of the home folder (nvm, Volta, fnm, mise, asdf, ~/.local/bin)
// and the system folders, where the newest wins; the login shell is asked only when all of those failed.
struct NodeRuntimeLocator {
    // The outside operations of the search, replaceable in tests. An operation left empty finds nothing.
    struct System {
        std::function<bool(const QString &path)> isExecutable;
        // The entry names of a folder; empty when it cannot be listed.
        std::function<QStringList(const QString &path)> listDirectory;
        // What the executable prints for "--version", or none when it fails, hangs or prints nothing.
        std::function<std::optional<QString>(const QString &path)> nodeVersion;
        // Where the user's login shell finds "node", or none.
        std::function<std::optional<QString>()> loginShellNode;

        static System live();
    };

    QMap<QString, QString> environment;
    QString homeDirectory;
    std::optional<QString> bundledNodePath;
    NodeRequirement requirement;
    System system;

    // Every place looked at, in order, with its source; duplicates removed keeping the first.
    QList<std::pair<QString, NodeRuntime::Source>> candidates() const;
    // The names of the folder's entries that read as versions, newest first (at most eight).
    QStringList versionDirectories(const QString &root) const;
    NodeRuntimeReport locate() const;
};

} // namespace TarselMacCore
