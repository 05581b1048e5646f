// The Account tab's shared state over fake clients: the order of the refreshes and of the model run, stale
// answers of an earlier account or request, the sign-out lock, the Zinda fence, the data and recovery
// status, the Google Drive consent through the URL router, its disconnect, and the end of the account.
#include "TarselMacCore/AccountSettings/AccountSettingsPane.h"

#include "FakeAccountServer.h"
#include "Platform/OpenedUrlRouter.h"
#include "TarselMacCore/AccountSettings/AccountDevicesModel.h"
#include "TarselMacCore/AccountSettings/AccountExtrasModel.h"
#include "TarselMacCore/Feedback/FeedbackModel.h"
#include "TarselMacCore/Usage/UsageModel.h"
#include "support/TaskRunner.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace AccountSettingsTest;
using namespace TestSupport;
using namespace std::chrono_literals;

namespace {

const QString unreachable =
    QStringLiteral("Tarsel couldn’t reach the server. Check the connection and try again.");

// Only the origin and the cookie vary; the session name and the user id are fixed. Two calls with
// the same arguments therefore give accounts that match in each field, which the test of an equal
// account relies on.
ZerezuvAccount account(QString origin, QString cookie = QStringLiteral("cookie-value-1"))
{
    return {std::move(origin), QStringLiteral("tarsel.session"), std::move(cookie), QStringLiteral("u1")};
}

// Each call creates a fresh random id, so two devices with the same name are still different
// devices. A test that needs the same device twice must copy the first one. Without `revokedAt`
// the device counts as active.
ZindaDevice zinda(QString name, double createdAt, std::optional<double> revokedAt = std::nullopt)
{
    ZindaDevice device;
    device.id = QUuid::createUuid();
    device.name = std::move(name);
    device.hostKind = QStringLiteral("ios");
    device.createdAt = createdAt;
    device.lastSeenAt = createdAt;
    device.revokedAt = revokedAt;
    return device;
}

// Keeps the order of the devices, so comparing the result also checks how the pane sorted them.
QStringList names(const QList<ZindaDevice> &devices)
{
    QStringList list;
    for (const ZindaDevice &device : devices)
        list << device.name;
    return list;
}

// Wraps the error as an `exception_ptr`, the form in which the tests hand a failure to
// `ServerState::fail`.
std::exception_ptr serverError(int status, std::optional<QString> message = std::nullopt)
{
    return std::make_exception_ptr(TarselTransportError::server(status, std::move(message)));
}

// The pane over the fake server, a changeable signed-in account and a real URL router.
struct Fixture {
    // The state below is held by `shared_ptr` because the closures in the environment copy the
    // pointers. A test writes through its own pointer, and the pane sees the new value at its next
    // call.
    std::shared_ptr<ServerState> server = std::make_shared<ServerState>();
    // An empty optional means signed out. Writing here without calling `accountMayHaveChanged`
    // changes the account behind the pane's back, which some tests do on purpose.
    std::shared_ptr<std::optional<ZerezuvAccount>> live =
        std::make_shared<std::optional<ZerezuvAccount>>(account(QStringLiteral("https://a.example")));
    // A log of "clear" and "disconnect" in the order in which they happened.
    std::shared_ptr<QStringList> ended = std::make_shared<QStringList>();
    std::shared_ptr<QList<QUrl>> opened = std::make_shared<QList<QUrl>>();
    // Read at the moment an install id is asked for. A later change affects only later requests,
    // so one request can be slow and the next immediate.
    std::shared_ptr<milliseconds> installDelay = std::make_shared<milliseconds>(0);
    // How many install ids the pane asked for, and how many of them it was given.
    std::shared_ptr<int> installsAsked = std::make_shared<int>(0);
    // Counted after the delay, so a value below `installsAsked` means that a request is still
    // waiting.
    std::shared_ptr<int> installsAnswered = std::make_shared<int>(0);
    std::shared_ptr<bool> clearFails = std::make_shared<bool>(false);
    // Must stay declared before `pane`: the pane is given this router's address, and members are
    // destroyed in reverse order, so the router outlives it.
    Platform::OpenedUrlRouter router;
    std::unique_ptr<AccountSettingsPane> pane;
    QObject window;

    Fixture()
    {
        AccountSettingsPane::Environment environment;
        // Reads the shared value on each call, so a changed account needs no new pane.
        environment.account = [live = live] { return *live; };
        // Throwing for "bad origin" imitates an account for which no client can be made. Any other
        // origin gets clients that share the one `ServerState`.
        environment.clients = [server = server](const ZerezuvAccount &of) {
            if (of.origin == u"bad origin")
                throw TarselTransportError::badOrigin();
            return fakeClients(server, of.origin);
        };
        environment.installID = [delay = installDelay, live = live, asked = installsAsked,
                                 answered = installsAnswered]() -> QCoro::Task<QString> {
            ++*asked;
            return installIDAfter(*delay, live->value_or(ZerezuvAccount{}).origin, answered);
        };
        environment.clearSavedSession = [ended = ended, fails = clearFails]() {
            return clear(ended, *fails);
        };
        // Empties the account but does not tell the pane. A test that wants the pane to notice
        // must call `accountMayHaveChanged` itself.
        environment.disconnect = [ended = ended, live = live] {
            ended->append(QStringLiteral("disconnect"));
            live->reset();
        };
        environment.feedbackVersion = QStringLiteral("Linux 1.0");
        environment.router = &router;
        // Records the address instead of opening a browser and returns true. The consent test
        // waits for an entry here to know that the flow has got this far.
        environment.openBrowser = [opened = opened](const QUrl &url) {
            opened->append(url);
            return true;
        };
        pane = std::make_unique<AccountSettingsPane>(std::move(environment));
    }

