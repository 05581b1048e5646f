/*
 * Checks the packaged runtime and builds the launch configuration of its server. `configuration`
 * validates the two folders and the port, resolves the resource folder, tests the runtime files,
 * places the data folder and only then assembles the environment; the first failed check throws,
 * so the order decides which error a caller sees. The helpers compare paths both as written and
 * with links resolved, which works only because the root is resolved before any path is built on
 * it. `makeSupervisor` wraps the result in a supervisor with fixed timings.
 */
#include "TarselMacCore/LocalServices/NativeServiceBootstrap.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace TarselMacCore::NativeServiceBootstrap {

namespace {

using Error = NativeServiceBootstrapError;

QString standardised(const QString &path)
{
    // Purely textual: removes `.`, `..` and doubled slashes without looking at the disk.
    return QDir::cleanPath(path);
}

// Every symbolic link resolved; empty when the path does not lead anywhere.
QString resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QString() : QDir::cleanPath(canonical);
}

// The path must equal its own resolved form, so a link anywhere along it fails, even one that
// leads back inside the root. This also means `root` must already be resolved: on macOS `/var`
// leads to `/private/var`, and a candidate written under `/var` would be refused. The added slash
// keeps `/a/runtime-old` from counting as inside `/a/runtime`.
bool isContainedWithoutSymlink(const QString &candidate, const QString &root)
{
    const QString path = standardised(candidate);
    const QString real = resolved(candidate);
    const QString rootReal = resolved(root);
    return path.startsWith(standardised(root) + u'/') && !real.isEmpty() && !rootReal.isEmpty() &&
           real.startsWith(rootReal + u'/') && real == path;
}

bool hasType(const QString &candidate, const QString &root, mode_t type)
{
    if (!isContainedWithoutSymlink(candidate, root))
        return false;
    // `lstat` describes the entry itself, so a link is never taken for the file it points to.
    struct stat status {};
    if (::lstat(QFile::encodeName(candidate).constData(), &status) != 0)
        return false;
    return (status.st_mode & S_IFMT) == type;
}

bool isRegularFileWithoutSymlink(const QString &candidate, const QString &root)
{
    return hasType(candidate, root, S_IFREG);
}

bool isDirectoryWithoutSymlink(const QString &candidate, const QString &root)
{
    return hasType(candidate, root, S_IFDIR);
}

// A regular "*.node" file at any depth, hidden files and folders left out.
bool containsNativeAddon(const QString &folder, const QString &root)
{
    // Repeated for each nested folder; a missing folder simply holds no add-on.
    if (!isDirectoryWithoutSymlink(folder, root))
        return false;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().startsWith(u'.'))
            continue;
        const QString path = folder + u'/' + entry.fileName();
        if (entry.suffix() == QLatin1String("node") && !entry.isDir() &&
            isRegularFileWithoutSymlink(path, root))
            return true;
        // Linked folders are not entered, which keeps the recursion inside the tree and free of
        // cycles.
        if (entry.isDir() && !entry.isSymLink() && containsNativeAddon(path, root))
            return true;
    }
    return false;
}

// The candidate may not exist yet, and then its cleaned text is compared instead of a resolved
// path. The root itself counts as within.
bool isWithin(const QString &candidate, const QString &root)
{
    const QString path = resolved(candidate).isEmpty() ? standardised(candidate) : resolved(candidate);
    const QString base = resolved(root).isEmpty() ? standardised(root) : resolved(root);
    return path == base || path.startsWith(base + u'/');
}

QString absoluteFilePath(const QUrl &location)
{
    // Anything but an absolute file URL gives an empty string, which `configuration` turns into
    // the error for that folder.
    if (!location.isLocalFile())
        return {};
    const QString path = location.toLocalFile();
    return path.startsWith(u'/') ? path : QString();
}

} // namespace

const QStringList &reservedEnvironmentKeys()
{
    // The launch's own variables, Node's module loading and the dynamic loader's library injection.
    static const QStringList keys = [] {
        QStringList list{u"PATH"_qs,
                         u"NODE_OPTIONS"_qs,
                         u"NODE_PATH"_qs,
                         u"DYLD_INSERT_LIBRARIES"_qs,
                         u"DYLD_LIBRARY_PATH"_qs,
                         u"LD_PRELOAD"_qs,
                         u"LD_LIBRARY_PATH"_qs,
                         u"ZUV_DATA_DIR"_qs,
                         u"ZUV_HOST"_qs,
                         u"ZUV_PORT"_qs,
                         u"ZUV_WEBHOOK_PORT"_qs,
                         u"ZUV_STATIC_DIR"_qs,
                         u"ZUV_PUBLIC_HOST"_qs,
                         u"ZUV_PUBLIC_URL"_qs};
        list.sort();
        return list;
    }();
    return keys;
}

