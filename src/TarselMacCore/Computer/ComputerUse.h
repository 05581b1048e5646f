#pragma once

#include "Platform/DesktopPermissionProbe.h"
#include "TarselMacCore/Computer/JyxConnection.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace TarselMacCore {

// The single owner of the outside computer-use driver "jyx-driver", which lets agents see the screen and
// click and type on this computer. It finds the driver and runs it either embedded (a child on a private
// socket in the user data folder, acting under this session's permissions) or standalone (a daemon the
// person runs, found by its socket and never started or stopped here), and publishes every outcome as a
// JyxConnection, in memory and in "jyx-connection.json" for tool hosts. Access is off at every launch.
class ComputerUse : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString &)>;

    // What differs between this computer and a test.
    struct Options {
        // The installed program's resource folder ("<executable>/../share/tarsel"), when there is one.
        std::optional<QString> resources;
        // The probe of the desktop session; none: the session's own, read from the environment.
        std::shared_ptr<Platform::DesktopPermissionProbe> probe;
        // The pause between two looks for the embedded driver's socket.
        std::chrono::milliseconds socketPause{250};

        static Options system();
    };

    static constexpr auto defaultHostBundleId = "com.tarsel.app.native";
    static constexpr int socketChecks = 40;
    // A Unix socket's address holds 108 bytes here, the last for the terminating NUL.
    static constexpr int socketPathLimit = 107;

    ComputerUse(QString userData, QMap<QString, QString> environment, Log log, QObject *parent = nullptr);
    ComputerUse(QString userData, QMap<QString, QString> environment, Log log, Options options,
                QObject *parent = nullptr);

    // The application's data folder ("Tarsel" in the per-user data location).
    static QString defaultUserData();

    // Acts on the first call only: writes the "off" state and reads the permissions in the background.
    virtual void initialize();
    // Turns computer use on; returns when the attempt has ended, whatever its outcome (read `connection`).
    QCoro::Task<> start();
    // Turns computer use off and publishes `unavailable(reason)`.
    void stop(const QString &reason);
    QCoro::Task<> restart();
    QCoro::Task<> refreshPermissions(bool prompt);

    const JyxConnection &connection() const { return m_connection; }
    const Platform::DesktopPermissions &permissions() const { return m_permissions; }
    bool starting() const { return m_starting; }
    bool isInitialized() const { return m_initialized; }
    const QString &userData() const { return m_userData; }
    const std::shared_ptr<Platform::DesktopPermissionProbe> &probe() const { return m_probe; }

    // The first executable file among JYX_DRIVER_PATH, the resource folder's "jyx-driver",
    // TARSEL_REPO_ROOT's "dist-native/jyx-driver" and the system's places.
    std::optional<QString> driverBinary() const;
    // This build runs from no bundle and is granted nothing per program, so the host id is always the same.
    QString hostBundleId() const { return QString::fromLatin1(defaultHostBundleId); }
    // Embedded unless TARSEL_JYX_STANDALONE is exactly "1".
    bool wantEmbedded() const;
    QString embeddedSocketPath() const;
    QString standaloneSocketPath() const;
    // Whether something accepts connections on the Unix socket at that path (nothing is sent).
    static bool socketAlive(const QString &path);

Q_SIGNALS:
    void changed();

private:
    void publish(const JyxConnection &value);
    QCoro::Task<> startEmbedded(QString binary, QString hostId);
    void startStandalone(const QString &binary);
    void driverExited(QProcess *process);
    void setStarting(bool starting);

    QString m_userData;
    QMap<QString, QString> m_environment;
    Log m_log;
    Options m_options;
    std::shared_ptr<Platform::DesktopPermissionProbe> m_probe;
    JyxConnectionStore m_store;
    JyxConnection m_connection = JyxConnection::unavailable(QStringLiteral("computer-access-off"));
    Platform::DesktopPermissions m_permissions;
    bool m_starting = false;
    bool m_initialized = false;
    QPointer<QProcess> m_daemon;
};

} // namespace TarselMacCore