    // Takes its arguments by value because references could dangle once the coroutine is
    // suspended.
    static QCoro::Task<QString> installIDAfter(milliseconds delay, QString origin,
                                               std::shared_ptr<int> answered)
    {
        // With a zero delay this coroutine never suspends, so the id is there without a turn of
        // the event loop.
        if (delay.count() > 0)
            co_await QCoro::sleepFor(delay);
        ++*answered;
        co_return QStringLiteral("install-of-") + origin;
    }
    // The pause gives a disconnect that does not wait for the clearing the chance to be logged
    // first, which would show up as a wrong order. The entry is written before the throw, so a
    // failing clear is logged too.
    static QCoro::Task<> clear(std::shared_ptr<QStringList> ended, bool fails)
    {
        co_await QCoro::sleepFor(5ms);
        ended->append(QStringLiteral("clear"));
        if (fails)
            throw std::runtime_error("keychain locked");
    }

    // The account has to be replaced before the pane is told, because the pane reads it back
    // through `environment.account`. An empty argument signs out.
    void signIn(std::optional<ZerezuvAccount> next)
    {
        *live = std::move(next);
        pane->accountMayHaveChanged();
    }
    // The feedback model is the last one made, so its being loaded marks the end of the model run.
    // The session, recovery and Drive refreshes are a separate chain, so tests that depend on them
    // wait for those states as well.
    bool settled()
    {
        return waitUntil([this] { return pane->feedback() && pane->feedback()->loaded(); }, 3s);
    }
};

} // namespace

// Two chains run side by side after `appear`: the account refreshes and the making of the models.
// The test checks the order inside each chain from the server's call log and leaves the order
// between them open.
TEST(AccountSettingsPaneTest, AppearingRefreshesInOrderAndMakesTheModelsOneByOne)
{
    Fixture f;
    // The session whose last field is true comes second in the reply, and its second date is the
    // earlier one. Finding it first in the pane below shows that the pane reorders the list by
    // that flag.
    f.server->sessions = {
        {u"other"_qs, u"2026-01-01T00:00:00Z"_qs, u"2026-12-02T00:00:00Z"_qs, u"curl"_qs, false},
        {u"here"_qs, u"2026-01-01T00:00:00Z"_qs, u"2026-12-01T00:00:00Z"_qs, u"tarsel-mac"_qs, true}};
    f.server->zinda = {zinda(u"old"_qs, 1), zinda(u"new"_qs, 2)};
    f.server->google.workspaceBackupAvailable = true;
    // These two states are read before `appear`, so they are what a newly built pane holds.
    EXPECT_EQ(f.pane->sessionsState(), SessionsState::loading);
    EXPECT_EQ(f.pane->zindaDevicesState().kind, ZindaDevicesState::Kind::signedOut);
    // Slows the first model's load so that the check for a missing feedback model below cannot
    // come too late.
    f.server->delay(u"telegram"_qs, 20ms);
    f.pane->appear();
    // The Telegram and deletion model is there at once; the feedback model only after two loads.
    ASSERT_TRUE(f.pane->accountExtras());
    EXPECT_FALSE(f.pane->feedback());
    ASSERT_TRUE(f.settled());
    ASSERT_TRUE(
        waitUntil([&] { return f.pane->visibleDriveStatus().kind == VisibleDriveState::Kind::ready; }));

    QStringList accountTask;
    for (const QString &call : f.server->calls) {
        if (call.startsWith(u"list-sessions") || call.startsWith(u"google-status") ||
            call.startsWith(u"snapshot-status") || call.startsWith(u"drive-status"))
            accountTask << call.section(u'@', 0, 0);
    }
    EXPECT_EQ(accountTask, (QStringList{u"list-sessions"_qs, u"google-status"_qs, u"snapshot-status"_qs,
                                        u"drive-status"_qs}));
    // The Telegram request was slowed by 20 ms and still precedes the device request, so the
    // second load does not overtake the first.
    EXPECT_LT(f.server->calls.indexOf(u"telegram@https://a.example"_qs),
              f.server->calls.indexOf(u"devices@https://a.example"_qs));
    EXPECT_EQ(f.pane->sessionsState(), SessionsState::ready);
    ASSERT_EQ(f.pane->sessions().size(), 2);
    EXPECT_EQ(f.pane->sessions().first().id, u"here"_qs);
    // Newest first: the server sent creation times 1 and 2 in that order, and the pane shows 2
    // ("new") before 1 ("old").
    EXPECT_EQ(names(f.pane->zindaDevicesState().devices), (QStringList{u"new"_qs, u"old"_qs}));
    EXPECT_EQ(f.pane->recoveryStatus().kind, RecoveryStatusState::Kind::ready);
    EXPECT_EQ(f.pane->recoveryStatus().snapshot.kind, RecoverySnapshotState::Kind::available);
    EXPECT_EQ(f.pane->accountDevices()->installID(), u"install-of-https://a.example"_qs);
    EXPECT_EQ(f.pane->feedback()->appVersion(), u"Linux 1.0"_qs);
    EXPECT_EQ(f.pane->accountExtras()->telegram(), TelegramStatus{});
}

