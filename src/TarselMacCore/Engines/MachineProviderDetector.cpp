/*
 * Looks for the command-line engines and the provider key names on this computer and joins them
 * with an optional probe for local model servers. A scan copies the detector into a coroutine,
 * which sends the engine and key search to a worker thread and awaits the server probe meanwhile.
 * The engine search builds a folder list, takes the first executable hit for each kind and then
 * asks that program for its version. Methods share only the environment, the home folder and the
 * replaceable system functions, none of which they change, so they can be called in any order.
 */
#include "TarselMacCore/Engines/MachineProviderDetector.h"

#include "TarselMacCore/LocalServices/BoundedCommand.h"
#include "TarselMacCore/LocalServices/ProviderEnvironmentKeys.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStringView>
#include <QtConcurrent/QtConcurrentRun>

namespace TarselMacCore {

namespace {

namespace UnicodeText = ZuzodozizOrir::UnicodeText;

// Avoids a doubled slash: "/opt/" and "x" give "/opt/x", as "/opt" and "x" do. The explicit
// QString gives both arms one type even where string concatenation builds expression objects.
QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? QString(folder + name) : QString(folder + u'/' + name);
}

} // namespace

MachineProviderDetector::System MachineProviderDetector::System::live()
{
    System system;
    system.fileExists = [](const QString &path) { return QFileInfo::exists(path); };
    // Folders usually carry the execute permission too, so without the file test a folder named
    // like an engine would be taken for its program.
    system.isExecutable = [](const QString &path) {
        const QFileInfo info(path);
        return info.isFile() && info.isExecutable();
    };
    system.version = [](const QString &executable) -> std::optional<QString> {
        const QString folder = QFileInfo(executable).absolutePath();
        return BoundedCommand::run(executable, {QStringLiteral("--version")},
                                   BoundedCommand::minimalEnvironment(folder, QDir::homePath()), 4.0, 512);
    };
    system.keychainItemExists = &MachineProviderDetector::keychainGenericPasswordExists;
    system.loginShell = [] { return LoginShellProbe::shared().result(); };
    return system;
}

MachineProviderDetector::MachineProviderDetector(QMap<QString, QString> environment, QString homeDirectory,
                                                 System system)
    : m_environment(std::move(environment))
    , m_home(std::move(homeDirectory))
    , m_system(std::move(system))
{
}

// The environment is copied once here, so variables changed later in the process are not seen by
// this detector.
MachineProviderDetector MachineProviderDetector::forThisProcess()
{
    QMap<QString, QString> environment;
    const QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
    for (const QString &name : process.keys())
        environment.insert(name, process.value(name));
    return MachineProviderDetector(std::move(environment), QDir::homePath(), System::live());
}

// Order matters: locate returns the first hit, so an earlier folder decides which of several
// installed copies is used.
QStringList MachineProviderDetector::searchDirectories() const
{
    QStringList folders;
    const auto add = [&folders](const QString &folder) {
        if (!folders.contains(folder))
            folders << folder;
    };
    // Relative entries are skipped because they would depend on the working directory. For example
    // "/usr/bin::bin:/usr/bin" adds only "/usr/bin".
    for (const QString &entry : m_environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts)) {
        if (entry.startsWith(u'/'))
            add(entry);
    }
    if (m_home.startsWith(u'/')) {
        for (const char *relative : {".local/bin", ".claude/local", ".opencode/bin", ".npm-global/bin",
                                     ".bun/bin", ".volta/bin", ".asdf/shims", "bin"})
            add(joined(m_home, QLatin1String(relative)));
    }
    // Keeps its earlier place when PATH already named it, since add ignores a repeat.
    add(QStringLiteral("/usr/local/bin"));
    return folders;
}

