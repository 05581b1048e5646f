// The phone side's per-account state of the "Connect Google Drive" step, and its reading of the sign-in
// method alongside the Drive status.
#include "ZuzodozizOrir/Drive/CloudDriveConnectState.h"
#include "support/TaskRunner.h"

#include <QCoro/QCoroTimer>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace ZuzodozizOrir;
using namespace std::chrono_literals;
using Method = DriveSignInMethod;
using Reason = DriveStepDecision::Reason;
using TestSupport::runTask;

namespace {

// The answer expected whenever the account or its method is missing. The reason is part of the
// comparison, so a step hidden for another reason would not match it.
const DriveStepDecision hiddenUnknown = DriveStepDecision::hidden(Reason::unknown);

// Builds a state whose method is already known. The same account is passed to resolve as the one
// read for and the one signed in now, because an answer that differs in either is dropped and the
// method would stay empty.
CloudDriveConnectState resolvedFor(const QString &account, Method method, bool skipped = false)
{
    CloudDriveConnectState state;
    state.begin(account, skipped);
    state.resolve(method, account, account);
    return state;
}

// The timer is a local of the coroutine, so it lives in the coroutine's frame and is still there
// when the wait resumes.
QCoro::Task<> pause(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

// The log comes in by value as a shared pointer, so the coroutine holds its own reference while
// suspended and the test can still read the entries afterwards.
QCoro::Task<Method> readMethodLogged(std::shared_ptr<QStringList> log, std::chrono::milliseconds takes)
{
    log->append("method:start");
    co_await pause(takes);
    log->append("method:end");
    co_return Method::apple;
}

QCoro::Task<> readStatusLogged(std::shared_ptr<QStringList> log, std::chrono::milliseconds takes)
{
    log->append("status:start");
    co_await pause(takes);
    log->append("status:end");
}

} // namespace

TEST(CloudDriveConnectState, BeginResetsOrKeepsTheMethodByAccount)
{
    // Nobody signed in: nothing to skip and nothing known, whatever was there.
    for (const std::optional<QString> &none : {std::optional<QString>(), std::optional<QString>(QString())}) {
        // A fresh state for both forms of "nobody", a missing account and an empty one, so the
        // second round does not start from what the first left behind.
        CloudDriveConnectState state = resolvedFor("a", Method::google, true);
        state.begin(none, true);
        EXPECT_EQ(state, CloudDriveConnectState{});
    }

    CloudDriveConnectState state = resolvedFor("a", Method::google, true);
    // Beginning again for the same account keeps the method, so it need not be read again, but the
    // skip flag is taken from the argument: true becomes false.
    state.begin(QString("a"), false);
    EXPECT_EQ(state, (CloudDriveConnectState{QString("a"), Method::google, false}));
    // Another account must not inherit the google method, so it falls back to empty until a new
    // answer is resolved.
    state.begin(QString("b"), true);
    EXPECT_EQ(state, (CloudDriveConnectState{QString("b"), std::nullopt, true}));
}

TEST(CloudDriveConnectState, AnswersForAnotherAccountAreDropped)
{
    // An answer carries two accounts: the one the method was read for, and the one signed in when
    // the answer arrives.
    struct Case {
        const char *name;
        QString readFor;
        std::optional<QString> current;
    };
    // The state has begun for "new". The first row fails on the account read for, the other two on
    // the account signed in now, so both checks are needed.
    const QList<Case> cases{
        {"read for the previous account", "old", QString("new")},
        {"signed out while reading", "new", std::nullopt},
        {"signed in elsewhere while reading", "new", QString("other")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CloudDriveConnectState state;
        state.begin(QString("new"), false);
        state.resolve(Method::google, c.readFor, c.current);
        EXPECT_EQ(state.method, std::nullopt);
    }

    CloudDriveConnectState state = resolvedFor("a", Method::email);
    // A skip counts only when it names the account the state was begun for, so "b" leaves the flag
    // of "a" alone.
    state.markSkipped("b");
    EXPECT_FALSE(state.skipped);
    state.markSkipped("a");
    EXPECT_TRUE(state.skipped);
    // Without an account there is nothing to match, so the state stays equal to a default one.
    CloudDriveConnectState nobody;
    nobody.markSkipped("a");
    EXPECT_EQ(nobody, CloudDriveConnectState{});
}

TEST(CloudDriveConnectState, DecisionNeedsTheSignedInAccountAndItsMethod)
{
    // Begun but not resolved: the account matches, yet the method is empty, and that outweighs any
    // Drive state, even connected.
    CloudDriveConnectState unresolved;
    unresolved.begin(QString("a"), false);
    for (DriveStepState drive : {DriveStepState::connected, DriveStepState::notConnected,
                                 DriveStepState::unavailable, DriveStepState::unknown})
        EXPECT_EQ(unresolved.decision(QString("a"), drive), hiddenUnknown);

    // Here the method is known and the signed-in account is what fails to match, first as another
    // account and then as none. In the third check both sides have no account, and that equality
    // is not enough to show the step.
    const CloudDriveConnectState email = resolvedFor("a", Method::email);
    EXPECT_EQ(email.decision(QString("b"), DriveStepState::notConnected), hiddenUnknown);
    EXPECT_EQ(email.decision(std::nullopt, DriveStepState::notConnected), hiddenUnknown);
    EXPECT_EQ(CloudDriveConnectState{}.decision(std::nullopt, DriveStepState::notConnected), hiddenUnknown);
    // With the account and method known, the shared rule decides.
    EXPECT_EQ(email.decision(QString("a"), DriveStepState::notConnected), DriveStepDecision::show(true));
    // The skip given to begin reaches the shared rule through the state, and for an email sign-in
    // it hides the step.
    EXPECT_EQ(resolvedFor("a", Method::email, true).decision(QString("a"), DriveStepState::notConnected),
              DriveStepDecision::hidden(Reason::skipped));
    // An Apple sign-in has no Drive of its own: a remembered skip does not put the step off.
    EXPECT_EQ(resolvedFor("a", Method::apple, true).decision(QString("a"), DriveStepState::notConnected),
              DriveStepDecision::show(false));
    EXPECT_EQ(email.decision(QString("a"), DriveStepState::connected),
              DriveStepDecision::hidden(Reason::connected));
}

TEST(CloudDriveConnectState, RefreshReadsTheMethodWhileTheStatusIsRead)
{
    // Both begin before either ends, and the method comes back only once the slower of the two is done.
    const QList<std::tuple<std::chrono::milliseconds, std::chrono::milliseconds, QStringList>> cases{
        {10ms, 60ms, {"method:start", "status:start", "method:end", "status:end"}},
        {60ms, 10ms, {"method:start", "status:start", "status:end", "method:end"}},
    };
    // With 10 ms against 60 ms the method ends first, with 60 ms against 10 ms the status does.
    // Reading one after the other would put "method:end" before "status:start" and fail both rows.
    for (const auto &[methodTakes, statusTakes, order] : cases) {
        auto log = std::make_shared<QStringList>();
        // The lambdas are plain functions that hand their captures on as coroutine parameters, so
        // the suspended readers do not depend on the lambda objects staying alive.
        const Method method = runTask(CloudDriveConnectRefresh::load(
            [log, methodTakes] { return readMethodLogged(log, methodTakes); },
            [log, statusTakes] { return readStatusLogged(log, statusTakes); }));
        EXPECT_EQ(method, Method::apple);
        // The log is compared after load has returned, so an entry missing at the end would mean
        // that load did not wait for the slower reader.
        EXPECT_EQ(*log, order);
    }
}
