#pragma once

#include <QList>
#include <QMap>
#include <QString>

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
    enum class Source { explicitPath, processPath };

    QString path;
    NodeVersion version;
    Source source = Source::processPath;

    // "TARSEL_NODE" or "app PATH".
    static QString label(Source source);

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

// Looks for Node in TARSEL_NODE (an explicit choice wins at once) and then along PATH (the newest wins).
struct NodeRuntimeLocator {
    // The outside operations of the search, replaceable in tests.
    struct System {
        std::function<bool(const QString &path)> isExecutable;
        // What the executable prints for "--version", or none when it fails, hangs or prints nothing.
        std::function<std::optional<QString>(const QString &path)> nodeVersion;

        static System live();
    };

    QMap<QString, QString> environment;
    NodeRequirement requirement;
    System system;

    NodeRuntimeReport locate() const;
};

} // namespace TarselMacCore
