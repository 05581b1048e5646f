#pragma once

#include "TarselMacCore/Companion/CompanionStatus.h"
#include "TarselMacCore/Companion/CompanionUpstream.h"
#include "TarselMacCore/LocalServices/ExistingTarselServer.h"
#include "TarselMacCore/LocalServices/FirewallCheck.h"
#include "TarselMacCore/LocalServices/LocalServiceLayout.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace Platform {
class Preferences;
class SleepInhibitor;
} // namespace Platform
class QProcess;
class QTimer;

namespace TarselMacCore {

struct NativeMigrationPreferences;

class ProviderSecretStore;
class CompanionPairingProofTransport;
struct CompanionControl;
class PairingInviteQueue;
class LocalServerOutput;
class LocalServicesOutcome;

// Where one local program stands. `running` carries its port, `failed` the sentence shown to the user,
// `migrating` the fraction of its data migration done; `starting` may carry a note ("... starting it again").
struct LocalServicePhase {
    enum class Kind { stopped, starting, migrating, running, failed };

    Kind kind = Kind::stopped;
    int port = 0;
    QString text;
    double progress = 0;

    static LocalServicePhase stopped() { return {}; }
    static LocalServicePhase starting(QString note = {}) { return {Kind::starting, 0, std::move(note), 0}; }
    static LocalServicePhase migrating(double fraction) { return {Kind::migrating, 0, {}, fraction}; }
    static LocalServicePhase running(int port) { return {Kind::running, port, {}, 0}; }
    static LocalServicePhase failed(QString text) { return {Kind::failed, 0, std::move(text), 0}; }

    bool is(Kind k) const { return kind == k; }
    // A start is under way (starting or migrating).
    bool isBusy() const { return kind == Kind::starting || kind == Kind::migrating; }
    bool operator==(const LocalServicePhase &) const = default;
};

// A saved credential or the broker address cannot be used; `what()` is the sentence for the user.
class LocalServiceEnvironmentError : public std::exception {
public:
    enum class Kind { invalidProviderCredential, invalidBrokerURL, invalidDataRoot, dataRootRestartFailed };

    LocalServiceEnvironmentError(Kind kind, QString provider = {});

    Kind kind() const { return m_kind; }
    const QString &provider() const { return m_provider; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

    bool operator==(const LocalServiceEnvironmentError &other) const
    {
        return m_kind == other.m_kind && m_provider == other.m_provider;
    }

private:
    Kind m_kind;
    QString m_provider;
    QByteArray m_what;
};

// Runs the local server as a child process: started once when the first window appears, on the first
// port where it proves over "/api/health" that it is the process just started (waiting longer while the
// server reports the progress of a data migration); stopped politely and then by force when the
// application quits. A server that dies unexpectedly is started again once by itself. Confined to the main
// thread.
class LocalServices : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString &)>;

    static constexpr std::array<int, 3> serverPorts{8799, 18799, 28799};
    // Probed for a server already running, never used to start one.
    static constexpr int probeOnlyPort = 18899;
    static constexpr int companionPort = 8810;
    static constexpr int controlPort = 8811;
    static constexpr auto desktopPasswordSignInDefault = "on";
    // The managed broker of connected apps when no development override names another. This deployment has
    // no hosted broker: the name is reserved (".example") and answers nothing.
    static constexpr auto defaultBrokerURL = "https://broker.tarsel.example";
    static constexpr std::chrono::seconds gracePeriod{5};
    static constexpr std::chrono::seconds killWaitPeriod{5};

