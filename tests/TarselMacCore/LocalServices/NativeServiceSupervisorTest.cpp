// The service supervisor over a fake process factory, health probe, port test and clock: how each start
// ends, what it leaves running, and how starts and stops that overlap share one operation.
#include "TarselMacCore/LocalServices/NativeServiceSupervisor.h"
#include "ZuzodozizOrir/Async/WakeUp.h"
#include "support/OtherUserListener.h"
#include "support/RequiredTools.h"
#include "support/TaskRunner.h"

#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace TarselMacCore;
using namespace TestSupport;
using Kind = NativeServiceFailure::Kind;
using Observation = NativeServiceHealthObservation;

namespace {

// A child process that exists only in memory. The two stop requests count themselves and, if the
// matching flag allows, end the child 10 ms later from a timer. That delay leaves a window in
// which the child has been asked to end but still runs, which the tests of overlapping stops
// depend on. Flags are read when the request arrives, so a test may change them after the start.
class FakeChild : public QObject, public NativeServiceChild {
    Q_OBJECT
public:
    explicit FakeChild(qint32 pid)
        : m_pid(pid)
    {
    }
    bool endsOnTerm = true; // SIGTERM ends it
    bool endsOnKill = true; // SIGKILL ends it
    int terms = 0;
    int kills = 0;

    // Ends the child once; a second call returns early, so a timer that fires after a test has
    // already ended the child emits nothing. The flag drops before the signal goes out, because a
    // waiter woken by exited() reads m_running to decide its result.
    void exit()
    {
        if (!m_running)
            return;
        m_running = false;
        Q_EMIT exited();
    }
    qint32 processIdentifier() const override { return m_pid; }
    bool isRunning() const override { return m_running; }
    // Requests made after the child has ended are not counted, so terms and kills hold just the
    // signals that a running child received.
    void requestGracefulStop() override
    {
        if (!m_running)
            return;
        ++terms;
        // Using this as the timer's context object drops the pending call if the child is
        // destroyed within the 10 ms.
        if (endsOnTerm)
            QTimer::singleShot(10, this, &FakeChild::exit);
    }
    void escalateStop() override
    {
        if (!m_running)
            return;
        ++kills;
        if (endsOnKill)
            QTimer::singleShot(10, this, &FakeChild::exit);
    }
    // The wait runs in a static coroutine that owns a QPointer, since a member coroutine would
    // hold a bare this that could dangle while it is suspended.
    QCoro::Task<bool> waitForExit(double timeout) override { return waitIn(QPointer(this), timeout); }

Q_SIGNALS:
    void exited();

private:
    static QCoro::Task<bool> waitIn(QPointer<FakeChild> self, double timeout)
    {
        // A QCoro task begins running as soon as it is called, so self is still the live caller
        // here and needs no null test; after the suspension below it does.
        if (!self->m_running)
            co_return true;
        ZuzodozizOrir::WakeUp wake;
        wake.on(self.data(), &FakeChild::exited);
        // Seconds become whole milliseconds, so 0.2 waits 200 ms, and a negative timeout is raised
        // to 0 instead of reaching the timer.
        wake.after(std::chrono::milliseconds(qint64(std::max(timeout, 0.0) * 1000)));
        co_await std::move(wake);
        // The result comes from the child's state and not from what woke the wait: true if the
        // child was destroyed or has ended, false if it still runs when the time is up.
        co_return !self || !self->m_running;
    }

