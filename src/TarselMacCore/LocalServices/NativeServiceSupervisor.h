#pragma once

#include "TarselMacCore/LocalServices/NativeServiceConfiguration.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace TarselMacCore {

// What a service says about itself in its health answer ("app", "pid", "static").
struct NativeServiceHealth {
    std::optional<QString> app;
    std::optional<qint32> pid;
    std::optional<bool> servesStatic;

    bool operator==(const NativeServiceHealth &) const = default;
};

// One health request's outcome: an HTTP answer (its status and the record, absent when the body is not
// one), or nothing reached at all.
struct NativeServiceHealthObservation {
    std::optional<int> statusCode; // none: unreachable
    std::optional<NativeServiceHealth> health;

    static NativeServiceHealthObservation unreachable() { return {}; }
    static NativeServiceHealthObservation response(int status, std::optional<NativeServiceHealth> health)
    {
        return {status, std::move(health)};
    }
    bool isUnreachable() const { return !statusCode; }
    bool operator==(const NativeServiceHealthObservation &) const = default;
};

// How a supervised start or stop ended badly; no text for users (a caller words it).
class NativeServiceFailure : public std::exception {
public:
    enum class Kind {
        unexpectedHTTPStatus,
        identityMismatch,
        childExited,
        launchFailed,
        shutdownTimedOut,
        foreignListener,
        readinessTimedOut,
        childExitedBeforeReady,
        cancelled,
        invalidState,
    };

    explicit NativeServiceFailure(Kind kind)
        : m_kind(kind)
    {
    }
    static NativeServiceFailure unexpectedHTTPStatus(int status);
    static NativeServiceFailure identityMismatch(qint32 expectedPID, std::optional<QString> observedApp,
                                                 std::optional<qint32> observedPID);
    static NativeServiceFailure childExited(qint32 pid);
    static NativeServiceFailure launchFailed(QString description);
    static NativeServiceFailure shutdownTimedOut(qint32 pid);

    Kind kind() const { return m_kind; }
    int statusCode() const { return m_status; }
    // The child's process id (childExited, shutdownTimedOut, identityMismatch's expected one).
    qint32 pid() const { return m_pid; }
    const std::optional<QString> &observedApp() const { return m_observedApp; }
    const std::optional<qint32> &observedPID() const { return m_observedPID; }
    // The platform's description of a launch that failed.
    const QString &description() const { return m_description; }
    // For logs and test output: which failure, in the words of its kind.
    const char *what() const noexcept override;
    bool operator==(const NativeServiceFailure &other) const;

private:
    Kind m_kind;
    int m_status = 0;
    qint32 m_pid = 0;
    std::optional<QString> m_observedApp;
    std::optional<qint32> m_observedPID;
    QString m_description;
};

// Where a supervised service stands. `ready` carries the child's pid and the health address, `failed` its
// failure.
struct NativeServiceState {
    enum class Kind { ready, failed, stopped, starting, stopping };

    Kind kind = Kind::stopped;
    qint32 pid = 0;
    QUrl url;
    std::optional<NativeServiceFailure> failure;

    static NativeServiceState ready(qint32 pid, QUrl url) { return {Kind::ready, pid, std::move(url), {}}; }
    static NativeServiceState failed(NativeServiceFailure failure) { return {Kind::failed, 0, {}, failure}; }
    static NativeServiceState stopped() { return {}; }
    static NativeServiceState starting() { return {Kind::starting, 0, {}, {}}; }
    static NativeServiceState stopping() { return {Kind::stopping, 0, {}, {}}; }
    bool is(Kind k) const { return kind == k; }
    bool operator==(const NativeServiceState &) const = default;
};

// A launched service process.
class NativeServiceChild {
public:
    virtual ~NativeServiceChild() = default;
    virtual qint32 processIdentifier() const = 0;
    // False once the child has exited.
    virtual bool isRunning() const = 0;
    // Asks the child to end (SIGTERM); nothing once it has exited.
    virtual void requestGracefulStop() = 0;
    // Ends the child by force (SIGKILL); nothing once it has exited.
    virtual void escalateStop() = 0;
    // True when the child has exited, at once or within `timeout` seconds; false when it still runs then.
    virtual QCoro::Task<bool> waitForExit(double timeout) = 0;
};

// Starts a service process; throws (a std::exception with the platform's description) when it cannot.
class NativeServiceProcessFactory {
public:
    virtual ~NativeServiceProcessFactory() = default;
    virtual std::shared_ptr<NativeServiceChild> launch(const NativeServiceLaunchSpec &planned) = 0;
};