    struct Options {
        // The environment the children inherit.
        QMap<QString, QString> environment;
        // The connected-app credentials read before a start; the system keychain's store when none.
        std::shared_ptr<ProviderSecretStore> secrets;
        // Readiness polling: attempts and the pause between them. Each move of a data migration that the
        // server reports starts the count again.
        int readinessAttempts = 40;
        std::chrono::milliseconds readinessPause{500};
        // The ports tried in order; empty means `serverPorts`.
        QList<int> ports;
        // The ports probed for a server already running; empty means the ports above, followed by
        // `probeOnlyPort` when those are the default ones.
        QList<int> probePorts;
        // Where a chosen data folder is remembered; the standard preferences when none.
        std::shared_ptr<Platform::Preferences> preferences;
        // Runs the discovery again (the reset of the data folder); the live discovery when none.
        std::function<LocalServiceDiscovery()> rediscover;
        // The companion port the firewall check asks about.
        int companionPort = LocalServices::companionPort;
        // Each health request of the look for a server already holding a port.
        std::chrono::milliseconds probeTimeout{750};
        // After a running server ended unexpectedly it is started again once, after `restartDelay`; a
        // second unexpected end within `restartQuietPeriod` of that restart is left to the user.
        std::chrono::milliseconds restartDelay{2000};
        std::chrono::milliseconds restartQuietPeriod{std::chrono::minutes(5)};
        // The companion's control port, its readiness polling and its status polling (every second while
        // an invitation is open).
        int companionControlPort = LocalServices::controlPort;
        int companionReadinessAttempts = 40;
        std::chrono::milliseconds companionReadinessPause{150};
        std::chrono::milliseconds companionPollInterval{10000};
        std::chrono::milliseconds companionPairingPollInterval{1000};
        // Issues the account's host proof for a pairing; the account server's client when none.
        std::function<std::shared_ptr<CompanionPairingProofTransport>(const ZerezuvAccount &)> pairingProofs;
        // Keeps the computer awake; logind on the system bus when none.
        std::shared_ptr<Platform::SleepInhibitor> keepAwake;
        // Sends the forced stop to a child after its grace period (answers like ::kill); ::kill when none.
        // A refusal stands for a child this user may not stop.
        std::function<int(qint64 pid, int signal)> sendSignal;
    };

    LocalServices(std::optional<LocalServiceLayout> layout, std::optional<LocalServiceDiscovery> discovery,
                  Log log, QObject *parent = nullptr);
    LocalServices(std::optional<LocalServiceLayout> layout, std::optional<LocalServiceDiscovery> discovery,
                  Log log, Options options, QObject *parent = nullptr);
    ~LocalServices() override;

    const std::optional<LocalServiceLayout> &layout() const { return m_layout; }
    const std::optional<LocalServiceDiscovery> &discovery() const { return m_discovery; }
    const LocalServicePhase &server() const { return m_server; }
    // The companion's phase.
    const LocalServicePhase &companion() const { return m_companion; }
    // The Node runtime the layout or, without one, the discovery found.
    std::optional<NodeRuntime> nodeRuntime() const;
    // Why nothing can start: none with a layout, else the discovery's sentence.
    std::optional<QString> unavailableReason() const;
    // The layout's folders, or none without a layout.
    std::optional<QString> dataRootPath() const;
    std::optional<QString> userDataRootPath() const;
    std::optional<QString> companionDataRootPath() const;
    std::optional<QString> electronDataRootPath() const;
    std::optional<QString> electronUserDataRootPath() const;
    // The preferences hold a chosen data folder.
    bool hasSavedDataRootPreference() const;
    // The last firewall verdict for the companion port, or none before the first check.
    const std::optional<FirewallStatus> &firewall() const { return m_firewall; }
    // "http://127.0.0.1:" and the port while the server runs.
    std::optional<QUrl> serverURL() const;
    // The process id of the running server child, or none.
    std::optional<qint64> serverProcessId() const;
    // The ports the server is started on, in order.
    QList<int> ports() const;
    // The ports probed for a server already running, in order.
    QList<int> probePorts() const;
    // What held a port when the last start looked: another copy of the server or another program.
    const std::optional<ExistingTarselServer> &portHolder() const { return m_portHolder; }
    // The ports where the last start found a program that is not a Tarsel server.
    const QList<int> &otherProgramPorts() const { return m_otherPrograms; }
    // The ports where the last start found another user's listener, each with what holds it.
    const QMap<int, QString> &otherUserPorts() const { return m_otherUsers; }
    // While the server runs on a later port because another user holds an earlier one: the sentence that
    // says so (logged once, when the server came up).
    const std::optional<QString> &portNote() const { return m_portNote; }

    // Starts the local server on the first call of the process (not while quitting); later calls return
    // at once without waiting for the first.
    virtual QCoro::Task<> startAtLaunch();
    // Starts the server when it is stopped or failed (not while quitting or restarting).
    virtual QCoro::Task<> startServer();
    // Stops the server (when one runs) and starts it again: the user's "Try again" and "Restart". The
    // companion is stopped first and, when wanted, started again afterwards: it is told the server's port
    // when it starts, and the server may come back on another of its ports.
    virtual QCoro::Task<> restartServer();
    // Moves the server to another existing data folder, going back to the previous one when it does not come
    // up there; remembers the folder once the server runs in it. The companion is stopped first and started
    // again afterwards when wanted and either asked for here or requested meanwhile, and after a rollback.
    // Throws LocalServiceEnvironmentError.
    virtual QCoro::Task<> switchToExistingDataRoot(QString path, bool restartCompanionAfterSwitch);
    // Forgets the chosen data folder and moves the server to the one discovery picks without it; the
    // preference is put back when that fails. Throws LocalServiceEnvironmentError.
    virtual QCoro::Task<> resetDataRootPreference();
    // Asks the firewall about the companion port and publishes the verdict.
    virtual QCoro::Task<> refreshFirewallStatus(std::function<FirewallStatus(int port)> check = {});
    // Records the signed-in account (or none) as the companion's upstream.
    virtual QCoro::Task<> followAccountServer(std::optional<ZerezuvAccount> account);
    // Stops the companion and the local server at once, awaiting both: true when both are confirmed
    // stopped. A second call while one runs joins it.
    virtual QCoro::Task<bool> stopAll();
    // Withdraws the phone-pairing invitation for a sign-out: queued, not awaited.
    virtual void cancelPairingForSignOut();