TEST(AccountSettingsPaneTest, SignedOutShowsSignedOutStatesAndAsksNothing)
{
    Fixture f;
    // Emptied before `appear`, so the pane is never shown a signed-in account in this first half.
    f.live->reset();
    f.pane->appear();
    ASSERT_TRUE(waitUntil([&] { return f.pane->sessionsState() == SessionsState::signedOut; }));
    // Asserts that nothing is asked: a bounded wait gives a refresh started by mistake time to reach the
    // server.
    QTest::qWait(20);
    EXPECT_TRUE(f.server->calls.isEmpty());
    EXPECT_EQ(f.pane->recoveryStatus().kind, RecoveryStatusState::Kind::signedOut);
    EXPECT_EQ(f.pane->visibleDriveStatus().kind, VisibleDriveState::Kind::signedOut);
    EXPECT_EQ(f.pane->zindaDevicesState().kind, ZindaDevicesState::Kind::signedOut);
    EXPECT_FALSE(f.pane->accountExtras() || f.pane->accountDevices() || f.pane->usage() ||
                 f.pane->feedback());

    // An origin the client refuses makes no models either, and the refreshes report failures.
    f.signIn(account(u"bad origin"_qs));
    // The Drive refresh is the last of the chain. Once it has failed, the session and recovery
    // refreshes before it have ended too, so their states can be read without further waiting.
    ASSERT_TRUE(
        waitUntil([&] { return f.pane->visibleDriveStatus().kind == VisibleDriveState::Kind::failed; }));
    EXPECT_EQ(f.pane->sessionsState(), SessionsState::failed);
    EXPECT_EQ(f.pane->recoveryStatus().message, AccountSettingsPane::recoveryFailed);
    EXPECT_FALSE(f.pane->accountExtras() || f.pane->accountDevices() || f.pane->usage() ||
                 f.pane->feedback());
}

// Tells apart three kinds of change: another origin replaces the models, an equal account does
// nothing, and another cookie on the same origin repeats the refreshes but keeps the models.
TEST(AccountSettingsPaneTest, ASupersededModelRunStoresNothingAndAnEqualAccountRestartsNothing)
{
    Fixture f;
    *f.installDelay = 80ms;
    f.pane->appear();
    // The delay is read when the id is asked for. Setting it back to zero before this point would
    // make the first request immediate too, and no run would be left waiting to be superseded.
    ASSERT_TRUE(waitUntil([&] { return *f.installsAsked == 1; }));
    // Another server while the first run waits for the install id: only the second run's models remain.
    *f.installDelay = 0ms;
    f.signIn(account(u"https://b.example"_qs));
    ASSERT_TRUE(f.settled());
    // Waiting for both answers matters: the first run has then received its id as well, so the
    // checks below cover what it does with a late answer and not merely that it is still asleep.
    ASSERT_TRUE(waitUntil([&] {
        return *f.installsAnswered == 2 && f.pane->accountDevices() &&
               f.pane->accountDevices()->installID() == u"install-of-https://b.example";
    }));
    // Asserts that the superseded run does nothing more: a bounded wait lets it reach the server if it would.
    QTest::qWait(20);
    EXPECT_EQ(f.pane->accountDevices()->installID(), u"install-of-https://b.example"_qs);
    // The first run was replaced before its device request, so a.example never sees one, and the
    // second run sends exactly one.
    EXPECT_EQ(f.server->count(u"devices@https://a.example"_qs), 0);
    EXPECT_EQ(f.server->count(u"devices@https://b.example"_qs), 1);

    // The very same account again: nothing restarts, nothing is replaced.
    ASSERT_TRUE(
        waitUntil([&] { return f.pane->visibleDriveStatus().kind == VisibleDriveState::Kind::ready; }));
    // Baseline taken after the Drive status is ready, so that no request of the first refresh is
    // still to come and distort the comparison.
    const qsizetype calls = f.server->calls.size();
    AccountDevicesModel *devices = f.pane->accountDevices();
    f.signIn(account(u"https://b.example"_qs));
    // Asserts that nothing restarts: a bounded wait gives a refresh started by mistake time to reach the
    // server.
    QTest::qWait(30);
    EXPECT_EQ(f.server->calls.size(), calls);
    // Compares addresses: the model object itself must survive, not just an equal one take its
    // place.
    EXPECT_EQ(f.pane->accountDevices(), devices);

    // A new session whose cookie starts alike keeps the models but refreshes the rest and the Zinda list.
    f.server->delay(u"zinda"_qs, 20ms);
    // This cookie and the default "cookie-value-1" share their first eight characters, "cookie-v",
    // and differ only after them. A comparison by such a prefix would miss the new session.
    f.signIn(account(u"https://b.example"_qs, u"cookie-vXXXXX"_qs));
    EXPECT_EQ(f.pane->zindaDevicesState().kind, ZindaDevicesState::Kind::loading);
    ASSERT_TRUE(
        waitUntil([&] { return f.pane->visibleDriveStatus().kind == VisibleDriveState::Kind::ready; }));
    ASSERT_TRUE(
        waitUntil([&] { return f.pane->zindaDevicesState().kind == ZindaDevicesState::Kind::ready; }));
    EXPECT_EQ(f.pane->accountDevices(), devices);
    // Two lists each for sessions and Zinda: one for the arrival at b.example and one for the new
    // cookie. The equal account in between added none, and the device count stays at one because
    // its model was kept.
    EXPECT_EQ(f.server->count(u"list-sessions@https://b.example"_qs), 2);
    EXPECT_EQ(f.server->count(u"zinda@https://b.example"_qs), 2);
    EXPECT_EQ(f.server->count(u"devices@https://b.example"_qs), 1);

    // Signing out drops every model.
    f.signIn(std::nullopt);
    // The models go away asynchronously, so their absence has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return !f.pane->accountExtras(); }));
    EXPECT_FALSE(f.pane->accountDevices() || f.pane->usage() || f.pane->feedback());
    EXPECT_EQ(f.pane->zindaDevicesState().kind, ZindaDevicesState::Kind::signedOut);
}

