#pragma once

#include "TarselMacCore/Engines/DetectedCLIEngine.h"
#include "TarselMacCore/LocalServices/LoginShellProbe.h"

#include <QCoro/QCoroTask>
#include <QMap>

#include <functional>
#include <optional>

namespace TarselMacCore {

// The read-only scan of this computer: which command-line engines are installed (and their versions and
// sign-in traces), which provider key variables are set (names only) and, when asked, which local model
// servers answer. It changes nothing; the only programs it starts are the found engines with "--version"
// and, once per process, the user's login shell.
class MachineProviderDetector {
public:
    // What the scan reads of the computer, replaceable so the scan can run against substitutes. Every
    // operation may be called from any thread.
    struct System {
        std::function<bool(const QString &path)> fileExists;
        std::function<bool(const QString &path)> isExecutable;
        // The executable's "--version" output, or none.
        std::function<std::optional<QString>(const QString &executable)> version;
        std::function<bool(const QString &service)> keychainItemExists;
        std::function<LoginShellProbe::Result()> loginShell;

        // File tests through QFileInfo, versions through BoundedCommand (4 s, 512 bytes, minimal
        // environment), the shared login-shell probe.
        static System live();
    };

    MachineProviderDetector(QMap<QString, QString> environment, QString homeDirectory, System system);
    // This process's environment, the user's home folder and the live system.
    static MachineProviderDetector forThisProcess();

    // The whole scan; never fails. The blocking half runs on a worker thread, concurrently with the local
    // server probe (none given: no local servers).
    QCoro::Task<MachineProviderScan> scan(std::optional<LocalModelServerDetector> localServers) const;

    // PATH's absolute entries, the usual per-user folders under an absolute home, then the system folder;
    // repeats removed, first kept.
    QStringList searchDirectories() const;
    QList<DetectedCLIEngine> detectEngines() const;
    bool appearsSignedIn(DetectedCLIEngine::Kind kind) const;
    QList<DetectedEnvironmentKey> detectEnvironmentKeys(bool includeLoginShell) const;

    // On this platform the engines keep their sign-in in files, so no keychain item is ever looked for.
    static bool keychainGenericPasswordExists(const QString &service);
    // The first non-empty line, trimmed, without control characters, at most 80 characters; none when
    // nothing is left.
    static std::optional<QString> firstLine(const QString &text);

private:
    struct Found {
        QList<DetectedCLIEngine> engines;
        QList<DetectedEnvironmentKey> keys;
    };
    static QCoro::Task<MachineProviderScan> scanIn(MachineProviderDetector self,
                                                   std::optional<LocalModelServerDetector> localServers);
    std::optional<QString> locate(const QString &name, const QStringList &folders) const;

    QMap<QString, QString> m_environment;
    QString m_home;
    System m_system;
};

} // namespace TarselMacCore