    qint32 m_pid;
    bool m_running = true;
};

struct FakeFactory : NativeServiceProcessFactory {
    // The factory keeps its own reference to each child, so a test can still read terms, kills and
    // isRunning() after the supervisor has let the child go.
    QList<std::shared_ptr<FakeChild>> children;
    std::optional<std::string> refusal;
    std::shared_ptr<NativeServiceChild> launch(const NativeServiceLaunchSpec &) override
    {
        // A refusal throws before anything is appended, so children stays empty after a failed
        // launch.
        if (refusal)
            throw std::runtime_error(*refusal);
        // The size is read before the append, which makes identifiers predictable: the first child
        // of a factory gets 4100, the second 4101. The tests compare against these numbers.
        children.append(std::make_shared<FakeChild>(4100 + qint32(children.size())));
        return children.last();
    }
    // Needs at least one launched child, because QList::last() may not be called on an empty list.
    FakeChild &last() { return *children.last(); }
};

// Answers each health request with `answer(pid of the newest child, request number)`; each request moves
// the clock on by `tick` seconds.
struct FakeProbe : NativeServiceHealthProbing {
    std::function<Observation(qint32, int)> answer;
    FakeFactory *factory = nullptr;
    double *clock = nullptr;
    // At the default of 0 the supervisor's clock stands still, so a start that gets unreachable
    // answers goes on polling until something else ends it.
    double tick = 0;
    int requests = 0;
    QCoro::Task<Observation> observeHealth(QUrl, ZuzodozizOrir::CancellationToken) override
    {
        // Counted before the answer is made, so the first request carries number 1.
        ++requests;
        if (clock)
            *clock += tick;
        const qint32 pid = factory->children.isEmpty() ? 0 : factory->last().processIdentifier();
        co_return answer(pid, requests);
    }
};

// The one answer that makes a start succeed: status 200, the configured service name, the child's
// own identifier and the last flag true. The table of unproven answers below changes these parts
// one at a time or drops the record.
Observation proof(qint32 pid)
{
    return Observation::response(200, NativeServiceHealth{QStringLiteral("tarsel"), pid, true});
}

// Wires a supervisor to the fakes and keeps each fake reachable for the test. The probe holds
// plain pointers to the factory and the clock, and the closures capture this, so a Fixture must
// stay at one address for its whole life.
struct Fixture {
    std::shared_ptr<FakeFactory> factory = std::make_shared<FakeFactory>();
    std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
    bool occupied = false;
    int portTests = 0;
    double now = 100;
    // Declared last so that it is destroyed first, while the clock and the occupied flag that its
    // closures read still exist.
    std::unique_ptr<NativeServiceSupervisor> supervisor;

    explicit Fixture(NativeServiceForcedStopPolicy policy = NativeServiceForcedStopPolicy::disabled,
                     double graceful = 0.2)
    {
        probe->factory = factory.get();
        probe->clock = &now;
        probe->answer = [](qint32 pid, int) { return proof(pid); };
        const auto launch =
            NativeServiceLaunchSpec::make(QStringLiteral("/opt/runtime/bin/node"),
                                          {QStringLiteral("/opt/runtime/server/index.js")}, {}, std::nullopt);
        // The 20 is the readiness limit in seconds, measured on the fake clock. The graceful wait
        // is passed on to the fake child's waitForExit, which uses real time, so tests that let it
        // run out pass a small value.
        supervisor = std::make_unique<NativeServiceSupervisor>(
            NativeServiceConfiguration::make(launch, QStringLiteral("http://127.0.0.1:18999/api/health"),
                                             QStringLiteral("tarsel"), 20, 0.01, graceful, 0.2, policy),
            factory, probe,
            [this](const QUrl &) {
                ++portTests;
                return occupied;
            },
            [this] { return now; });
    }