// `sessionAction` is the lock: it holds the id of the session being signed out, or "others", and
// is empty when the buttons are free.
TEST(AccountSettingsPaneTest, SignOutsLockEveryButtonUntilTheirRefreshEnds)
{
    Fixture f;
    f.server->sessions = {{u"here"_qs, u"x"_qs, u"x"_qs, std::nullopt, true},
                          {u"s2"_qs, u"x"_qs, u"y"_qs, std::nullopt, false}};
    f.pane->appear();
    ASSERT_TRUE(f.settled());
    // Both steps are slowed, the revocation and the list after it, so that the lock can be
    // observed in each of them.
    f.server->delay(u"revoke-session"_qs, 40ms);
    f.server->delay(u"list-sessions"_qs, 40ms);
    f.pane->signOutSession(u"s2"_qs);
    EXPECT_EQ(f.pane->sessionAction(), u"s2"_qs);
    f.pane->signOutOtherSessions(); // refused while one runs
    EXPECT_EQ(f.pane->sessionAction(), u"s2"_qs);
    // The state turns to loading only when the revocation has been answered and the refresh
    // begins, which makes it the marker between the two steps.
    ASSERT_TRUE(waitUntil([&] { return f.pane->sessionsState() == SessionsState::loading; }));
    EXPECT_EQ(f.pane->sessionAction(), u"s2"_qs) << "still locked during the refresh";
    ASSERT_TRUE(waitUntil([&] { return !f.pane->sessionAction(); }));
    EXPECT_EQ(f.pane->sessionsState(), SessionsState::ready);
    // One recorded argument shows that the request went out once and for the right session.
    EXPECT_EQ(f.server->arguments[u"revoke-session"_qs], (QList<QString>{u"s2"_qs}));
    EXPECT_EQ(f.server->count(u"revoke-other-sessions@https://a.example"_qs), 0);

    // A failed sign-out says so, unlocks and does not refresh.
    const qsizetype lists = f.server->count(u"list-sessions@https://a.example"_qs);
    // The number of list requests was noted just before, so the comparison further down can show
    // that a failure adds none. The delay that follows keeps the lock up long enough to read
    // "others".
    f.server->fail(u"revoke-other-sessions"_qs, serverError(500));
    f.server->delay(u"revoke-other-sessions"_qs, 10ms);
    f.pane->signOutOtherSessions();
    EXPECT_EQ(f.pane->sessionAction(), u"others"_qs);
    ASSERT_TRUE(waitUntil([&] { return !f.pane->sessionAction(); }));
    EXPECT_EQ(f.pane->sessionError(), AccountSettingsPane::signOutOthersFailed);
    EXPECT_EQ(f.server->count(u"list-sessions@https://a.example"_qs), lists);
    // An unreadable answer is treated like a refusal, but signing out a single session has its own
    // message, different from the one for the others.
    f.server->fail(u"revoke-session"_qs, std::make_exception_ptr(TarselTransportError::unreadable()));
    f.pane->signOutSession(u"s2"_qs);
    ASSERT_TRUE(waitUntil([&] { return !f.pane->sessionAction(); }));
    EXPECT_EQ(f.pane->sessionError(), AccountSettingsPane::signOutOneFailed);
    // The next refresh clears the error.
    runTask(f.pane->refreshSessions());
    EXPECT_EQ(f.pane->sessionError(), std::nullopt);
}

TEST(AccountSettingsPaneTest, The403ListIsStaleOtherFailuresFailAndLateListsAreDropped)
{
    Fixture f;
    f.pane->appear();
    ASSERT_TRUE(f.settled());
    // Only 403 leads to `stale`. A 401, a refused redirect and an exception that is not a
    // transport error at all lead to `failed`.
    const std::pair<std::exception_ptr, SessionsState> cases[] = {
        {serverError(403, u"Sign in again."_qs), SessionsState::stale},
        {serverError(401), SessionsState::failed},
        {std::make_exception_ptr(TarselTransportError::redirectRefused()), SessionsState::failed},
        {std::make_exception_ptr(std::runtime_error("network")), SessionsState::failed},
    };
    for (const auto &[error, state] : cases) {
        // The failure is set anew for each case, just before the refresh that is to meet it.
        f.server->fail(u"list-sessions"_qs, error);
        runTask(f.pane->refreshSessions());
        EXPECT_EQ(f.pane->sessionsState(), state);
    }
    // A list asked for under one account and answered under another is dropped.
    f.server->sessions = {{u"old-account"_qs, u"x"_qs, u"x"_qs, std::nullopt, true}};
    f.server->delay(u"list-sessions"_qs, 60ms);
    // Started under a.example and kept as a task so that the account can change while it waits.
    // The server's list is then exchanged, and the id in the pane tells which of the two replies
    // it holds.
    auto late = f.pane->refreshSessions();
    f.server->sessions = {{u"new-account"_qs, u"x"_qs, u"x"_qs, std::nullopt, true}};
    f.signIn(account(u"https://b.example"_qs));
    // Runs the old request to its end, so that its answer really arrives before the result is
    // judged.
    runTask(std::move(late));
    ASSERT_TRUE(waitUntil([&] { return f.pane->sessionsState() == SessionsState::ready; }));
    ASSERT_EQ(f.pane->sessions().size(), 1);
    EXPECT_EQ(f.pane->sessions().first().id, u"new-account"_qs);
}

