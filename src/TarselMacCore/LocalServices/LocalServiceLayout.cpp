/*
 * Works out where the local programs, their data and a fitting Node are, and turns a failed search
 * into a sentence for the user. discoverWithReport first settles the data folder, then has
 * programFiles choose between installed resources and a checkout, and reads the chosen manifest
 * for the Node version to look for. Its result carries either a complete layout or a single issue.
 * Folders and the environment are passed in, with system and processEnvironment supplying the real
 * ones.
 */
#include "TarselMacCore/LocalServices/LocalServiceLayout.h"

#include "Platform/Preferences.h"
#include "Platform/UserFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace TarselMacCore {

namespace {

// The cleaning works on the text alone and does not touch the disk: "/opt/app/" and "ui" give
// "/opt/app/ui".
QString joined(const QString &folder, const QString &relative)
{
    return QDir::cleanPath(folder + u'/' + relative);
}

// Where the local programs' files are. An installed resource folder that holds the server, or one beside
// no checkout, is used whole and names the first file it lacks of those the programs need to start: the
// two entries, the manifests that make their scripts modules (the server's also names its Node) and the
// packages they import. Otherwise a development run's checkout is used as it is; with neither, nothing is
// found and no file is named.
struct ProgramFiles {
    QString serverEntry;
    QString staticDir;
    QString companionEntry;
    QString manifest;
    std::optional<QString> workingDirectory;
    std::optional<QString> missingFile;
    bool found = false;
};

// All paths are filled in before the existence check, so the caller can still read the manifest
// for its Node requirement when another file is missing.
ProgramFiles programFiles(const std::optional<QString> &resources, const QString &repo)
{
    ProgramFiles files;
    const bool installedServer =
        resources && QFileInfo(joined(*resources, QStringLiteral("server/index.js"))).isFile();
    // With a checkout given, a resource folder without server/index.js is passed over. Without one
    // it is used anyway, so that the missing file can be named.
    if (resources && (installedServer || repo.isEmpty())) {
        files.serverEntry = joined(*resources, QStringLiteral("server/index.js"));
        files.staticDir = joined(*resources, QStringLiteral("ui"));
        files.companionEntry = joined(*resources, QStringLiteral("companion/index.js"));
        files.manifest = joined(*resources, QStringLiteral("server/package.json"));
        // The order decides which file is reported, as the loop stops at the first one missing.
        for (const QString &needed : {files.serverEntry, files.manifest, files.companionEntry,
                                      joined(*resources, QStringLiteral("package.json")),
                                      joined(*resources, QStringLiteral("node_modules"))}) {
            if (!QFileInfo::exists(needed)) {
                files.missingFile = needed;
                return files;
            }
        }
        files.found = true;
        return files;
    }
    if (repo.isEmpty())
        return files;
    // The checkout's files are not looked up on disk here, so missingFile stays none on this path.
    files.serverEntry = joined(repo, QStringLiteral("dist-server/index.js"));
    files.staticDir = joined(repo, QStringLiteral("dist"));
    files.companionEntry = joined(repo, QStringLiteral("dist-companion/index.js"));
    files.manifest = joined(repo, QStringLiteral("package.json"));
    files.workingDirectory = QDir::cleanPath(repo);
    files.found = true;
    return files;
}

} // namespace