    // The failure a start (or retry) ended with, or none when it succeeded.
    std::optional<NativeServiceFailure> start(bool retrying = false)
    {
        // Just the supervisor's own failure type becomes a result; an exception of another type
        // leaves this method and fails the test.
        try {
            runTask(retrying ? supervisor->retry() : supervisor->start());
            return std::nullopt;
        } catch (const NativeServiceFailure &failure) {
            return failure;
        }
    }
    NativeServiceState state() { return supervisor->state(); }
};

// A task's outcome, collected while other tasks run.
struct Outcome {
    bool finished = false;
    std::optional<NativeServiceFailure> failure;
};

// Both parameters are taken by value and so live in the coroutine frame for as long as the awaited
// task runs. An exception of another type would skip the last line and leave finished false, which
// shows up as a waitUntil that gives up.
QCoro::Task<> collect(QCoro::Task<> task, std::shared_ptr<Outcome> outcome)
{
    try {
        co_await std::move(task);
    } catch (const NativeServiceFailure &failure) {
        outcome->failure = failure;
    }
    // Set last, so a test that sees finished can rely on failure being in place.
    outcome->finished = true;
}

std::shared_ptr<Outcome> begin(QCoro::Task<> task)
{
    auto outcome = std::make_shared<Outcome>();
    // The returned task is dropped on purpose: a QCoro coroutine that has begun runs on to its end
    // without its task object, and the result travels through outcome.
    collect(std::move(task), outcome);
    return outcome;
}

// Must match the address given to the configuration in Fixture, since the ready state carries it
// and is compared as a whole.
const QUrl healthURL(QStringLiteral("http://127.0.0.1:18999/api/health"));

TEST(NativeServiceSupervisor, AFreshSupervisorIsStoppedAndOnlyStartsFromThere)
{
    Fixture f;
    EXPECT_EQ(f.state(), NativeServiceState::stopped());
    // Retry is accepted from a failed state, not from a stopped one; neither this call nor the
    // stop after it may launch a child.
    EXPECT_EQ(f.start(true), NativeServiceFailure(Kind::invalidState)) << "nothing failed to retry";
    runTask(f.supervisor->stop());
    EXPECT_EQ(f.state(), NativeServiceState::stopped());
    EXPECT_TRUE(f.factory->children.isEmpty());

    // The first health request is made at once; unreachable answers are polled until the proof.
    f.probe->answer = [](qint32 pid, int request) {
        return request < 3 ? Observation::unreachable() : proof(pid);
    };
    EXPECT_EQ(f.start(), std::nullopt);
    // Requests 1 and 2 are unreachable and request 3 brings the proof, so the count also shows
    // that polling ends with the first proof.
    EXPECT_EQ(f.probe->requests, 3);
    EXPECT_EQ(f.state(), NativeServiceState::ready(4100, healthURL));
    EXPECT_EQ(f.start(), std::nullopt) << "ready: an immediate success";
    EXPECT_EQ(f.factory->children.size(), 1);

    runTask(f.supervisor->stop());
    EXPECT_EQ(f.state(), NativeServiceState::stopped());
    EXPECT_EQ(f.factory->last().terms, 1);
    EXPECT_FALSE(f.supervisor->ownedChild());
}

TEST(NativeServiceSupervisor, SomethingOnThePortOrALaunchThatFailsLaunchesNothing)
{
    Fixture f;
    f.occupied = true;
    EXPECT_EQ(f.start(), NativeServiceFailure(Kind::foreignListener));
    EXPECT_TRUE(f.factory->children.isEmpty());
    EXPECT_EQ(f.state(), NativeServiceState::failed(NativeServiceFailure(Kind::foreignListener)));
    EXPECT_EQ(f.start(), NativeServiceFailure(Kind::invalidState)) << "start after a failure";
    f.occupied = false;
    EXPECT_EQ(f.start(true), std::nullopt) << "retry looks at the port again";
    // Three calls but two port tests: the first start and the retry looked at the port, while the
    // start after the failure was turned away before reaching it.
    EXPECT_EQ(f.portTests, 2);
    runTask(f.supervisor->stop());

    Fixture refused;
    // The text of the thrown exception must come back unchanged inside the launch failure.
    refused.factory->refusal = "execve: No such file or directory";
    EXPECT_EQ(refused.start(),
              NativeServiceFailure::launchFailed(QStringLiteral("execve: No such file or directory")));
    EXPECT_FALSE(refused.supervisor->ownedChild());
    EXPECT_TRUE(refused.state().is(NativeServiceState::Kind::failed));
}

TEST(NativeServiceSupervisor, AnAnswerThatDoesNotProveTheChildEndsTheStartAndStopsIt)
{
    struct Case {
        const char *what;
        std::function<Observation(qint32)> answer;
        std::function<NativeServiceFailure(qint32)> failure;
    };
    const auto tarsel = std::optional(QStringLiteral("tarsel"));
    // The status is judged before the record: the redirect carries the right identifier and still
    // fails as status 302. With status 200, the failure names the child's identifier, then the
    // service name and identifier that were reported. For the wrong process that is 4100, "tarsel"
    // and 4107. When just the static flag is absent or false, the reported values equal the
    // expected ones and the start fails all the same.
    const Case cases[] = {
        {"warming up with 503", [](qint32) { return Observation::response(503, std::nullopt); },
         [](qint32) { return NativeServiceFailure::unexpectedHTTPStatus(503); }},
        {"a redirect",
         [](qint32 pid) {
             return Observation::response(302, NativeServiceHealth{{}, pid, true});
         },
         [](qint32) { return NativeServiceFailure::unexpectedHTTPStatus(302); }},
        {"no static",
         [](qint32 pid) {
             return Observation::response(200, NativeServiceHealth{QStringLiteral("tarsel"), pid, {}});
         },
         [tarsel](qint32 pid) { return NativeServiceFailure::identityMismatch(pid, tarsel, pid); }},
        {"static false",
         [](qint32 pid) {
             return Observation::response(200, NativeServiceHealth{QStringLiteral("tarsel"), pid, false});
         },
         [tarsel](qint32 pid) { return NativeServiceFailure::identityMismatch(pid, tarsel, pid); }},
        {"another process",
         [](qint32 pid) {
             return Observation::response(200, NativeServiceHealth{QStringLiteral("tarsel"), pid + 7, true});
         },
         [tarsel](qint32 pid) { return NativeServiceFailure::identityMismatch(pid, tarsel, pid + 7); }},
        {"another program",
         [](qint32 pid) {
             // Differs from the configured name by one capital letter, so the comparison has to
             // respect case.
             return Observation::response(200, NativeServiceHealth{QStringLiteral("Tarsel"), pid, true});
         },
         [](qint32 pid) {
             return NativeServiceFailure::identityMismatch(pid, QStringLiteral("Tarsel"), pid);
         }},
        {"no record", [](qint32) { return Observation::response(200, std::nullopt); },
         [](qint32 pid) { return NativeServiceFailure::identityMismatch(pid, std::nullopt, std::nullopt); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.probe->answer = [&c](qint32 pid, int) { return c.answer(pid); };
        const auto failure = f.start();
        ASSERT_TRUE(failure);
        // Each case builds a new Fixture with its own factory, so the child is 4100 in every row.
        EXPECT_EQ(*failure, c.failure(4100));
        EXPECT_EQ(f.probe->requests, 1) << "an HTTP answer is never retried";
        EXPECT_EQ(f.factory->last().terms, 1);
        EXPECT_FALSE(f.factory->last().isRunning());
        EXPECT_FALSE(f.supervisor->ownedChild());
        EXPECT_EQ(f.state(), NativeServiceState::failed(*failure));
    }
}

TEST(NativeServiceSupervisor, AChildThatEndsOrNeverAnswersFailsTheStart)
{
    Fixture ends;
    // The child ends in the middle of the second request, whose answer is merely unreachable, so
    // the start must learn of the end from the child itself.
    ends.probe->answer = [&ends](qint32, int request) {
        if (request == 2)
            ends.factory->last().exit();
        return Observation::unreachable();
    };
    EXPECT_EQ(ends.start(), NativeServiceFailure(Kind::childExitedBeforeReady));
    EXPECT_EQ(ends.factory->last().terms, 0) << "an ended child is not signalled";
    EXPECT_FALSE(ends.supervisor->ownedChild());

    // 20 s of readiness with the clock moving 1 s a request: about twenty requests, then the time-out.
    Fixture silent;
    silent.probe->tick = 1;
    silent.probe->answer = [](qint32, int) { return Observation::unreachable(); };
    EXPECT_EQ(silent.start(), NativeServiceFailure(Kind::readinessTimedOut));
    // The clock begins at 100 and each request adds 1, so after request 20 it reads 120. The 20
    // seconds are then used up and no request 21 is made.
    EXPECT_EQ(silent.probe->requests, 20);
    EXPECT_EQ(silent.factory->last().terms, 1);
}

TEST(NativeServiceSupervisor, OverlappingStartsShareOneLaunchAndAStopCancelsThem)
{
    Fixture f;
    // Held false until both starts are under way, so the first cannot finish before the second
    // joins it.
    bool answering = false;
    f.probe->answer = [&answering](qint32 pid, int) {
        return answering ? proof(pid) : Observation::unreachable();
    };
    auto first = begin(f.supervisor->start());
    auto second = begin(f.supervisor->start());
    // Both calls have already run to their first suspension and the event loop has not turned
    // since, so the state must change within start() itself.
    EXPECT_EQ(f.state(), NativeServiceState::starting());
    answering = true;
    ASSERT_TRUE(waitUntil([&] { return first->finished && second->finished; }));
    EXPECT_FALSE(first->failure);
    EXPECT_FALSE(second->failure);
    EXPECT_EQ(f.factory->children.size(), 1);

    // A stop while starting: every waiting start is cancelled and the child asked to end.
    Fixture g;
    g.probe->answer = [](qint32, int) { return Observation::unreachable(); };
    auto starting = begin(g.supervisor->start());
    auto waiting = begin(g.supervisor->start());
    // Waiting for a second request makes sure the child is launched and polling has begun when the
    // stop arrives. The clock does not move here, so the start cannot time out by itself.
    ASSERT_TRUE(waitUntil([&] { return g.probe->requests >= 2; }));
    runTask(g.supervisor->stop());
    ASSERT_TRUE(waitUntil([&] { return starting->finished && waiting->finished; }));
    EXPECT_EQ(starting->failure, NativeServiceFailure(Kind::cancelled));
    EXPECT_EQ(waiting->failure, NativeServiceFailure(Kind::cancelled));
    EXPECT_EQ(g.factory->last().terms, 1);
    EXPECT_EQ(g.state(), NativeServiceState::stopped());

    // Two stops of a ready service share one request to end.
    Fixture h;
    EXPECT_EQ(h.start(), std::nullopt);
    auto stopA = begin(h.supervisor->stop());
    auto stopB = begin(h.supervisor->stop());
    ASSERT_TRUE(waitUntil([&] { return stopA->finished && stopB->finished; }));
    // The child goes on running for 10 ms after the first request, so a second one from the other
    // stop would be counted and give 2.
    EXPECT_EQ(h.factory->last().terms, 1);
    EXPECT_EQ(h.state(), NativeServiceState::stopped());
}

TEST(NativeServiceSupervisor, AChildThatIgnoresTheStopStaysOwnedUnlessItMayBeForced)
{
    Fixture f(NativeServiceForcedStopPolicy::disabled, 0.1);
    EXPECT_EQ(f.start(), std::nullopt);
    f.factory->last().endsOnTerm = false;
    // The stop returns normally although the child still runs; the time-out is reported through
    // the state, and an exception here would fail the test.
    runTask(f.supervisor->stop());
    const auto timedOut = NativeServiceFailure::shutdownTimedOut(4100);
    EXPECT_EQ(f.state(), NativeServiceState::failed(timedOut));
    EXPECT_EQ(f.factory->last().kills, 0) << "never forced under this policy";
    ASSERT_TRUE(f.supervisor->ownedChild());
    // Retry gives back the same shutdown failure, not invalidState, and the supervisor keeps the
    // child it could not end.
    EXPECT_EQ(f.start(true), timedOut) << "no second child while the first runs";
    EXPECT_EQ(f.factory->children.size(), 1);
    f.factory->last().exit();
    // Once the child has really ended, another stop clears the failure and brings the supervisor
    // back to stopped.
    runTask(f.supervisor->stop());
    EXPECT_EQ(f.state(), NativeServiceState::stopped());

    Fixture forced(NativeServiceForcedStopPolicy::ownedChildOnly, 0.1);
    EXPECT_EQ(forced.start(), std::nullopt);
    // The child ignores the first request but still obeys the second, so after 0.1 s one forced
    // stop is enough.
    forced.factory->last().endsOnTerm = false;
    runTask(forced.supervisor->stop());
    EXPECT_EQ(forced.factory->last().kills, 1);
    EXPECT_EQ(forced.state(), NativeServiceState::stopped());
    EXPECT_FALSE(forced.supervisor->ownedChild());
}

TEST(NativeServiceSupervisor, AReadyChildThatDiesIsNoticedAndStartedAgainByRetry)
{
    Fixture f;
    EXPECT_EQ(f.start(), std::nullopt);
    f.factory->last().exit();
    // Read directly after the exit with no turn of the event loop between, so the death must be
    // visible at once. It is reported as childExited with the identifier, a different failure from
    // that of a child that ends before it is ready.
    EXPECT_EQ(f.state(), NativeServiceState::failed(NativeServiceFailure::childExited(4100)));
    EXPECT_EQ(f.start(true), std::nullopt);
    EXPECT_EQ(f.factory->children.size(), 2);
    EXPECT_EQ(f.state(), NativeServiceState::ready(4101, healthURL));
    runTask(f.supervisor->stop());
}

// A port that nothing holds at the moment: one the kernel hands out, let go again.
quint16 freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed structure leaves the port at 0, which asks the kernel to choose a free one;
    // getsockname then reads back which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    // The kernel stores the port in network byte order, so it is converted before use in a URL.
    // The socket never listened or connected, so closing it leaves no lingering connection on the
    // port.
    return ntohs(address.sin_port);
}

// The port test run for real against another user's listener: the port counts as taken, and the listener
// never sees a connection. A connection of the test's own, sent after it, is the first thing the listener
// records, so an earlier one from the port test would stand before it.
TEST(NativeServiceSupervisor, ThePortTestSeesAnotherUsersListenerWithoutConnectingToIt)
{
    // Without root the test is skipped, except where the tools are required to be present; there
    // the same lack is a failure, so the check cannot quietly drop out.
    if (!OtherUserListener::available()) {
        if (toolsMustBePresent())
            FAIL() << "another user can be played only as root";
        GTEST_SKIP() << "another user can be played only as root";
    }
    const quint16 port = freeLoopbackPort();
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/health").arg(port));
    // Shows that the port test can say no, so the yes after the listener is up comes from the
    // listener.
    EXPECT_FALSE(NativeServiceSupervisor::defaultPortTest(url)) << "nothing listens yet";
    OtherUserListener other(port);
    ASSERT_TRUE(other.listening());
    EXPECT_TRUE(NativeServiceSupervisor::defaultPortTest(url));

    const int own = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(own, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::write(own, "mark\n", 5), 5);
    // The bytes arrive asynchronously, so the test waits for the mark before comparing the whole
    // record.
    EXPECT_TRUE(waitUntil([&] { return other.received().contains("mark"); }));
    ::close(own);
    // The comparison is exact: had the port test connected, the record would hold two <connection>
    // lines before the mark.
    EXPECT_EQ(other.received(), QByteArray("<connection>\nmark\n"));
}

} // namespace

#include "NativeServiceSupervisorTest.moc"