TEST(AccountSettingsPaneTest, ZindaRepliesInReverseOrderAndAcrossAnAccountChange)
{
    Fixture f;
    f.pane->appear();
    ASSERT_TRUE(f.settled());
    ASSERT_TRUE(
        waitUntil([&] { return f.pane->zindaDevicesState().kind == ZindaDevicesState::Kind::ready; }));

    f.server->zinda = {zinda(u"first"_qs, 1)};
    f.server->delay(u"zinda"_qs, 80ms);
    // The first request takes 80 ms and the second 10 ms, so the older answer arrives about 70 ms
    // after the newer one. The pane must keep "second" although "first" comes in last.
    auto first = f.pane->refreshZindaDevices();
    f.server->zinda = {zinda(u"second"_qs, 1)};
    f.server->delay(u"zinda"_qs, 10ms);
    auto second = f.pane->refreshZindaDevices();
    runTask(std::move(second));
    runTask(std::move(first));
    EXPECT_EQ(names(f.pane->zindaDevicesState().devices), QStringList{u"second"_qs});

    f.server->zinda = {zinda(u"of-a"_qs, 1)};
    f.server->delay(u"zinda"_qs, 60ms);
    auto ofA = f.pane->refreshZindaDevices();
    f.server->zinda = {zinda(u"of-b"_qs, 1)};
    f.server->delay(u"zinda"_qs, 10ms);
    // Starts the pane's own request for b.example at 10 ms while the one for a.example still has
    // its 60 ms to run. Again the older answer is the later one, this time for another account.
    f.signIn(account(u"https://b.example"_qs));
    // Read without a turn of the event loop: the state must already have changed when the
    // announcement returns.
    EXPECT_EQ(f.pane->zindaDevicesState().kind, ZindaDevicesState::Kind::loading);
    runTask(std::move(ofA));
    ASSERT_TRUE(
        waitUntil([&] { return f.pane->zindaDevicesState().kind == ZindaDevicesState::Kind::ready; }));
    // Asserts that no late answer replaces the list: a bounded wait gives a stale one time to land.
    QTest::qWait(80);
    EXPECT_EQ(names(f.pane->zindaDevicesState().devices), QStringList{u"of-b"_qs});

    // A failed list shows the failed state, and signed out the section is signed out.
    f.server->fail(u"zinda"_qs, serverError(500, u"down"_qs));
    runTask(f.pane->refreshZindaDevices());
    EXPECT_EQ(f.pane->zindaDevicesState().kind, ZindaDevicesState::Kind::failed);
    f.signIn(std::nullopt);
    EXPECT_EQ(f.pane->zindaDevicesState().kind, ZindaDevicesState::Kind::signedOut);
}

TEST(AccountSettingsPaneTest, RevokingAZindaDevice)
{
    Fixture f;
    const ZindaDevice desk = zinda(u"Desk"_qs, 2);
    const ZindaDevice gone = zinda(u"Gone"_qs, 1, 5.0);
    f.server->zinda = {desk, gone};
    f.pane->appear();
    ASSERT_TRUE(f.settled());
    // The list has to be loaded first, because the pane refuses a device that it does not find
    // there.
    ASSERT_TRUE(
        waitUntil([&] { return f.pane->zindaDevicesState().kind == ZindaDevicesState::Kind::ready; }));

    // Cancelling forgets the device and starts nothing; a revoked or unknown device is refused.
    f.pane->requestZindaRevocation(desk);
    EXPECT_TRUE(f.pane->showsZindaRevocationConfirmation());
    f.pane->cancelZindaRevocation();
    EXPECT_FALSE(f.pane->showsZindaRevocationConfirmation());
    EXPECT_EQ(f.pane->pendingZindaRevocation(), std::nullopt);
    // "Gone" is in the list but already revoked; "Unknown" has an id that the list lacks.
    // Confirming is tried as well, so that a request wrongly accepted would reach the server and
    // show in the count below.
    for (const ZindaDevice &refused : {gone, zinda(u"Unknown"_qs, 3)}) {
        f.pane->requestZindaRevocation(refused);
        f.pane->confirmZindaRevocation();
        EXPECT_EQ(f.pane->zindaRevokingDeviceID(), std::nullopt);
        EXPECT_EQ(f.pane->pendingZindaRevocation(), std::nullopt);
    }
    EXPECT_EQ(f.server->count(u"revoke-zinda@https://a.example"_qs), 0);

    // A copy keeps the id, so the server's next list describes the same device as revoked.
    ZindaDevice revoked = desk;
    revoked.revokedAt = 10;
    f.server->delay(u"revoke-zinda"_qs, 30ms);
    f.pane->requestZindaRevocation(desk);
    f.pane->confirmZindaRevocation();
    // Exchanged while the revocation still waits its 30 ms, so the refresh that follows the
    // revocation finds the new list.
    f.server->zinda = {revoked, gone};
    EXPECT_EQ(f.pane->zindaRevokingDeviceID(), desk.id);
    // The id is cleared only after that refresh, which is why the new list can be checked at once
    // below.
    ASSERT_TRUE(waitUntil([&] { return !f.pane->zindaRevokingDeviceID(); }));
    EXPECT_EQ(f.pane->zindaDevicesMessage(), AccountSettingsPane::zindaRevoked);
    // Revoked devices stay in the list and keep their place by creation time: Desk (2) before Gone
    // (1).
    EXPECT_EQ(names(f.pane->zindaDevicesState().devices), (QStringList{u"Desk"_qs, u"Gone"_qs}));
    EXPECT_TRUE(f.pane->zindaDevicesState().devices.first().revokedAt.has_value());

    // A refused revocation still refreshes, then says so.
    f.server->zinda = {desk};
    // The pane has to see the device as active again, or it would refuse the next revocation
    // before asking the server.
    runTask(f.pane->refreshZindaDevices());
    f.server->fail(u"revoke-zinda"_qs, serverError(409));
    // Called directly, without the request and confirmation steps.
    f.pane->revokeZindaDevice(desk);
    ASSERT_TRUE(waitUntil([&] { return !f.pane->zindaRevokingDeviceID(); }));
    EXPECT_EQ(f.pane->zindaDevicesMessage(), AccountSettingsPane::zindaRevokeFailed);

    // Signing out while the confirmation is open closes it and forgets the device.
    f.pane->requestZindaRevocation(desk);
    // The failure message of the previous step is still set here, so this also shows that signing
    // out removes it.
    f.signIn(std::nullopt);
    EXPECT_FALSE(f.pane->showsZindaRevocationConfirmation());
    EXPECT_EQ(f.pane->pendingZindaRevocation(), std::nullopt);
    EXPECT_EQ(f.pane->zindaDevicesMessage(), std::nullopt);
}