    // The companion (LocalServicesCompanion.cpp). Every change of what follows emits companionChanged().
    const std::optional<CompanionStatus> &companionStatus() const { return m_companionStatus; }
    const std::optional<QString> &companionError() const { return m_companionError; }
    const std::optional<QString> &pairingError() const { return m_pairingError; }
    const std::optional<QString> &deviceChangeError() const { return m_deviceChangeError; }
    // The account server the companion serves, or will serve at its next start.
    const std::optional<QString> &companionUpstreamOrigin() const { return m_companionUpstreamOrigin; }
    bool companionWanted() const { return m_companionWanted; }
    bool keepAwake() const { return m_keepAwake; }
    // Saves the choice and holds the keep-awake lock exactly while it is on and a companion process exists.
    void setKeepAwake(bool keepAwake);
    std::optional<qint64> companionProcessId() const;
    // Starts the companion (once the server runs) and remembers that it is wanted.
    virtual QCoro::Task<> startCompanion();
    // Stops it and remembers that it is not wanted.
    virtual QCoro::Task<> stopCompanion();
    virtual QCoro::Task<> setCompanionEnabled(bool enabled);
    // Adopts the wish and keep-awake choice carried over from an earlier installation, saves them, and
    // starts or stops the companion to match.
    QCoro::Task<> applyMigratedCompanionPreferences(NativeMigrationPreferences preferences);
    // Starts the companion when it is wanted; does nothing otherwise.
    QCoro::Task<> resumeCompanionIfWanted();
    // Reads the companion's status once and publishes it.
    virtual QCoro::Task<> refreshCompanion();
    // Opens an invitation ("approvals" when limited, else "full") bound to a host proof of `account`, or
    // closes the open one.
    virtual QCoro::Task<> setPairing(bool open, bool limited, std::optional<ZerezuvAccount> account);
    virtual QCoro::Task<> revoke(QString deviceID);
    virtual QCoro::Task<> setAccess(QString deviceID, bool limited);

    const std::optional<ZerezuvAccount> &followedAccount() const { return m_followedAccount; }
    quint64 pairingInvitationGeneration() const { return m_pairingInvitationGeneration; }

    // The server's environment: the inherited one with the folder, port and switch variables and the saved
    // connected-app credentials. Throws LocalServiceEnvironmentError.
    static QMap<QString, QString> makeServerEnvironment(QMap<QString, QString> base,
                                                        const QString &staticDirectory,
                                                        const QString &userDataDirectory,
                                                        const QString &dataDirectory, int port,
                                                        const QMap<QString, QByteArray> &providerSecrets,
                                                        bool allowDevelopmentEndpointOverrides);
    // Non-empty UTF-8 without NUL, untrimmed; else invalidProviderCredential(provider).
    static QString credentialText(const QByteArray &bytes, const QString &provider);

Q_SIGNALS:
    void serverChanged();
    void companionChanged();
    void firewallChanged();

private:
    using LineHandler = std::function<void(const QString &)>;

    void setServer(LocalServicePhase phase);
    std::optional<QString> portNote(int runningPort) const;
    QCoro::Task<> startServer(bool allowingServiceTransition);
    std::shared_ptr<Platform::Preferences> preferences() const;
    QCoro::Task<> switchDataRoot(QString resolved, bool restartCompanionAfterSwitch);
    QCoro::Task<std::optional<QMap<QString, QByteArray>>> readProviderSecrets();
    QCoro::Task<std::optional<ExistingTarselServer>> existingTarselServer();
    QNetworkAccessManager *network();
    QProcess *spawn(const QString &entry, const QMap<QString, QString> &environment, const QString &label,
                    LineHandler onLine, std::optional<QByteArray> standardInput = std::nullopt);
    void serverOutputLine(const std::shared_ptr<LocalServerOutput> &output, const QString &line);
    void observeServerTermination(QProcess *process, qint64 pid, std::shared_ptr<LocalServerOutput> output);
    void serverEnded(QProcess *process, qint64 pid, const LocalServerOutput &output, int exitCode,
                     bool crashed);
    void restartByItself(const QString &sentence);
    QCoro::Task<bool> waitForServer(int port, qint64 pid, QPointer<QProcess> process,
                                    std::shared_ptr<LocalServerOutput> output);
    QCoro::Task<bool> terminate(QPointer<QProcess> process);
    // How the companion's stop ahead of a restart or a move of the server ended.
    enum class CompanionHalt { stopped, unconfirmed, overtaken };
    QCoro::Task<CompanionHalt> stopCompanionForTransition(QString unconfirmed);