std::optional<QString> MachineProviderDetector::locate(const QString &name, const QStringList &folders) const
{
    for (const QString &folder : folders) {
        const QString candidate = joined(folder, name);
        if (m_system.isExecutable(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Engines come back in the order of allKinds, and a kind without a program is left out. The login
// shell is asked at most once per call, and only when some kind is missing from the folders known
// so far.
QList<DetectedCLIEngine> MachineProviderDetector::detectEngines() const
{
    QStringList folders = searchDirectories();
    bool consultedShell = false;
    QList<DetectedCLIEngine> engines;
    for (const DetectedCLIEngine::Kind kind : DetectedCLIEngine::allKinds()) {
        const QString name = DetectedCLIEngine::rawValue(kind);
        std::optional<QString> path = locate(name, folders);
        if (!path && !consultedShell) {
            // The login shell may add folders (a version manager's, a profile's) that this process lacks.
            consultedShell = true;
            // Only folders not searched yet are collected, because the known ones have just
            // missed. With folders A, B and shell entries B, C, C, added becomes C and folders
            // becomes A, B, C.
            QStringList added;
            for (const QString &entry : m_system.loginShell().pathEntries) {
                if (!folders.contains(entry) && !added.contains(entry))
                    added << entry;
            }
            // The new folders stay in the list, so later kinds are looked for there as well
            // without asking the shell again.
            folders << added;
            path = locate(name, added);
        }
        if (!path)
            continue;
        DetectedCLIEngine engine;
        engine.kind = kind;
        engine.path = *path;
        // An engine whose version run gives nothing is still reported, just without a version.
        if (const std::optional<QString> output = m_system.version(*path))
            engine.version = firstLine(*output);
        engine.appearsSignedIn = appearsSignedIn(kind);
        engines << engine;
    }
    return engines;
}

// Judges by the existence of a file or keychain item alone and reads no content, so a true result
// is a trace of a sign-in and no proof that it still works.
bool MachineProviderDetector::appearsSignedIn(DetectedCLIEngine::Kind kind) const
{
    if (m_home.startsWith(u'/')) {
        for (const QString &file : DetectedCLIEngine::signInFiles(kind)) {
            if (m_system.fileExists(joined(m_home, file)))
                return true;
        }
    }
    for (const QString &service : DetectedCLIEngine::signInKeychainServices(kind)) {
        if (m_system.keychainItemExists(service))
            return true;
    }
    return false;
}

// Works in two passes: the first gathers names from both sources, possibly repeated, and the
// second walks the known names to give a stable order and drop repeats and unknown names. A
// variable of this process that is set but empty counts as not set.
QList<DetectedEnvironmentKey> MachineProviderDetector::detectEnvironmentKeys(bool includeLoginShell) const
{
    QStringList collected;
    for (const QString &name : ProviderEnvironmentKeys::names()) {
        if (!m_environment.value(name).isEmpty())
            collected << name;
    }
    if (includeLoginShell)
        collected << m_system.loginShell().environmentNames;
    QList<DetectedEnvironmentKey> keys;
    for (const QString &name : ProviderEnvironmentKeys::names()) {
        if (collected.contains(name))
            keys << DetectedEnvironmentKey{name};
    }
    return keys;
}

bool MachineProviderDetector::keychainGenericPasswordExists(const QString &)
{
    return false;
}

std::optional<QString> MachineProviderDetector::firstLine(const QString &text)
{
    // Pieces between line breaks; the first non-empty one.
    QString first;
    // The loop runs one step past the last character so that a final line without a break is
    // closed too. For "\n\nv1.2\n" the two leading breaks move start to 2, and the break at 6
    // yields the four characters "v1.2".
    qsizetype start = 0;
    const auto scalarAt = [&text](qsizetype i) { return char32_t(text.at(i).unicode()); };
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || UnicodeText::isLineBreak(scalarAt(i))) {
            if (i > start) {
                first = text.mid(start, i - start);
                break;
            }
            start = i + 1;
        }
    }
    const QString trimmed = UnicodeText::trimmed(first);
    if (trimmed.isEmpty())
        return std::nullopt;
    // Control characters are dropped before the cut, so they do not use up the 80 places. A tab
    // inside the line vanishes without leaving a space.
    QString clean;
    for (const QChar c : trimmed) {
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            clean += c;
    }
    return UnicodeText::graphemePrefix(clean, 80);
}

// The static coroutine takes the detector by value, so the returned task stays valid even if this
// object is destroyed before it finishes.
QCoro::Task<MachineProviderScan>
MachineProviderDetector::scan(std::optional<LocalModelServerDetector> localServers) const
{
    return scanIn(*this, std::move(localServers));
}

QCoro::Task<MachineProviderScan>
MachineProviderDetector::scanIn(MachineProviderDetector self,
                                std::optional<LocalModelServerDetector> localServers)
{
    // The engine half blocks (file tests, version runs, the login shell): a worker thread runs it while
    // this coroutine's thread is free, and the local probe runs meanwhile.
    QFuture<Found> engines = QtConcurrent::run([self] {
        return Found{self.detectEngines(), self.detectEnvironmentKeys(true)};
    });
    QList<LocalModelServer> servers;
    if (localServers) {
        auto probe = localServers->detect();
        // Waiting here suspends only this coroutine; the worker started above keeps going, so the
        // scan takes about as long as the slower half.
        servers = co_await std::move(probe);
    }
    Found found = co_await std::move(engines);
    co_return MachineProviderScan{std::move(found.engines), std::move(servers), std::move(found.keys)};
}

} // namespace TarselMacCore