TEST(AccountSettingsPaneTest, RecoveryStatusOutcomes)
{
    Fixture f;
    f.pane->appear();
    ASSERT_TRUE(f.settled());
    // The Google status is the first of two requests. When it fails the whole status fails, and
    // the snapshot request is not sent.
    f.server->fail(u"google-status"_qs, serverError(500));
    const qsizetype snapshots = f.server->count(u"snapshot-status@https://a.example"_qs);
    runTask(f.pane->refreshRecoveryStatus());
    EXPECT_EQ(f.pane->recoveryStatus().kind, RecoveryStatusState::Kind::failed);
    EXPECT_EQ(f.pane->recoveryStatus().message, AccountSettingsPane::recoveryFailed);
    EXPECT_EQ(f.server->count(u"snapshot-status@https://a.example"_qs), snapshots);

    // Here the first request succeeds, so the overall status stays ready and only the snapshot
    // part tells of the failure. Just 403 is read as a hosted server; 401 and an unreadable answer
    // are plainly unavailable.
    const std::pair<std::exception_ptr, RecoverySnapshotState::Kind> snapshotCases[] = {
        {serverError(403), RecoverySnapshotState::Kind::unavailableOnHostedServer},
        {serverError(401), RecoverySnapshotState::Kind::unavailable},
        {std::make_exception_ptr(TarselTransportError::unreadable()),
         RecoverySnapshotState::Kind::unavailable},
    };
    for (const auto &[error, kind] : snapshotCases) {
        f.server->fail(u"snapshot-status"_qs, error);
        runTask(f.pane->refreshRecoveryStatus());
        EXPECT_EQ(f.pane->recoveryStatus().kind, RecoveryStatusState::Kind::ready);
        EXPECT_EQ(f.pane->recoveryStatus().snapshot.kind, kind);
    }

    // An account change while the first request waits writes nothing and sends no snapshot request.
    f.server->delay(u"google-status"_qs, 50ms);
    auto late = f.pane->refreshRecoveryStatus();
    *f.live = account(u"https://c.example"_qs); // not announced: the pane's own refresh does not run
    runTask(std::move(late));
    // The refresh set this state when it began. Having lost its account it may not write a result,
    // and no other refresh was started, so the state stays.
    EXPECT_EQ(f.pane->recoveryStatus().kind, RecoveryStatusState::Kind::loading);
    // One snapshot request for each of the three cases above, and none from the refresh whose
    // account changed.
    EXPECT_EQ(f.server->count(u"snapshot-status@https://a.example"_qs), snapshots + 3);
}