QString LocalServiceDiscoveryIssue::message() const
{
    if (const auto *notFound = std::get_if<NodeNotFound>(&kind))
        return notFound->report.failureMessage();
    if (const auto *missing = std::get_if<ServerFilesMissing>(&kind)) {
        // This piece brings its own leading space and brackets, so the sentences around it read
        // correctly with or without a Node.
        const QString nodeIsFine = missing->runtime
                                       ? QStringLiteral(" (Node ") + missing->runtime->version.description() +
                                             QStringLiteral(" at ") + missing->runtime->path +
                                             QStringLiteral(" is fine)")
                                       : QString();
        if (missing->missingFile) {
            return QStringLiteral("This Tarsel installation is incomplete: ") + *missing->missingFile +
                   QStringLiteral(" is missing, so it cannot start the server or the companion") +
                   nodeIsFine +
                   QStringLiteral(". Install the Tarsel package again, or run `cmake --install` again after "
                                  "`npm run build`.");
        }
        return QStringLiteral(
                   "This Tarsel build does not include the local server files, so it cannot start the "
                   "server or the companion") +
               nodeIsFine +
               QStringLiteral(
                   ". For a development build, start Tarsel with TARSEL_REPO_ROOT set to a "
                   "Tarsel checkout where `npm run build` has produced dist, dist-server and "
                   "dist-companion, for example: TARSEL_REPO_ROOT=$HOME/src/tarsel scripts/start.");
    }
    return QStringLiteral("Tarsel could not use its local data folder. Check ZUV_DATA_DIR or choose a data "
                          "folder in Settings.");
}

LocalServiceLayout::Folders LocalServiceLayout::Folders::system()
{
    Folders folders{QDir::homePath(), Platform::UserFolders::dataHome(), std::nullopt, std::nullopt};
    // For a program in /usr/bin this gives /usr/share/tarsel.
    const QString resources =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/tarsel"));
    if (QFileInfo(resources).isDir())
        folders.resources = resources;
    folders.savedDataRoot =
        Platform::Preferences::standard()->stringValue(QLatin1String(savedDataRootPreferenceKey));
    return folders;
}

QMap<QString, QString> LocalServiceLayout::processEnvironment()
{
    QMap<QString, QString> map;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &key : environment.keys())
        map.insert(key, environment.value(key));
    return map;
}