    std::optional<LocalServiceLayout> m_layout;
    std::optional<LocalServiceDiscovery> m_discovery;
    Log m_log;
    Options m_options;
    QNetworkAccessManager *m_network = nullptr;

    LocalServicePhase m_server;
    LocalServicePhase m_companion;
    std::optional<FirewallStatus> m_firewall;
    QPointer<QProcess> m_serverProcess;
    quint64 m_lifecycleGeneration = 0;
    bool m_didStartAtLaunch = false;
    bool m_isStoppingAll = false;
    std::shared_ptr<LocalServicesOutcome> m_stopAll;
    bool m_isServiceTransitionInProgress = false;
    std::optional<ExistingTarselServer> m_portHolder;
    QList<int> m_otherPrograms;
    QMap<int, QString> m_otherUsers;
    std::optional<QString> m_portNote;
    // The output of the run that the current start waits for.
    std::shared_ptr<LocalServerOutput> m_startOutput;
    // A restart by itself is scheduled (cleared by any start, restart or quit meanwhile).
    quint64 m_restartByItself = 0;
    QElapsedTimer m_sinceRestartByItself;
    struct Termination {
        QPointer<QProcess> process;
        std::shared_ptr<LocalServicesOutcome> outcome;
    };
    // Keyed by the process object; an entry whose process is gone is never joined.
    QHash<QProcess *, Termination> m_terminations;
    std::optional<ZerezuvAccount> m_followedAccount;
    quint64 m_pairingInvitationGeneration = 0;

    // The companion.
    void constructCompanion();
    QCoro::Task<> startCompanion(bool allowingServiceTransition);
    void observeCompanionTermination(QProcess *process);
    void setCompanion(LocalServicePhase phase);
    void setCompanionStatus(std::optional<CompanionStatus> status);
    void setCompanionError(std::optional<QString> text);
    void setPairingError(std::optional<QString> text);
    void setDeviceChangeError(std::optional<QString> text);
    void setCompanionUpstreamOrigin(std::optional<QString> origin);
    void savePreferences();
    void syncKeepAwake();
    void startPolling();
    void cancelPolling();
    CompanionControl companionControl();
    QCoro::Task<> pollOnce(quint64 poll);
    QCoro::Task<> reconcileCompanionUpstream();
    static QCoro::Task<> sendOpenPairingIn(QPointer<LocalServices> self, quint64 generation,
                                           nlohmann::json body);
    static QCoro::Task<> sendClosePairingIn(QPointer<LocalServices> self, quint64 generation,
                                            bool refreshAfter);

    std::optional<CompanionStatus> m_companionStatus;
    std::optional<QString> m_companionError;
    std::optional<QString> m_pairingError;
    std::optional<QString> m_deviceChangeError;
    std::optional<QString> m_companionUpstreamOrigin;
    bool m_companionWanted = false;
    bool m_keepAwake = false;
    QPointer<QProcess> m_companionProcess;
    // The process that answered as ready: only its exit is an ordinary stop.
    QPointer<QProcess> m_readyCompanionProcess;
    QString m_companionControlToken;
    bool m_isCompanionStopping = false;
    int m_activeCompanionStopCount = 0;
    quint64 m_companionLifecycleGeneration = 0;
    std::optional<CompanionUpstream> m_companionUpstream;
    std::optional<CompanionUpstream> m_spawnedCompanionUpstream;
    quint64 m_poll = 0;
    // Status reads in the order they were sent, and the latest one published: an answer to an earlier read
    // that arrives after a later one's says less than what is shown.
    quint64 m_statusReads = 0;
    quint64 m_publishedStatusRead = 0;
    QTimer *m_pollTimer = nullptr;
    std::shared_ptr<Platform::SleepInhibitor> m_keepAwakeLock;
    PairingInviteQueue *m_pairingQueue = nullptr;
};

} // namespace TarselMacCore