// One health request to the service; never fails. A cancelled token abandons the request (unreachable).
class NativeServiceHealthProbing {
public:
    virtual ~NativeServiceHealthProbing() = default;
    virtual QCoro::Task<NativeServiceHealthObservation>
    observeHealth(QUrl url, ZuzodozizOrir::CancellationToken token) = 0;
};

namespace detail {
// A start or stop that several callers share: each waits for its end and gets its outcome.
class NativeServiceOperation : public QObject {
    Q_OBJECT
public:
    bool finished = false;
    std::optional<NativeServiceFailure> failure;
    ZuzodozizOrir::CancellationToken token;
    void finish(std::optional<NativeServiceFailure> outcome);
Q_SIGNALS:
    void done();
};
} // namespace detail

// Owns one local service process for its whole life: refuses to start when something already listens on
// the service's loopback port, launches it, polls its health address until the answer proves it is this very
// process, notices when it died since, and stops it politely and, when the configuration allows, by force.
// Its operations run on the thread that owns it; a waiting operation lets the others run, so `stop()` can
// cancel a start that `start()` callers wait for. Releasing it does not stop its child.
class NativeServiceSupervisor : public QObject {
    Q_OBJECT
public:
    using PortTest = std::function<bool(const QUrl &)>;
    // Seconds on a clock that does not jump with the wall clock.
    using Clock = std::function<double()>;

    // Without a port test, `defaultPortTest`; without a clock, a monotonic one.
    NativeServiceSupervisor(NativeServiceConfiguration configuration,
                            std::shared_ptr<NativeServiceProcessFactory> processFactory,
                            std::shared_ptr<NativeServiceHealthProbing> healthProbe,
                            PortTest isPortOccupied = {}, Clock clock = {}, QObject *parent = nullptr);

    // Whether anything listens on the address's port on 127.0.0.1 (whatever its host), learnt without
    // connecting to it.
    static bool defaultPortTest(const QUrl &url);

    const NativeServiceConfiguration &configuration() const { return m_configuration; }
    // The current state, after noticing a ready child that has died since.
    NativeServiceState state();
    // The child launched and not yet seen to exit.
    const std::shared_ptr<NativeServiceChild> &ownedChild() const { return m_child; }

    // Returns once the service is ready; throws the NativeServiceFailure the start ended with.
    QCoro::Task<> start();
    // Starts again after a failure.
    QCoro::Task<> retry();
    // Never throws; ends `stopped`, or failed(shutdownTimedOut) when the child did not end.
    QCoro::Task<> stop();

private:
    using Operation = detail::NativeServiceOperation;
    static QCoro::Task<> startIn(QPointer<NativeServiceSupervisor> self, bool retrying);
    static QCoro::Task<> beginStart(QPointer<NativeServiceSupervisor> self);
    static QCoro::Task<> runStart(QPointer<NativeServiceSupervisor> self,
                                  std::shared_ptr<Operation> operation);
    static QCoro::Task<> launchAndVerify(QPointer<NativeServiceSupervisor> self,
                                         ZuzodozizOrir::CancellationToken token);
    static QCoro::Task<> stopIn(QPointer<NativeServiceSupervisor> self);
    static QCoro::Task<> runStop(QPointer<NativeServiceSupervisor> self,
                                 std::shared_ptr<Operation> operation);
    static QCoro::Task<bool> stopOwnedChild(QPointer<NativeServiceSupervisor> self,
                                            std::shared_ptr<NativeServiceChild> child);
    // Waits for a shared operation; throws its failure when `rethrow`.
    static QCoro::Task<> waitFor(std::shared_ptr<Operation> operation, bool rethrow);
    static NativeServiceFailure failureFor(std::exception_ptr error);
    void refreshUnexpectedExit();
    void forget(const std::shared_ptr<NativeServiceChild> &child);

    NativeServiceConfiguration m_configuration;
    std::shared_ptr<NativeServiceProcessFactory> m_factory;
    std::shared_ptr<NativeServiceHealthProbing> m_probe;
    PortTest m_isPortOccupied;
    Clock m_clock;
    NativeServiceState m_state;
    std::shared_ptr<NativeServiceChild> m_child;
    std::shared_ptr<Operation> m_startOperation;
    std::shared_ptr<Operation> m_stopOperation;
};

} // namespace TarselMacCore
