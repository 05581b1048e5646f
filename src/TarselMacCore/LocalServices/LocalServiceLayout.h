#pragma once

#include "TarselMacCore/LocalServices/NodeRuntime.h"

#include <QMap>
#include <QString>

#include <optional>
#include <variant>

namespace TarselMacCore {

struct LocalServiceDiscovery;

// Where the local programs and their data are: the Node executable, the server's entry script and
// static files, and the data folders. Paths are absolute.
struct LocalServiceLayout {
    QString node;
    QString serverEntry;
    QString staticDir;
    QString companionEntry;
    QString userData;
    QString companionData;
    QString dataRoot;
    QString electronDataRoot;
    QString electronUserData;
    // The checkout root in a development run (TARSEL_REPO_ROOT); none otherwise.
    std::optional<QString> workingDirectory;
    std::optional<NodeRuntime> nodeRuntime;

    // The preferences key of a data folder the user chose.
    static constexpr auto savedDataRootPreferenceKey = "nativeDataRootPath";

    // The folders the discovery needs besides the environment.
    struct Folders {
        // The user's home folder when HOME is not set.
        QString home;
        // The per-user application data folder (Application Support on macOS, XDG_DATA_HOME here).
        QString applicationSupport;
        // The installed program's resource folder (server/, companion/, bridge/, node_modules/, ui/, node/),
        // when there is one.
        std::optional<QString> resources;
        // The data folder saved under "nativeDataRootPath", when the preferences hold a text there.
        std::optional<QString> savedDataRoot;

        // This user's real folders: the resources are "<executable folder>/../share/tarsel" when that
        // folder exists (an installed program, complete or not).
        static Folders system();
    };

    // An installed program takes its scripts and web files from its resource folder; a development run
    // (TARSEL_REPO_ROOT names a checkout) from the checkout's build output; a resource folder that holds
    // the server wins when both exist. An installed program that lacks one of its files names that file,
    // and a build with neither names the missing server files, whether or not a Node was found. The
    // user-data and companion folders are created; nothing is started. Never fails: problems are the
    // result's issue.
    static LocalServiceDiscovery discoverWithReport(const QMap<QString, QString> &environment,
                                                    const Folders &folders,
                                                    const NodeRuntimeLocator::System &nodeSystem);
    // The packaged data folder when something already exists there and the run is packaged; else none.
    static std::optional<QString> existingNativeBetaDataRoot(const QString &applicationSupport,
                                                             bool packaged);
    // The process environment as a map.
    static QMap<QString, QString> processEnvironment();

    bool operator==(const LocalServiceLayout &) const = default;
};

// Why the local programs cannot start; `message` is the sentence shown to the user.
struct LocalServiceDiscoveryIssue {
    struct NodeNotFound {
        NodeRuntimeReport report;
        bool operator==(const NodeNotFound &) const = default;
    };
    struct ServerFilesMissing {
        // The Node that was found, when one was.
        std::optional<NodeRuntime> runtime;
        // The first file of an installed program that is missing; none for a build that has no installed
        // files and no checkout.
        std::optional<QString> missingFile = std::nullopt;
        bool operator==(const ServerFilesMissing &) const = default;
    };
    struct DataRootUnavailable {
        bool operator==(const DataRootUnavailable &) const = default;
    };

    std::variant<NodeNotFound, ServerFilesMissing, DataRootUnavailable> kind;

    QString message() const;

    bool operator==(const LocalServiceDiscoveryIssue &) const = default;
};

// The result of looking for the local programs: the layout when everything was found, the Node search's
// report, and otherwise the one reason why they cannot start.
struct LocalServiceDiscovery {
    std::optional<LocalServiceLayout> layout;
    std::optional<NodeRuntimeReport> node;
    std::optional<LocalServiceDiscoveryIssue> issue;

    // Nothing looked for (the launch self-check).
    static LocalServiceDiscovery notDiscovered() { return {}; }

    bool operator==(const LocalServiceDiscovery &) const = default;
};

} // namespace TarselMacCore
