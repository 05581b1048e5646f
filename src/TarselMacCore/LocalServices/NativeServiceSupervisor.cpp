/*
 * Drives one child process through launch, health polling and stopping, as coroutines that share
 * the supervisor's state. Each start or stop is an operation object: the caller that finds none
 * creates it and sets a runner going, later callers wait for the same one, and the runner sets the
 * new state before it finishes the operation. A stop that meets a running start cancels it and
 * waits for its end before it looks at the child. The coroutines are static and hold the
 * supervisor through a QPointer, so after a wait they must check that pointer before using it
 * again.
 */
#include "TarselMacCore/LocalServices/NativeServiceSupervisor.h"

#include "Platform/LoopbackListener.h"
#include "ZuzodozizOrir/Async/OperationErrors.h"
#include "ZuzodozizOrir/Async/Sleep.h"
#include "ZuzodozizOrir/Async/WakeUp.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace TarselMacCore {

using ZuzodozizOrir::CancellationToken;
using Kind = NativeServiceFailure::Kind;

// The switch has no default label, so a compiler can warn when a new kind lacks its text; the last
// return serves a value outside the enumeration. The literals outlive the exception that hands
// them out.
const char *NativeServiceFailure::what() const noexcept
{
    switch (m_kind) {
    case Kind::unexpectedHTTPStatus:
        return "native service failure: unexpected HTTP status";
    case Kind::identityMismatch:
        return "native service failure: identity mismatch";
    case Kind::childExited:
        return "native service failure: child exited";
    case Kind::launchFailed:
        return "native service failure: launch failed";
    case Kind::shutdownTimedOut:
        return "native service failure: shutdown timed out";
    case Kind::foreignListener:
        return "native service failure: foreign listener";
    case Kind::readinessTimedOut:
        return "native service failure: readiness timed out";
    case Kind::childExitedBeforeReady:
        return "native service failure: child exited before ready";
    case Kind::cancelled:
        return "native service failure: cancelled";
    case Kind::invalidState:
        return "native service failure: invalid state";
    }
    return "native service failure";
}

NativeServiceFailure NativeServiceFailure::unexpectedHTTPStatus(int status)
{
    NativeServiceFailure failure(Kind::unexpectedHTTPStatus);
    failure.m_status = status;
    return failure;
}

// The expected pid shares m_pid with the other kinds. The observed values stay empty when the
// answer did not carry them, which differs from carrying a wrong one.
NativeServiceFailure NativeServiceFailure::identityMismatch(qint32 expectedPID,
                                                            std::optional<QString> observedApp,
                                                            std::optional<qint32> observedPID)
{
    NativeServiceFailure failure(Kind::identityMismatch);
    failure.m_pid = expectedPID;
    failure.m_observedApp = std::move(observedApp);
    failure.m_observedPID = observedPID;
    return failure;
}

NativeServiceFailure NativeServiceFailure::childExited(qint32 pid)
{
    NativeServiceFailure failure(Kind::childExited);
    failure.m_pid = pid;
    return failure;
}

NativeServiceFailure NativeServiceFailure::launchFailed(QString description)
{
    NativeServiceFailure failure(Kind::launchFailed);
    failure.m_description = std::move(description);
    return failure;
}

NativeServiceFailure NativeServiceFailure::shutdownTimedOut(qint32 pid)
{
    NativeServiceFailure failure(Kind::shutdownTimedOut);
    failure.m_pid = pid;
    return failure;
}

// Fields that a kind does not set keep their defaults, so comparing all of them is right for every
// kind. The defaulted comparison of NativeServiceState relies on this operator.
bool NativeServiceFailure::operator==(const NativeServiceFailure &other) const
{
    return m_kind == other.m_kind && m_status == other.m_status && m_pid == other.m_pid &&
           m_observedApp == other.m_observedApp && m_observedPID == other.m_observedPID &&
           m_description == other.m_description;
}