// Anything at that path counts, whether or not it is a folder; a development run gets none without
// a look at the disk.
std::optional<QString> LocalServiceLayout::existingNativeBetaDataRoot(const QString &applicationSupport,
                                                                      bool packaged)
{
    if (!packaged)
        return std::nullopt;
    const QString path =
        joined(applicationSupport, QStringLiteral("Tarsel/com.tarsel.app.native/server-data"));
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

// Steps that can end the search early come in order of what the user must mend first: data folder,
// program files, Node. A data folder problem returns before any Node search, so that result has no
// report.
LocalServiceDiscovery LocalServiceLayout::discoverWithReport(const QMap<QString, QString> &environment,
                                                             const Folders &folders,
                                                             const NodeRuntimeLocator::System &nodeSystem)
{
    // HOME wins whenever it is present, even when empty; the folder from the system is used only
    // when it is absent.
    const QString home = environment.contains(QStringLiteral("HOME"))
                             ? environment.value(QStringLiteral("HOME"))
                             : folders.home;
    const QString appFolder =
        joined(folders.applicationSupport, QStringLiteral("Tarsel/com.tarsel.app.native"));
    LocalServiceLayout layout;
    layout.userData = joined(appFolder, QStringLiteral("user-data"));
    layout.companionData = joined(appFolder, QStringLiteral("companion"));
    layout.electronUserData = joined(folders.applicationSupport, QStringLiteral("Tarsel"));
    layout.electronDataRoot = joined(home, QStringLiteral(".tarsel"));
    // These two folders are created before the first early return, so a failed discovery can leave
    // them behind.
    QDir().mkpath(layout.userData);
    QDir().mkpath(layout.companionData);

    // The variable's presence alone makes this a development run. When it is set but empty, the
    // saved folder is still ignored, while programFiles sees no checkout and turns to the resource
    // folder.
    const bool development = environment.contains(QStringLiteral("TARSEL_REPO_ROOT"));
    const auto unavailable = [] {
        return LocalServiceDiscovery{
            std::nullopt, std::nullopt,
            LocalServiceDiscoveryIssue{LocalServiceDiscoveryIssue::DataRootUnavailable{}}};
    };

    // The data folder: the first candidate present decides; a malformed one is a mistake to report, not a
    // reason to fall through to the next.
    QString dataRoot;
    const std::optional<QString> saved = development ? std::nullopt : folders.savedDataRoot;
    if (saved) {
        // A saved folder must already be absolute; it is not resolved against the current
        // directory as ZUV_DATA_DIR is below.
        if (!saved->startsWith(u'/') || saved->trimmed().isEmpty())
            return unavailable();
        dataRoot = *saved;
    } else if (environment.contains(QStringLiteral("ZUV_DATA_DIR"))) {
        const QString given = environment.value(QStringLiteral("ZUV_DATA_DIR"));
        if (given.trimmed().isEmpty())
            return unavailable();
        // A relative value counts from the current directory: "data" in /srv becomes /srv/data.
        dataRoot = QDir::current().absoluteFilePath(given);
    } else if (const auto existing = existingNativeBetaDataRoot(folders.applicationSupport, !development)) {
        dataRoot = *existing;
    } else if (!development) {
        dataRoot = joined(appFolder, QStringLiteral("server-data"));
    } else {
        // This must be checked before joining: an empty home would give "/.tarsel", which looks
        // absolute and would pass the test further down.
        if (!home.startsWith(u'/'))
            return unavailable();
        dataRoot = joined(home, QStringLiteral(".tarsel"));
    }
    if (!dataRoot.startsWith(u'/'))
        return unavailable();
    dataRoot = QDir::cleanPath(dataRoot);
    // Symbolic links are resolved so that one folder has one path. For a folder that does not
    // exist yet the canonical path is empty, and the cleaned path is kept.
    const QString resolved = QFileInfo(dataRoot).canonicalFilePath();
    if (!resolved.isEmpty())
        dataRoot = QDir::cleanPath(resolved);
    if (!dataRoot.startsWith(u'/'))
        return unavailable();
    layout.dataRoot = dataRoot;

    const QString repo = development ? environment.value(QStringLiteral("TARSEL_REPO_ROOT")) : QString();
    const ProgramFiles files = programFiles(folders.resources, repo);
    // The default requirement holds unless the manifest can be opened and yields one of its own.
    NodeRequirement requirement = NodeRequirement::repositoryDefault();
    if (!files.manifest.isEmpty()) {
        QFile manifest(files.manifest);
        if (manifest.open(QIODevice::ReadOnly)) {
            if (const auto fromManifest = NodeRequirement::fromPackageJSON(manifest.readAll()))
                requirement = *fromManifest;
        }
    }
    // The bundled Node is only a candidate path here; its existence is not checked at this point.
    const std::optional<QString> bundledNode =
        folders.resources
            ? std::optional<QString>(joined(*folders.resources, QStringLiteral("node/bin/node")))
            : std::nullopt;
    // The search runs even when program files are missing, so that the issue can still tell the
    // user which Node was found.
    const NodeRuntimeReport report =
        NodeRuntimeLocator{environment, home, bundledNode, requirement, nodeSystem}.locate();
    // Missing program files come first: no Node would start them.
    if (!files.found) {
        return {std::nullopt, report,
                LocalServiceDiscoveryIssue{
                    LocalServiceDiscoveryIssue::ServerFilesMissing{report.runtime, files.missingFile}}};
    }
    if (!report.runtime)
        return {std::nullopt, report,
                LocalServiceDiscoveryIssue{LocalServiceDiscoveryIssue::NodeNotFound{report}}};
    // From here both the files and a Node are known, so a returned layout has its program paths
    // filled in.
    layout.node = report.runtime->path;
    layout.nodeRuntime = report.runtime;
    layout.serverEntry = files.serverEntry;
    layout.staticDir = files.staticDir;
    layout.companionEntry = files.companionEntry;
    layout.workingDirectory = files.workingDirectory;
    return {layout, report, std::nullopt};
}

} // namespace TarselMacCore