NativeServiceConfiguration configuration(const QUrl &bundleResources, const QUrl &applicationSupport,
                                         int port, const QMap<QString, QString> &additionalEnvironment,
                                         double readinessTimeout, double healthPollInterval,
                                         double gracefulStopTimeout)
{
    const QString resources = absoluteFilePath(bundleResources);
    if (resources.isEmpty())
        throw Error(Error::Kind::invalidBundleResourcesURL);
    const QString support = absoluteFilePath(applicationSupport);
    if (support.isEmpty())
        throw Error(Error::Kind::invalidApplicationSupportURL);
    // The webhook port is `port + 1`, so 65534 is the highest port that leaves room for it below
    // the limit of 65535.
    if (port < 1 || port > 65534)
        throw Error(Error::Kind::invalidPort);

    // Resolved first, because the file checks below refuse any path that differs from its resolved
    // form.
    const QString resourcesRoot =
        resolved(resources).isEmpty() ? standardised(resources) : resolved(resources);
    const QString runtime = resourcesRoot + u'/' + QLatin1String(runtimeDirectoryName);
    const QString name = QLatin1String(runtimeDirectoryName) + u'/';
    // The check runs against the full path, while the error carries the name relative to the
    // resources, such as `TarselServiceRuntime/bin/node`.
    const auto require = [&runtime, &name](const QString &relative) {
        if (!isRegularFileWithoutSymlink(runtime + u'/' + relative, runtime))
            throw Error(Error::Kind::missingAsset, name + relative);
    };
    require(u"bin/node"_qs);
    const QString node = runtime + u"/bin/node"_qs;
    // A regular file may still lack execute permission, so this is tested apart and has its own
    // error.
    if (::access(QFile::encodeName(node).constData(), X_OK) != 0)
        throw Error(Error::Kind::runtimeNotExecutable);
    require(u"server/index.js"_qs);
    require(u"web/index.html"_qs);
    require(u"server/_native/better-sqlite3/package.json"_qs);
    const QString sqlite = runtime + u"/server/_native/better-sqlite3"_qs;
    // Either the add-on built in place or any add-on below `prebuilds` is enough; the error is
    // thrown only when both are absent.
    if (!isRegularFileWithoutSymlink(sqlite + u"/build/Release/better_sqlite3.node"_qs, runtime) &&
        !containsNativeAddon(sqlite + u"/prebuilds"_qs, runtime))
        throw Error(Error::Kind::missingAsset, name + u"server/_native/better-sqlite3 native binary"_qs);

    const QString supportRoot = resolved(support).isEmpty() ? standardised(support) : resolved(support);
    const QString dataDirectory = supportRoot + u"/Tarsel/com.tarsel.app.native/server-data"_qs;
    // Compared with the whole resource folder and not just the runtime, so server data cannot end
    // up anywhere in the installed program's resources.
    if (isWithin(dataDirectory, resourcesRoot))
        throw Error(Error::Kind::dataDirectoryInsideAppBundle);

    // With several reserved keys present, the error names the first in sorted order. The
    // comparison is exact, including case.
    for (const QString &key : additionalEnvironment.keys()) { // sorted
        if (reservedEnvironmentKeys().contains(key))
            throw Error(Error::Kind::environmentOverrideNotAllowed, key);
    }
    // The caller's entries go in first and cannot be overwritten below, since the reserved keys
    // were refused above.
    QMap<QString, QString> environment = additionalEnvironment;
    // Only the packaged `bin` folder is on the path, so a `node` looked up by name comes from the
    // runtime.
    environment.insert(u"PATH"_qs, runtime + u"/bin"_qs);
    environment.insert(u"ZUV_DATA_DIR"_qs, dataDirectory);
    environment.insert(u"ZUV_HOST"_qs, u"127.0.0.1"_qs);
    environment.insert(u"ZUV_PORT"_qs, QString::number(port));
    // With port 8799 the webhook port is 8800.
    environment.insert(u"ZUV_WEBHOOK_PORT"_qs, QString::number(port + 1));
    environment.insert(u"ZUV_STATIC_DIR"_qs, runtime + u"/web"_qs);
    NativeServiceLaunchSpec launch =
        NativeServiceLaunchSpec::make(node, {runtime + u"/server/index.js"_qs}, environment, runtime);
    return NativeServiceConfiguration::make(
        std::move(launch), u"http://127.0.0.1:"_qs + QString::number(port) + u"/api/health"_qs, u"tarsel"_qs,
        readinessTimeout, healthPollInterval, gracefulStopTimeout, 2.0,
        NativeServiceForcedStopPolicy::disabled);
}

std::unique_ptr<NativeServiceSupervisor>
makeSupervisor(const QUrl &bundleResources, const QUrl &applicationSupport, int port,
               const QMap<QString, QString> &additionalEnvironment,
               std::shared_ptr<NativeServiceProcessFactory> processFactory,
               std::shared_ptr<NativeServiceHealthProbing> healthProbe,
               NativeServiceSupervisor::PortTest isPortOccupied)
{
    // Built before the supervisor, so a failed check throws and no supervisor is created.
    NativeServiceConfiguration built =
        configuration(bundleResources, applicationSupport, port, additionalEnvironment, 20, 0.25, 5);
    return std::make_unique<NativeServiceSupervisor>(std::move(built), std::move(processFactory),
                                                     std::move(healthProbe), std::move(isPortOccupied));
}

} // namespace TarselMacCore::NativeServiceBootstrap