TEST(AccountSettingsPaneTest, DriveConsentThroughTheRouter)
{
    Fixture f;
    f.pane->appear();
    ASSERT_TRUE(f.settled());
    ASSERT_TRUE(
        waitUntil([&] { return f.pane->visibleDriveStatus().kind == VisibleDriveState::Kind::ready; }));

    // No window known yet.
    f.pane->startDriveConsent();
    EXPECT_EQ(f.pane->driveConsentMessage(), AccountSettingsPane::driveNoWindow);
    EXPECT_FALSE(f.pane->driveConsentInProgress());
    EXPECT_EQ(f.server->count(u"drive-begin@https://a.example"_qs), 0);

    // From here on the pane knows a window, without which it refuses to start the flow.
    f.pane->setAuthenticationWindow(&f.window);
    const QString ticket = u"tarsel-native://drive/finish?ticket=T1"_qs;
    struct Case {
        const char *name;
        std::function<void()> act;
        QString message;
        QString completed; // the callback completed with, or empty
        // How many drive-cancel requests the case adds to the log.
        int cancels;
    };
    // Each case ends the same waiting flow in another way. Only success completes a ticket and
    // sends no cancel; the other two tell the server with one cancel each. A new cookie on the
    // same origin is enough to count as an account change.
    const Case cases[] = {
        {"success", [&] { EXPECT_TRUE(f.router.route(ticket)); }, u"Google Drive connected."_qs, ticket, 0},
        {"cancel", [&] { f.pane->cancelDriveConsent(); }, u"Google Drive connection was canceled."_qs, {}, 1},
        {"account change",
         [&] { f.signIn(account(u"https://a.example"_qs, u"another-cookie"_qs)); },
         u"Google Drive connection was canceled."_qs,
         {},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Arguments and opened addresses are cleared because the checks look at their first
        // entries. The call log is kept, so cancels are counted against a baseline instead.
        f.server->arguments.clear();
        f.opened->clear();
        const qsizetype cancels = f.server->calls.filter(u"drive-cancel"_qs).size();
        f.server->delay(u"drive-begin"_qs, 20ms);
        f.pane->startDriveConsent();
        EXPECT_TRUE(f.pane->driveConsentInProgress());
        EXPECT_EQ(f.pane->driveConsentMessage(), std::nullopt);
        // Cancel does nothing while the consent still waits for the server.
        f.pane->cancelDriveConsent();
        // The browser opens although cancel was pressed during the 20 ms wait, which shows that
        // the early cancel had no effect.
        ASSERT_TRUE(waitUntil([&] { return !f.opened->isEmpty(); }));
        EXPECT_EQ(f.opened->first().host(), u"accounts.google.com"_qs);
        // Nothing but the exact form is taken.
        EXPECT_FALSE(f.router.route(u"tarsel-native://drive/finish?ticket=T1&x=1"_qs));
        // An added parameter and another path are both turned away without ending the flow: the
        // success case still gets its exact address accepted afterwards.
        EXPECT_FALSE(f.router.route(u"tarsel-native://drive/other?ticket=T1"_qs));
        c.act();
        ASSERT_TRUE(waitUntil([&] { return !f.pane->driveConsentInProgress(); }));
        EXPECT_EQ(f.pane->driveConsentMessage(), c.message);
        // When nothing was completed there is no entry, and both `value` calls fall back to empty
        // defaults instead of adding one or failing.
        EXPECT_EQ(f.server->arguments.value(u"drive-complete"_qs).value(0), c.completed);
        EXPECT_EQ(f.server->calls.filter(u"drive-cancel"_qs).size(), cancels + c.cancels);
        // The callback is not taken once the flow has ended.
        EXPECT_FALSE(f.router.route(ticket));
        // The next case starts only when the Drive status is ready again, so the rounds do not
        // overlap.
        ASSERT_TRUE(
            waitUntil([&] { return f.pane->visibleDriveStatus().kind == VisibleDriveState::Kind::ready; }));
    }

    // The server says the consent did not connect; a failed completion has its own sentence.
    f.server->handoff = {true, false, u"denied"_qs};
    f.opened->clear();
    f.pane->startDriveConsent();
    ASSERT_TRUE(waitUntil([&] { return !f.opened->isEmpty(); }));
    EXPECT_TRUE(f.router.route(ticket));
    ASSERT_TRUE(waitUntil([&] { return !f.pane->driveConsentInProgress(); }));
    // The completion request itself succeeded, but the server reported no connection, and the pane
    // gives that the same message as a cancel.
    EXPECT_EQ(f.pane->driveConsentMessage(), u"Google Drive connection was canceled."_qs);
    // The begin request fails here, before a browser page opens, so the test can wait only for the
    // flow to end.
    f.server->fail(u"drive-begin"_qs, serverError(409));
    f.pane->startDriveConsent();
    ASSERT_TRUE(waitUntil([&] { return !f.pane->driveConsentInProgress(); }));
    EXPECT_EQ(f.pane->driveConsentMessage(),
              u"Could not start Google Drive connection. Check your connection and try again."_qs);
}

TEST(AccountSettingsPaneTest, DriveDisconnect)
{
    Fixture f;
    f.server->drive = {true, true, u"drive.file"_qs};
    f.pane->appear();
    ASSERT_TRUE(f.settled());
    ASSERT_TRUE(
        waitUntil([&] { return f.pane->visibleDriveStatus().kind == VisibleDriveState::Kind::ready; }));

    f.server->delay(u"drive-disconnect"_qs, 20ms);
    f.pane->disconnectDrive();
    EXPECT_TRUE(f.pane->driveDisconnectInProgress());
    // Changed while the disconnect waits, so the status refresh after it reads the new value. The
    // flag ends only after that refresh, which lets the check below read the status at once.
    f.server->drive = {true, false, u"drive.file"_qs};
    ASSERT_TRUE(waitUntil([&] { return !f.pane->driveDisconnectInProgress(); }));
    EXPECT_EQ(f.pane->driveConsentMessage(), AccountSettingsPane::driveDisconnected);
    EXPECT_FALSE(f.pane->visibleDriveStatus().status.connected);

    // The pane is expected to show its own sentence, whatever text the server sends along with the
    // 409.
    f.server->fail(u"drive-disconnect"_qs, serverError(409, u"not here"_qs));
    f.pane->disconnectDrive();
    ASSERT_TRUE(waitUntil([&] { return !f.pane->driveDisconnectInProgress(); }));
    EXPECT_EQ(f.pane->driveConsentMessage(), AccountSettingsPane::driveDisconnectFailed);

    // The account changes while the disconnect waits: no message, no refresh by it, the flag ends.
    f.server->delay(u"drive-disconnect"_qs, 40ms);
    f.pane->disconnectDrive();
    *f.live = account(u"https://c.example"_qs);
    // Counts Drive status requests for every origin, so one sent to c.example would be noticed
    // too. The account was swapped without an announcement, so any increase could come only from
    // the disconnect.
    const qsizetype statuses = f.server->calls.filter(u"drive-status"_qs).size();
    ASSERT_TRUE(waitUntil([&] { return !f.pane->driveDisconnectInProgress(); }));
    // The failure message of the previous attempt is gone as well, so starting a disconnect clears
    // the old message.
    EXPECT_EQ(f.pane->driveConsentMessage(), std::nullopt);
    EXPECT_EQ(f.server->calls.filter(u"drive-status"_qs).size(), statuses);
}

TEST(AccountSettingsPaneTest, TheEndOfTheAccountClearsTheSavedSessionThenDisconnects)
{
    // Runs once with a clear that works and once with one that throws. The disconnect must follow
    // in both, or a locked keychain would leave the user signed in.
    for (bool clearFails : {false, true}) {
        Fixture f;
        *f.clearFails = clearFails;
        f.pane->appear();
        ASSERT_TRUE(f.settled());
        f.pane->accountEnded();
        ASSERT_TRUE(waitUntil([&] { return f.ended->contains(u"disconnect"_qs); }));
        // Comparing the whole log checks the order and also that each step happened once.
        EXPECT_EQ(*f.ended, (QStringList{u"clear"_qs, u"disconnect"_qs}));
        // The fake disconnect only empties the account, so the pane has to be told before it shows
        // the signed-out state.
        f.pane->accountMayHaveChanged();
        ASSERT_TRUE(waitUntil([&] { return f.pane->sessionsState() == SessionsState::signedOut; }));
        EXPECT_FALSE(f.pane->accountExtras());
    }
}

// While something loads, the state kind and the content are separate: the kind says loading, and
// the content may still be the previous answer, but only if it belongs to the same account.
TEST(AccountSettingsPaneTest, AReloadKeepsWhatItReplacesButAnotherAccountStartsEmpty)
{
    Fixture f;
    f.server->sessions = {
        {u"here"_qs, u"2026-01-01T00:00:00Z"_qs, u"2026-12-01T00:00:00Z"_qs, u"tarsel-mac"_qs, true}};
    f.server->zinda = {zinda(u"desk"_qs, 1)};
    f.pane->appear();
    ASSERT_TRUE(f.settled());
    ASSERT_TRUE(waitUntil([&] {
        return f.pane->recoveryStatus().kind == RecoveryStatusState::Kind::ready &&
               f.pane->zindaDevicesState().kind == ZindaDevicesState::Kind::ready;
    }));

    // A reload of the same account: loading, with the previous answer still there to show.
    for (const char *operation : {"list-sessions", "zinda", "google-status"})
        f.server->delay(QString::fromLatin1(operation), 50ms);
    // The returned tasks are not awaited; the refreshes run on by themselves. With answers held
    // back for 50 ms, the checks below see the time between request and answer.
    f.pane->refreshSessions();
    f.pane->refreshZindaDevices();
    f.pane->refreshRecoveryStatus();
    EXPECT_EQ(f.pane->sessionsState(), SessionsState::loading);
    EXPECT_EQ(f.pane->sessions().size(), 1);
    EXPECT_EQ(f.pane->zindaDevicesState().kind, ZindaDevicesState::Kind::loading);
    EXPECT_EQ(names(f.pane->zindaDevicesState().devices), QStringList{u"desk"_qs});
    EXPECT_EQ(f.pane->recoveryStatus().kind, RecoveryStatusState::Kind::loading);
    EXPECT_TRUE(f.pane->recoveryStatus().google.has_value());
    ASSERT_TRUE(waitUntil([&] {
        return f.pane->sessionsState() == SessionsState::ready &&
               f.pane->zindaDevicesState().kind == ZindaDevicesState::Kind::ready &&
               f.pane->recoveryStatus().kind == RecoveryStatusState::Kind::ready;
    }));

    // Another account: nothing of the first one stays while its answers load.
    for (const char *operation : {"list-sessions", "zinda", "google-status"})
        f.server->delay(QString::fromLatin1(operation), 50ms);
    // Only the origin differs. All checks up to the next wait run before the event loop turns, so
    // the old content must be gone as soon as the announcement returns, not when the new answers
    // arrive.
    f.signIn(account(QStringLiteral("https://b.example")));
    EXPECT_EQ(f.pane->sessionsState(), SessionsState::loading);
    EXPECT_TRUE(f.pane->sessions().isEmpty());
    EXPECT_EQ(f.pane->zindaDevicesState().kind, ZindaDevicesState::Kind::loading);
    EXPECT_TRUE(f.pane->zindaDevicesState().devices.isEmpty());
    EXPECT_FALSE(f.pane->recoveryStatus().google.has_value());
    // Leaves open which state is shown; it must only not present the first account's status as
    // ready.
    EXPECT_NE(f.pane->visibleDriveStatus().kind, VisibleDriveState::Kind::ready);
    ASSERT_TRUE(waitUntil([&] { return f.pane->sessionsState() == SessionsState::ready; }));
}