// The outcome is stored before the signal, since a waiter woken by done() reads it, and a caller
// that comes later must see `finished` rather than wait for a signal that has already passed.
void detail::NativeServiceOperation::finish(std::optional<NativeServiceFailure> outcome)
{
    finished = true;
    failure = std::move(outcome);
    Q_EMIT done();
}

namespace {

// Counts from the first call, because the timer is a local static started then. Only differences
// between two readings mean anything; 1,500,000,000 ns reads as 1.5.
double monotonicSeconds()
{
    static const QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

// An empty function selects the built-in one. The state begins as stopped, so the first launch has
// to come from start(); retry() would throw invalidState.
NativeServiceSupervisor::NativeServiceSupervisor(NativeServiceConfiguration configuration,
                                                 std::shared_ptr<NativeServiceProcessFactory> processFactory,
                                                 std::shared_ptr<NativeServiceHealthProbing> healthProbe,
                                                 PortTest isPortOccupied, Clock clock, QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_factory(std::move(processFactory))
    , m_probe(std::move(healthProbe))
    , m_isPortOccupied(isPortOccupied ? std::move(isPortOccupied) : PortTest(&defaultPortTest))
    , m_clock(clock ? std::move(clock) : Clock(&monotonicSeconds))
{
}

bool NativeServiceSupervisor::defaultPortTest(const QUrl &url)
{
    // QUrl::port() gives -1 when the address names no port, so such an address counts as not
    // occupied.
    const int port = url.port();
    if (port < 1 || port > 65535)
        return false;
    // Read from the kernel's socket tables, never by connecting: the port may be held by another user of
    // this computer, and a test connection would reach that user's program.
    const Platform::LoopbackListener listener = Platform::LoopbackListener::of(quint16(port));
    // Any known owner means occupied, whoever it is; only `unknown` falls through to the bind
    // test.
    if (listener.owner != Platform::LoopbackListener::Owner::unknown)
        return listener.owner != Platform::LoopbackListener::Owner::nobody;
    // Without the tables: whether the server's own bind would fail, which sends nothing anywhere.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Without a socket nothing can be learnt and the port counts as free. The pid comparison in
    // launchAndVerify still keeps another program's answer from passing as the child's.
    if (fd < 0)
        return false;
    // Lets the bind succeed over closed connections that linger on the port, which would otherwise
    // look like a listener after a recent run.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Only EADDRINUSE counts as taken: a bind refused for lack of permission (EACCES) gives false.
    // errno is read in the same expression, before close() can overwrite it.
    const bool taken =
        ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return taken;
}

NativeServiceState NativeServiceSupervisor::state()
{
    refreshUnexpectedExit();
    return m_state;
}

// Nothing announces a child's death, so it is noticed when state() or a start asks. Only `ready`
// is examined, because a running start or stop deals with its own child's exit. The result is
// `failed`, so after such a death start() throws invalidState and retry() is the way on.
void NativeServiceSupervisor::refreshUnexpectedExit()
{
    if (m_state.is(NativeServiceState::Kind::ready) && m_child && !m_child->isRunning()) {
        const qint32 pid = m_child->processIdentifier();
        m_child.reset();
        m_state = NativeServiceState::failed(NativeServiceFailure::childExited(pid));
    }
}

// Clears the member only if it still holds this very child, so a late stop cannot drop a different
// one.
void NativeServiceSupervisor::forget(const std::shared_ptr<NativeServiceChild> &child)
{
    if (m_child == child)
        m_child.reset();
}

// Not a coroutine itself: it hands a QPointer to a static one, whose frame then never depends on
// `this` staying alive.
QCoro::Task<> NativeServiceSupervisor::start()
{
    return startIn(QPointer(this), false);
}

QCoro::Task<> NativeServiceSupervisor::retry()
{
    return startIn(QPointer(this), true);
}

QCoro::Task<> NativeServiceSupervisor::stop()
{
    return stopIn(QPointer(this));
}

// Holding the shared pointer keeps the operation alive until the wait ends, even after the
// supervisor has dropped it. Each rethrowing waiter throws its own copy of the failure.
QCoro::Task<> NativeServiceSupervisor::waitFor(std::shared_ptr<Operation> operation, bool rethrow)
{
    if (!operation->finished) {
        ZuzodozizOrir::WakeUp ended;
        ended.on(operation.get(), &Operation::done);
        co_await std::move(ended);
    }
    if (rethrow && operation->failure)
        throw *operation->failure;
}

// The order of the checks matters: a ready service returns at once, a running start is joined (by
// retry() too), and only then must the state fit. A caller that joins a start which stop() is
// cancelling therefore gets `cancelled`, not invalidState.
QCoro::Task<> NativeServiceSupervisor::startIn(QPointer<NativeServiceSupervisor> self, bool retrying)
{
    self->refreshUnexpectedExit();
    if (self->m_state.is(NativeServiceState::Kind::ready))
        co_return;
    if (auto running = self->m_startOperation) {
        auto waiting = waitFor(running, true);
        co_await std::move(waiting);
        co_return;
    }
    // start() needs `stopped` and retry() needs `failed`; while the state is `stopping`, both
    // throw.
    const bool startable = retrying ? self->m_state.is(NativeServiceState::Kind::failed)
                                    : self->m_state.is(NativeServiceState::Kind::stopped);
    if (!startable)
        throw NativeServiceFailure(Kind::invalidState);
    if (retrying) {
        // A child that ignored its stop may have ended since; dropping it here lets the retry go
        // ahead.
        if (self->m_child && !self->m_child->isRunning())
            self->m_child.reset();
        // A child that outlived its stop keeps the supervisor from launching a second one.
        if (self->m_child)
            throw NativeServiceFailure::shutdownTimedOut(self->m_child->processIdentifier());
    }
    auto starting = beginStart(self);
    co_await std::move(starting);
}

// The operation is registered before runStart is called, because the runner can finish before that
// call returns, for instance when the port is occupied. It then clears m_startOperation itself;
// registering afterwards would leave a finished operation behind that later callers would join.
QCoro::Task<> NativeServiceSupervisor::beginStart(QPointer<NativeServiceSupervisor> self)
{
    self->m_state = NativeServiceState::starting();
    auto operation = std::make_shared<Operation>();
    self->m_startOperation = operation;
    runStart(self, operation); // runs on by itself; every caller waits for the operation
    auto waiting = waitFor(operation, true);
    co_await std::move(waiting);
}

QCoro::Task<> NativeServiceSupervisor::runStart(QPointer<NativeServiceSupervisor> self,
                                                std::shared_ptr<Operation> operation)
{
    // co_await is not allowed inside a catch block, so the failure is kept here and the child is
    // stopped after the handler.
    std::optional<NativeServiceFailure> failure;
    try {
        auto verifying = launchAndVerify(self, operation->token);
        co_await std::move(verifying);
    } catch (...) {
        failure = failureFor(std::current_exception());
    }
    if (failure && self) {
        // The failure ending: the child this start launched is stopped before the start reports.
        if (auto child = self->m_child) {
            auto stopping = stopOwnedChild(self, child);
            const bool ended = co_await std::move(stopping);
            // Replaces the first reason: a readiness timeout followed by a child that will not end
            // is reported as shutdownTimedOut. The child stays in m_child, which makes retry()
            // refuse while it runs.
            if (!ended)
                failure = NativeServiceFailure::shutdownTimedOut(child->processIdentifier());
        }
        // Checked again because the supervisor may have gone during the wait for the child.
        if (self)
            self->m_state = NativeServiceState::failed(*failure);
    }
    // Cleared before finish(), so a waiter woken by it can call retry() at once without joining
    // this ended start.
    if (self && self->m_startOperation == operation)
        self->m_startOperation.reset();
    // Runs even when the supervisor is gone; otherwise the waiting callers would never resume.
    operation->finish(failure);
}

QCoro::Task<> NativeServiceSupervisor::launchAndVerify(QPointer<NativeServiceSupervisor> self,
                                                       CancellationToken token)
{
    // Copies, because the loop below keeps using them after waits during which the supervisor may
    // be destroyed.
    const NativeServiceConfiguration configuration = self->m_configuration;
    const std::shared_ptr<NativeServiceHealthProbing> probe = self->m_probe;
    const Clock clock = self->m_clock;
    // Has to come before the launch: afterwards the child's own listener would make the port look
    // occupied.
    if (self->m_isPortOccupied(configuration.healthURL))
        throw NativeServiceFailure(Kind::foreignListener);
    token.throwIfCancelled();
    std::shared_ptr<NativeServiceChild> child;
    try {
        child = self->m_factory->launch(configuration.launch);
    } catch (const std::exception &error) {
        throw NativeServiceFailure::launchFailed(QString::fromLocal8Bit(error.what()));
    }
    if (!child)
        throw NativeServiceFailure::launchFailed(QStringLiteral("no process"));
    // Recorded before the first wait, so that the failure ending in runStart can find the child
    // and stop it.
    self->m_child = child;
    const qint32 pid = child->processIdentifier();

    const double launched = clock();
    // Seconds become whole milliseconds, rounded up and at least 1: 0.25 gives 250, 0.0004 gives
    // 1, and 0 gives 1 as well, so the loop always pauses between attempts.
    const auto pause = std::chrono::milliseconds(
        std::max<qint64>(1, qint64(std::ceil(configuration.healthPollInterval * 1000))));
    for (;;) {
        // Tested once a round, so a probe under way is not cut short by it. Launched at 5 with a
        // timeout of 10, a round that begins at 15 or later throws; a timeout of 0 throws before
        // the first probe.
        if (launched + configuration.readinessTimeout <= clock())
            throw NativeServiceFailure(Kind::readinessTimedOut);
        token.throwIfCancelled();
        if (!child->isRunning())
            throw NativeServiceFailure(Kind::childExitedBeforeReady);
        auto observing = probe->observeHealth(configuration.healthURL, token);
        const NativeServiceHealthObservation observation = co_await std::move(observing);
        // A cancelled probe comes back as unreachable instead of throwing, so the cancellation has
        // to be picked up here.
        token.throwIfCancelled();
        if (!self)
            throw ZuzodozizOrir::OperationCancelled();
        // Only an unreachable service is asked again. Any HTTP answer decides the start, so a
        // single 503 ends it.
        if (observation.isUnreachable()) {
            co_await ZuzodozizOrir::sleep(pause, token);
            continue;
        }
        const std::optional<NativeServiceHealth> &health = observation.health;
        if (*observation.statusCode != 200)
            throw NativeServiceFailure::unexpectedHTTPStatus(*observation.statusCode);
        // A missing pid or static flag compares unequal to a value, so an incomplete record fails.
        // With child 4242, an answer naming 4243 is a mismatch even if the app is right.
        if (health && health->app == configuration.expectedApp && health->pid == pid &&
            health->servesStatic == true) {
            // The child may have exited while its answer was on the way. Nothing waits between
            // this check and setting `ready`.
            if (!child->isRunning())
                throw NativeServiceFailure(Kind::childExitedBeforeReady);
            self->m_state = NativeServiceState::ready(pid, configuration.healthURL);
            co_return;
        }
        // Also reached when app and pid match but the static flag is false or absent, so the
        // reported values can look right.
        throw NativeServiceFailure::identityMismatch(pid, health ? health->app : std::nullopt,
                                                     health ? health->pid : std::nullopt);
    }
}

// NativeServiceFailure must be caught before std::exception, its base, or its kind would be lost.
// Other exceptions become launchFailed, even when they come from a step after the launch.
NativeServiceFailure NativeServiceSupervisor::failureFor(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NativeServiceFailure &failure) {
        return failure;
    } catch (const ZuzodozizOrir::OperationCancelled &) {
        return NativeServiceFailure(Kind::cancelled);
    } catch (const std::exception &other) {
        return NativeServiceFailure::launchFailed(QString::fromLocal8Bit(other.what()));
    } catch (...) {
        return NativeServiceFailure::launchFailed(QStringLiteral("unknown error"));
    }
}

// Has no state check: stopping a stopped or failed supervisor is allowed and goes through the same
// runner.
QCoro::Task<> NativeServiceSupervisor::stopIn(QPointer<NativeServiceSupervisor> self)
{
    if (auto running = self->m_stopOperation) {
        auto waiting = waitFor(running, false);
        co_await std::move(waiting);
        co_return;
    }
    auto operation = std::make_shared<Operation>();
    self->m_stopOperation = operation;
    runStop(self, operation);
    auto waiting = waitFor(operation, false);
    co_await std::move(waiting);
}

QCoro::Task<> NativeServiceSupervisor::runStop(QPointer<NativeServiceSupervisor> self,
                                               std::shared_ptr<Operation> operation)
{
    // The local copy keeps the operation alive, since the ending start clears m_startOperation
    // itself.
    if (auto start = self->m_startOperation) {
        // The cancelled start ends through its own failure ending, which stops the child it launched.
        start->token.cancel();
        auto waiting = waitFor(start, false);
        co_await std::move(waiting);
    }
    if (self) {
        // A child is still held here when no start was running or when the cancelled start could
        // not end it; in the latter case it gets a second attempt.
        if (auto child = self->m_child) {
            self->m_state = NativeServiceState::stopping();
            auto stopping = stopOwnedChild(self, child);
            const bool ended = co_await std::move(stopping);
            if (self)
                self->m_state = ended ? NativeServiceState::stopped()
                                      : NativeServiceState::failed(NativeServiceFailure::shutdownTimedOut(
                                            child->processIdentifier()));
        } else {
            // Also replaces an earlier `failed`, including the one a cancelled start leaves, so
            // start() is allowed again.
            self->m_state = NativeServiceState::stopped();
        }
        if (self && self->m_stopOperation == operation)
            self->m_stopOperation.reset();
    }
    // Carries no failure even if the child still runs; callers learn that from state().
    operation->finish(std::nullopt);
}

// Gives whether the child has ended. `self` must be valid on entry but may vanish during the
// waits. With timeouts of 5 and 2 seconds the two waits take about 7 at worst.
QCoro::Task<bool> NativeServiceSupervisor::stopOwnedChild(QPointer<NativeServiceSupervisor> self,
                                                          std::shared_ptr<NativeServiceChild> child)
{
    const NativeServiceConfiguration configuration = self->m_configuration;
    if (!child->isRunning()) {
        self->forget(child);
        co_return true;
    }
    child->requestGracefulStop();
    auto graceful = child->waitForExit(configuration.gracefulStopTimeout);
    if (co_await std::move(graceful)) {
        if (self)
            self->forget(child);
        co_return true;
    }
    // The child stays owned, so ownedChild() still shows it and a later stop() can ask it again.
    if (configuration.forcedStopPolicy != NativeServiceForcedStopPolicy::ownedChildOnly)
        co_return false;
    // It may have exited since the wait gave up.
    if (child->isRunning())
        child->escalateStop();
    auto forced = child->waitForExit(configuration.forcedStopTimeout);
    const bool exited = co_await std::move(forced);
    if (exited && self)
        self->forget(child);
    co_return exited;
}

} // namespace TarselMacCore

#include "moc_NativeServiceSupervisor.cpp"
