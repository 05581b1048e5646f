// The sign-in coordinator: one fenced attempt for the whole application, its sentences, and adopting a
// session (saved first, connected only while nothing newer happened).
#include "TarselMacCore/SignIn/NativeSignInCoordinator.h"
#include "Platform/PlatformWords.h"
#include "TarselMacCore/Accounts/DeviceInstallIdentity.h"
#include "TarselMacCore/Accounts/SessionKeychain.h"
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"
#include "support/MemoryKeychain.h"

#include <deque>

using namespace TarselMacCore;
using namespace TestSupport;
using LiveSessionFakes::FakeSessionTransport;
using LiveSessionFakes::Gate;
using Mode = SignInClient::SignInMode;

namespace {

using Reply = std::variant<ZerezuvAccount, std::exception_ptr>;

// An exchange the test answers by hand: every call is recorded and waits until the test settles it.
struct PendingExchange {
    SignInInputs inputs;
    // Handed by value to the waiting coroutine, yet opened through this record, so the copies have
    // to share one state.
    Gate gate;
    // Shared with the waiting coroutine, which holds its own pointer. It stays empty until the
    // test settles the exchange.
    std::shared_ptr<std::optional<Reply>> reply;

    void settle(Reply value) const
    {
        *reply = std::move(value);
        // Opened only after the reply is stored. The other way round, the woken coroutine could
        // read an empty optional.
        gate.open();
    }
};

// Takes its arguments by value because the coroutine outlives the call that started it. Once woken
// it either returns the account or rethrows the stored exception, just as a real exchange would
// end.
QCoro::Task<ZerezuvAccount> waitForReply(Gate gate, std::shared_ptr<std::optional<Reply>> reply)
{
    // The gate's token serves as the wake-up signal here: opening the gate is what ends this wait,
    // and the exchange itself is not cancelled.
    ZuzodozizOrir::WakeUp wake;
    wake.onCancel(gate.token);
    co_await std::move(wake);
    // One star follows the shared pointer and the other the optional, which is full by now because
    // settle stores before it opens the gate.
    if (auto *error = std::get_if<std::exception_ptr>(&**reply))
        std::rethrow_exception(*error);
    co_return std::get<ZerezuvAccount>(**reply);
}

// Builds equal accounts for equal names, so tests can compare whole accounts. "u1" gets the cookie
// value "cookie-u1" and the user id "u1".
ZerezuvAccount accountNamed(const QString &user)
{
    return {QStringLiteral("https://tarsel.example"), QStringLiteral("__Secure-better-auth.session_token"),
            QStringLiteral("cookie-") + user, user};
}

// Two calls with the same password give equal inputs, and another password gives different ones.
// The tests on editing depend on both.
SignInInputs passwordInputs(const QString &password = QStringLiteral("pw"))
{
    return {QStringLiteral("https://tarsel.example"), QStringLiteral("a@b.co"), password, Mode::signIn};
}

// Joins a real coordinator and a real live session with a fake transport, a keychain in memory and
// an exchange answered by hand. A test begins an attempt, changes something while the exchange
// waits, settles it and then looks at the keychain, the live account and the error text.
struct Harness {
    LiveSessionFakes::ManualSleeper sleeper;
    std::unique_ptr<LiveSessionModel> live;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    // Kept in the order asked and not removed when settled, so index 0 is the oldest attempt. A
    // second begin must be settled through back or index 1.
    std::deque<PendingExchange> exchanges;
    // What the live session's account was at each save: a save must come before the connect.
    QList<std::optional<ZerezuvAccount>> accountAtSave;
    // While empty, saves go through without waiting. It is copied when a save is asked, so a test
    // must set it before settling the exchange.
    std::optional<Gate> saveGate;
    // Declared after the live session so that it is destroyed first, since it is given a raw
    // pointer to that session.
    std::unique_ptr<NativeSignInCoordinator> coordinator;
    const QUuid windowA = QUuid::createUuid();
    const QUuid windowB = QUuid::createUuid();

    Harness()
    {
        LiveSessionModel::Collaborators collaborators;
        // Each connect gets a new fake transport whose roster gate stays closed. The tests
        // therefore check which account was taken up, not whether a connection was completed.
        collaborators.makeTransport = [](const ZerezuvAccount &) -> SessionContracts {
            auto transport = std::make_shared<FakeSessionTransport>();
            transport->rosterGate = Gate{}; // stays connecting
            return transport->contracts();
        };
        // Waits inside the live session go through this sleeper, which the test controls, so they
        // do not depend on real time.
        collaborators.sleep = sleeper.sleeper();
        live = std::make_unique<LiveSessionModel>(std::move(collaborators));
        coordinator = std::make_unique<NativeSignInCoordinator>(
            live.get(),
            [this](SignInInputs inputs) {
                // Recorded at the moment the coordinator asks, so the size of this queue is also
                // the number of exchanges started.
                exchanges.push_back(
                    PendingExchange{inputs, Gate{}, std::make_shared<std::optional<Reply>>()});
                return waitForReply(exchanges.back().gate, exchanges.back().reply);
            },
            [this](ZerezuvAccount account) {
                // Noted when the save is asked, before any wait at the gate. The list thus counts
                // saves that are still running as well as finished ones.
                accountAtSave.append(live->account());
                return saveIn(keychain, saveGate, std::move(account));
            });
        // As the application wires it: every connect and disconnect ends a running attempt.
        live->setOnSessionWillChangeExternally(
            [c = QPointer(coordinator.get())] { c ? c->invalidateForExternalSessionChange() : void(); });
    }

    // Static and given copies, so the suspended coroutine does not depend on the harness object or
    // on a later change to its gate.
    static QCoro::Task<> saveIn(std::shared_ptr<MemoryKeychain> keychain, std::optional<Gate> gate,
                                ZerezuvAccount account)
    {
        // The wait comes before the write, which holds the save open while a test changes
        // something else.
        if (gate) {
            ZuzodozizOrir::WakeUp wake;
            wake.onCancel(gate->token);
            co_await std::move(wake);
        }
        auto saving = SessionKeychain::save(std::move(account), keychain);
        co_await std::move(saving);
    }

    // Begins and waits until the exchange was asked.
    void begin(const QUuid &window, const SignInInputs &inputs = passwordInputs())
    {
        // Taken before the attempt starts, so that the wait below looks for exactly one more
        // exchange. This also works for second and later attempts.
        const size_t before = exchanges.size();
        // A failed ASSERT leaves only this helper, not the test that called it. The lines after
        // the call still run, so the first failure reported is the one to read.
        ASSERT_TRUE(coordinator->beginAttempt(window, inputs));
        ASSERT_TRUE(waitUntil([&] { return exchanges.size() == before + 1; }));
    }

    // Reads back what was stored and parses it, so comparing with an account also checks that
    // every compared field survives the stored JSON. Nothing stored gives an empty result.
    std::optional<ZerezuvAccount> saved() const
    {
        const auto value = keychain->value(SessionKeychain::item());
        if (!value)
            return std::nullopt;
        return ZerezuvAccount::fromJson(nlohmann::json::parse(value->toStdString()));
    }

    // Lets every ready task run.
    static void settleEvents()
    {
        // One pass may not be enough, because a task that resumes can post further events. The
        // number of passes is fixed because callers use this to show that nothing happens, and
        // there is no condition to wait for.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

// A refused begin must leave no attempt behind, and its sentence depends on the mode: only the
// email code mode asks for a code, the others ask for a password.
TEST(NativeSignInCoordinator, IncompleteInputsStartNothingAndNameWhatIsMissing)
{
    Harness h;
    const auto handoff =
        NativeProviderHandoff::begin(QStringLiteral("https://tarsel.example"), NativeSignInProvider::google);
    struct Case {
        SignInInputs inputs;
        QString error;
    };
    const QString password = QStringLiteral("Enter a server address, email and password.");
    // The origin of a space and a tab is trimmed to nothing and so counts as missing. Provider
    // mode needs both parts: the fourth row has a code without a hand-off, the fifth a hand-off
    // with an empty code.
    const QList<Case> cases = {
        {passwordInputs(QString()), password},
        {{QStringLiteral(" \t"), QStringLiteral("a@b.co"), QStringLiteral("pw"), Mode::signUp}, password},
        {{QStringLiteral("https://x.example"), QString(), QStringLiteral("123456"), Mode::emailCode},
         QStringLiteral("Enter a server address, email and the code from your email.")},
        {{QStringLiteral("https://x.example"), QString(), QStringLiteral("code"), Mode::provider}, password},
        {SignInInputs::provider(handoff, QString()), password},
    };
    for (const Case &c : cases) {
        // Most rows expect the same sentence. Without this, text left from the row before would
        // hide a row that set none.
        h.coordinator->clearError();
        EXPECT_FALSE(h.coordinator->beginAttempt(h.windowA, c.inputs));
        EXPECT_EQ(h.coordinator->errorMessage(), c.error);
        EXPECT_FALSE(h.coordinator->isBusy());
    }
    // A field of spaces is present; the same incomplete inputs while an attempt runs change nothing.
    h.begin(h.windowA, passwordInputs(QStringLiteral("   ")));
    // The last row left a sentence behind, so this also shows that a begin that succeeds clears
    // it.
    EXPECT_FALSE(h.coordinator->errorMessage());
    // The inputs are checked before anything is replaced. Complete inputs from window B would take
    // over from A, but incomplete ones leave A's attempt running and show no error.
    EXPECT_FALSE(h.coordinator->beginAttempt(h.windowB, passwordInputs(QString())));
    EXPECT_FALSE(h.coordinator->errorMessage());
    EXPECT_TRUE(h.coordinator->isPending(h.windowA));
    Harness::settleEvents();
    EXPECT_EQ(h.exchanges.size(), 1u);
}

// Covers the value type by itself: what is trimmed, how provider inputs are filled, and which
// differences make two values unequal.
TEST(NativeSignInCoordinator, SignInInputsTrimOnlySpacesAndTabs)
{
    EXPECT_EQ(SignInInputs(QStringLiteral(" \thttps://a.example \t"), {}, {}, Mode::signIn).origin,
              QStringLiteral("https://a.example"));
    // A line break stays in the origin here, whereas NativeProviderHandoff::begin trims it.
    EXPECT_EQ(SignInInputs(QStringLiteral("https://a.example\n"), {}, {}, Mode::signIn).origin,
              QStringLiteral("https://a.example\n"));
    const auto handoff =
        NativeProviderHandoff::begin(QStringLiteral("https://a.example"), NativeSignInProvider::apple);
    // The origin comes from the hand-off, the email stays empty and the code takes the place of
    // the password. An empty email does not make provider inputs incomplete.
    const SignInInputs provider = SignInInputs::provider(handoff, QStringLiteral("the-code"));
    EXPECT_EQ(provider, SignInInputs(QStringLiteral("https://a.example"), QString(),
                                     QStringLiteral("the-code"), Mode::provider, handoff));
    EXPECT_TRUE(provider.isComplete());
    SignInInputs other = provider;
    // The hand-off takes part in the comparison, so inputs with the same origin and code still
    // differ when the state does.
    other.providerHandoff->state = QStringLiteral("x");
    EXPECT_NE(other, provider);
}

// Follows one attempt from submit to connect. The order matters: by the time the live session has
// an account, that account must already be in the keychain.
TEST(NativeSignInCoordinator, SuccessSavesBeforeConnectingAndClearsTheAttempt)
{
    Harness h;
    h.begin(h.windowA);
    EXPECT_TRUE(h.coordinator->isPending(h.windowA));
    EXPECT_FALSE(h.coordinator->isPending(h.windowB));
    EXPECT_EQ(h.exchanges.front().inputs, passwordInputs());
    // A second submit from the same window keeps the first attempt.
    const auto first = h.coordinator->attempt();
    // Even different inputs are refused while this window's own attempt runs. To start over with
    // them, the first attempt has to end.
    EXPECT_FALSE(h.coordinator->beginAttempt(h.windowA, passwordInputs(QStringLiteral("other"))));
    EXPECT_EQ(h.coordinator->attempt(), first);

    h.exchanges.front().settle(accountNamed(QStringLiteral("u1")));
    // Connecting is the last step, so once the account is there the save can be checked without
    // another wait.
    ASSERT_TRUE(waitUntil([&] { return h.live->account().has_value(); }));
    EXPECT_EQ(h.live->account(), accountNamed(QStringLiteral("u1")));
    EXPECT_EQ(h.saved(), accountNamed(QStringLiteral("u1")));
    // The one empty entry proves two things: there was a single save, and the live session had no
    // account when it was asked.
    EXPECT_EQ(h.accountAtSave, (QList<std::optional<ZerezuvAccount>>{std::nullopt}));
    EXPECT_FALSE(h.coordinator->isBusy());
    EXPECT_FALSE(h.coordinator->attempt());
    EXPECT_FALSE(h.coordinator->errorMessage());
}

// Each way an attempt ends before its result arrives: the late result, success or failure, changes nothing.
TEST(NativeSignInCoordinator, AnEndedAttemptsLateResultIsDropped)
{
    struct Case {
        const char *name;
        std::function<void(Harness &)> end;
    };
    // Disconnect and connect reach the coordinator only through the hook set in the Harness
    // constructor; the other rows call it directly. The edit uses "p2" instead of "pw", since
    // equal inputs would not end the attempt.
    const QList<Case> cases = {
        {"sign-out", [](Harness &h) { h.coordinator->invalidateForSignOut(); }},
        {"external session change", [](Harness &h) { h.live->disconnect(); }},
        {"another connect", [](Harness &h) { h.live->connect(accountNamed(QStringLiteral("other"))); }},
        {"window closed", [](Harness &h) { h.coordinator->cancelAttempt(h.windowA); }},
        {"inputs edited",
         [](Harness &h) { h.coordinator->inputsEdited(h.windowA, passwordInputs(QStringLiteral("p2"))); }},
        {"startup restore", [](Harness &h) { h.coordinator->invalidateForStartupRestore(); }},
        {"shutdown", [](Harness &h) { h.coordinator->invalidateForShutdown(); }},
    };
    for (const Case &c : cases) {
        // Each way of ending is tried with a late account and a late error, with a new harness
        // each time so that nothing carries over.
        for (const bool succeeds : {true, false}) {
            Harness h;
            h.begin(h.windowA);
            c.end(h);
            // Checked before the exchange is settled: the attempt ends at once and does not wait
            // for the exchange to return.
            EXPECT_FALSE(h.coordinator->isBusy()) << c.name;
            EXPECT_FALSE(h.coordinator->attempt()) << c.name;
            // Read after the ending step, because the row with another connect has already put an
            // account there, and the late result must not replace it.
            const std::optional<ZerezuvAccount> accountBefore = h.live->account();
            if (succeeds)
                h.exchanges.front().settle(accountNamed(QStringLiteral("late")));
            else
                h.exchanges.front().settle(std::make_exception_ptr(TarselTransportError::server(401)));
            Harness::settleEvents();
            EXPECT_FALSE(h.saved()) << c.name;
            // Stricter than looking at the keychain: the save must not even have been asked.
            EXPECT_TRUE(h.accountAtSave.isEmpty()) << c.name;
            EXPECT_EQ(h.live->account(), accountBefore) << c.name;
            // Without the drop, the late 401 would tell the user that a password is wrong for a
            // sign-in already given up.
            EXPECT_FALSE(h.coordinator->errorMessage()) << c.name;
        }
    }
}

// An attempt from another window replaces the running one, unlike a second submit from the same
// window, which is refused.
TEST(NativeSignInCoordinator, ANewerAttemptSupersedesAndOnlyItsResultCounts)
{
    Harness h;
    h.begin(h.windowA);
    h.begin(h.windowB, passwordInputs(QStringLiteral("b")));
    EXPECT_TRUE(h.coordinator->isPending(h.windowB));
    // The older exchange still runs to its end and returns an account. The coordinator has to
    // notice that the attempt is no longer current.
    h.exchanges[0].settle(accountNamed(QStringLiteral("from-a")));
    Harness::settleEvents();
    EXPECT_FALSE(h.saved());
    EXPECT_FALSE(h.live->account());
    EXPECT_TRUE(h.coordinator->isPending(h.windowB));

    // Closing another window, or re-setting identical inputs, does not end B's attempt.
    h.coordinator->cancelAttempt(h.windowA);
    h.coordinator->inputsEdited(h.windowB, passwordInputs(QStringLiteral("b")));
    // These inputs do differ, but they come from window A, and only edits in the window that owns
    // the attempt can end it.
    h.coordinator->inputsEdited(h.windowA, passwordInputs(QStringLiteral("zzz")));
    EXPECT_TRUE(h.coordinator->isPending(h.windowB));

    h.exchanges[1].settle(accountNamed(QStringLiteral("from-b")));
    ASSERT_TRUE(waitUntil([&] { return h.live->account().has_value(); }));
    EXPECT_EQ(h.saved(), accountNamed(QStringLiteral("from-b")));
    EXPECT_EQ(h.live->account(), accountNamed(QStringLiteral("from-b")));
}

// Follows the error text through its changes: set while idle, cleared by a begin, left alone while
// an attempt runs, and set again by a failure.
TEST(NativeSignInCoordinator, EditingClearsTheErrorWithTheAttempt)
{
    Harness h;
    h.coordinator->presentInitialError(QStringLiteral("restore failed"));
    h.begin(h.windowA);
    EXPECT_FALSE(h.coordinator->errorMessage()); // cleared by the begin
    // While running, neither the initial error nor clearError touches the text.
    h.coordinator->presentInitialError(QStringLiteral("restore failed"));
    // A restore error that arrives late must not appear over a sign-in already under way.
    EXPECT_FALSE(h.coordinator->errorMessage());
    h.coordinator->inputsEdited(h.windowA, passwordInputs(QStringLiteral("changed")));
    EXPECT_FALSE(h.coordinator->isBusy());

    h.begin(h.windowA);
    // The first exchange is still in the queue, unsettled, so back is needed here to reach the
    // second attempt's.
    h.exchanges.back().settle(std::make_exception_ptr(TarselTransportError::server(401)));
    ASSERT_TRUE(waitUntil([&] { return !h.coordinator->isBusy(); }));
    EXPECT_EQ(h.coordinator->errorMessage(), QStringLiteral("Email or password is incorrect."));
    // An empty initial error does not erase a sentence that is already shown; clearError is the
    // call for that.
    h.coordinator->presentInitialError(std::nullopt);
    EXPECT_EQ(h.coordinator->errorMessage(), QStringLiteral("Email or password is incorrect."));
    h.coordinator->clearError();
    EXPECT_FALSE(h.coordinator->errorMessage());
}

// Runs the failures through a whole attempt, while DescribeTable below covers the wording of
// transport errors in detail.
TEST(NativeSignInCoordinator, FailuresBecomeOneSentenceAndEndTheAttempt)
{
    struct Case {
        std::exception_ptr error;
        Mode mode;
        QString text;
    };
    // The transport errors are worded by status and mode, a keychain error brings its own
    // description, and the plain runtime_error gets the sentence about reaching the server. Its
    // text, "timed out", is not shown.
    const QList<Case> cases = {
        {std::make_exception_ptr(TarselTransportError::server(404)), Mode::signIn,
         QStringLiteral("The server answered with an error (404).")},
        {std::make_exception_ptr(TarselTransportError::server(401)), Mode::emailCode,
         QStringLiteral("That code isn’t right. Check the latest code and try again.")},
        {std::make_exception_ptr(SessionKeychainError(SessionKeychainErrorKind::loadFailed, -25293)),
         Mode::signIn, SessionKeychainError(SessionKeychainErrorKind::loadFailed, -25293).errorDescription()},
        {std::make_exception_ptr(std::runtime_error("timed out")), Mode::signUp,
         QStringLiteral("Could not reach the server.")},
    };
    for (const Case &c : cases) {
        Harness h;
        SignInInputs inputs = passwordInputs();
        // Only the mode changes. All the text fields stay filled, so the begin is still accepted
        // in email code and sign-up mode.
        inputs.mode = c.mode;
        h.begin(h.windowA, inputs);
        h.exchanges.front().settle(c.error);
        ASSERT_TRUE(waitUntil([&] { return !h.coordinator->isBusy(); }));
        EXPECT_EQ(h.coordinator->errorMessage(), c.text);
        EXPECT_FALSE(h.coordinator->attempt());
        EXPECT_FALSE(h.live->account());
        EXPECT_FALSE(h.saved());
    }
}

// A save can fail with a keychain error, which is shown in its own words, or with something else,
// which gets a general sentence. In both cases nothing may connect.
TEST(NativeSignInCoordinator, ARefusedSaveLeavesTheLiveSessionAlone)
{
    for (const bool keychainError : {true, false}) {
        Harness h;
        if (keychainError) {
            // The same status must come back in the saveFailed error expected below, so this shows
            // that the code is passed on and not lost.
            h.keychain->failWith(MemoryKeychain::Operation::update, -25293);
        } else {
            // Not a keychain error: the save's own storage throws something else.
            h.coordinator = std::make_unique<NativeSignInCoordinator>(
                h.live.get(),
                [&h](SignInInputs inputs) {
                    // Does the same as the exchange in the harness; only the save differs. That
                    // save is a plain function without co_await, so it throws at the call itself,
                    // before there is a task to wait for.
                    h.exchanges.push_back(
                        PendingExchange{inputs, Gate{}, std::make_shared<std::optional<Reply>>()});
                    return waitForReply(h.exchanges.back().gate, h.exchanges.back().reply);
                },
                [](ZerezuvAccount) -> QCoro::Task<> { throw std::runtime_error("disk full"); });
        }
        h.begin(h.windowA);
        h.exchanges.front().settle(accountNamed(QStringLiteral("u")));
        // Waiting for isBusy to become false would be too early, because the attempt is cleared
        // before the save starts. The error text is the sign that the save has failed.
        ASSERT_TRUE(waitUntil([&] { return h.coordinator->errorMessage().has_value(); }));
        EXPECT_EQ(*h.coordinator->errorMessage(),
                  keychainError
                      ? SessionKeychainError(SessionKeychainErrorKind::saveFailed, -25293).errorDescription()
                      : QStringLiteral("Could not save this session. Nothing was saved."));
        EXPECT_FALSE(h.coordinator->pendingWindow());
        EXPECT_FALSE(h.live->account());
        EXPECT_EQ(h.live->state(), ConnectionState::signedOut());
    }
}

// Stops the flow in the middle of a save, the one stretch where the attempt is already cleared but
// the session is not yet connected.
TEST(NativeSignInCoordinator, AdoptConnectsOnlyWhileItsGenerationHolds)
{
    Harness h;
    // Set before the begin, so that the save finds it and waits.
    h.saveGate = Gate{};
    h.begin(h.windowA);
    h.exchanges.front().settle(accountNamed(QStringLiteral("u")));
    // One entry means that the save has been asked and is now held at the gate.
    ASSERT_TRUE(waitUntil([&] { return h.accountAtSave.size() == 1; }));
    EXPECT_FALSE(h.coordinator->isBusy()); // the attempt is cleared before the save
    h.coordinator->invalidateForSignOut(); // meanwhile: the user signs out
    h.saveGate->open();
    Harness::settleEvents();
    // The write still finishes after the sign-out. What the newer event prevents is the connect
    // that would have followed.
    EXPECT_EQ(h.saved(), accountNamed(QStringLiteral("u")));
    EXPECT_FALSE(h.live->account()) << "a sign-out during the save must not connect";
}

// Covers attempts whose result is delivered by the caller and not by the exchange. They share the
// single slot with credentials attempts, and the value returned at the begin is needed to complete
// or fail them.
TEST(NativeSignInCoordinator, OutsideResultAttempts)
{
    Harness h;
    h.begin(h.windowA);
    // Replaces window A's credentials attempt, so A's later account must be dropped like that of
    // any other superseded attempt.
    const auto google = h.coordinator->beginGoogleAttempt(h.windowB);
    ASSERT_TRUE(google);
    EXPECT_EQ(google->kind, NativeSignInCoordinator::Attempt::Kind::nativeGoogle);
    EXPECT_EQ(google->inputs.origin, QStringLiteral("http://127.0.0.1:8799"));
    EXPECT_EQ(google->inputs.mode, Mode::emailCode);
    EXPECT_TRUE(h.coordinator->isPending(h.windowB));
    // The same rule as for credentials: a window whose own attempt is running gets no second one.
    EXPECT_FALSE(h.coordinator->beginGoogleAttempt(h.windowB));
    EXPECT_TRUE(h.coordinator->ownsGoogleAttempt(*google));
    h.exchanges.front().settle(accountNamed(QStringLiteral("a"))); // superseded
    Harness::settleEvents();
    EXPECT_FALSE(h.saved());

    // A credentials attempt is never completed from outside; a failure keeps its sentence.
    EXPECT_FALSE(runTask(h.coordinator->completeGoogleAttempt(accountNamed(QStringLiteral("x")),
                                                              NativeSignInCoordinator::Attempt{})));
    // Accepted only while this value is the current attempt. It ends the attempt, which is why the
    // two checks after the sentence both give false.
    EXPECT_TRUE(h.coordinator->failGoogleAttempt(QStringLiteral("Google said no."), *google));
    EXPECT_EQ(h.coordinator->errorMessage(), QStringLiteral("Google said no."));
    EXPECT_FALSE(h.coordinator->ownsGoogleAttempt(*google));
    EXPECT_FALSE(h.coordinator->failGoogleAttempt(QStringLiteral("again"), *google));

    const auto second = h.coordinator->beginGoogleAttempt(h.windowA);
    ASSERT_TRUE(second);
    // The new begin has cleared the sentence left by the failed attempt.
    EXPECT_FALSE(h.coordinator->errorMessage());
    // Runs the whole adoption, so when it returns true the session is already saved and connected,
    // with no further wait needed.
    EXPECT_TRUE(runTask(h.coordinator->completeGoogleAttempt(accountNamed(QStringLiteral("g")), *second)));
    EXPECT_EQ(h.saved(), accountNamed(QStringLiteral("g")));
    EXPECT_EQ(h.live->account(), accountNamed(QStringLiteral("g")));
    // The attempt was used up by the first completion, so the same value cannot bring in a second
    // account.
    EXPECT_FALSE(runTask(h.coordinator->completeGoogleAttempt(accountNamed(QStringLiteral("g2")), *second)));
}

// Calls describe without a coordinator, since the sentence depends only on the error and the
// optional mode.
TEST(NativeSignInCoordinator, DescribeTable)
{
    using E = TarselTransportError;
    const std::optional<Mode> none;
    // Passed through the platform's wording because the sentence names the Mac app. The expected
    // text then follows that wording instead of fixing one version here.
    const QString google = Platform::PlatformWords::local(
        QStringLiteral("This server can’t sign in the Mac app with Google yet. Use an email code instead."));
    const QString expired = QStringLiteral("That sign-in expired or was already used. Try again.");
    const QString passwords = QStringLiteral(
        "This server no longer accepts passwords. Turn on “Sign in with a code sent to my email”.");
    struct Case {
        E error;
        std::optional<Mode> mode;
        QString text;
    };
    // A more special rule wins over the server's own message. In provider mode 404 with "msg"
    // still gives the Google sentence, and 401 with "msg" in email code mode gives the code
    // sentence. The message is used where no such rule applies, as for 409, and without one the
    // general sentence shows the status.
    const QList<Case> cases = {
        {E::server(404, QStringLiteral("msg")), Mode::provider, google},
        {E::server(405), Mode::provider, google},
        {E::server(400, QStringLiteral("msg")), Mode::provider, expired},
        {E::server(401), Mode::provider, expired},
        {E::noSession(), Mode::provider, expired},
        {E::signInFailed(500), Mode::provider, QStringLiteral("Sign-in failed.")},
        {E::signInFailed(401), none, QStringLiteral("Sign-in failed.")},
        {E::server(410, QStringLiteral("msg")), Mode::provider, passwords},
        {E::server(410), Mode::emailCode, passwords},
        {E::server(401, QStringLiteral("msg")), Mode::emailCode,
         QStringLiteral("That code isn’t right. Check the latest code and try again.")},
        {E::server(401), Mode::signIn, QStringLiteral("Email or password is incorrect.")},
        {E::server(401), none, QStringLiteral("Email or password is incorrect.")},
        {E::server(409, QStringLiteral("Too many devices.")), Mode::provider,
         QStringLiteral("Too many devices.")},
        {E::server(404, QStringLiteral("Not here.")), Mode::signIn, QStringLiteral("Not here.")},
        {E::server(404), Mode::signUp, QStringLiteral("The server answered with an error (404).")},
        {E::server(500), none, QStringLiteral("The server answered with an error (500).")},
        {E::badOrigin(), Mode::provider, QStringLiteral("That server address doesn't look right.")},
        {E::redirectRefused(), none, QStringLiteral("The server redirected sign-in — refusing for safety.")},
        {E::noSession(), Mode::emailCode,
         QStringLiteral("Sign-in returned no session — request a new code and try again.")},
        {E::noSession(), Mode::signIn,
         QStringLiteral("Sign-in returned no session — check the password and try again.")},
        {E::noSession(), none,
         QStringLiteral("Sign-in returned no session — check the password and try again.")},
        {E::unreadable(), Mode::provider,
         QStringLiteral("The server sent something this app couldn't read.")},
    };
    for (const Case &c : cases) {
        // Prints the status and the mode number after a failure, with -1 for no mode, because
        // several rows expect the same sentence.
        EXPECT_EQ(NativeSignInCoordinator::describe(c.error, c.mode), c.text)
            << c.error.what() << ' ' << c.error.status() << ' ' << (c.mode ? int(*c.mode) : -1);
    }
}

// The application's exchange against the loopback test server: the provider code goes out with the
// hand-off's verifier and this machine's install id, and the session is saved and connected.
TEST(NativeSignInCoordinator, LiveExchangeSendsTheVerifierAndInstallId)
{
    TestHttpServer server;
    ASSERT_TRUE(server.listen());
    // Answers by path. A request that is neither the session lookup nor the device registration
    // falls through to the exchange reply.
    server.setHandler([](const RecordedRequest &request) {
        if (request.path() == "/api/auth/get-session")
            return ScriptedReply::json(200, R"({"session":{"userId":"user-7"},"user":{"id":"user-7"}})");
        if (request.path() == "/api/devices/register")
            return ScriptedReply::json(200, "{}");
        ScriptedReply reply = ScriptedReply::json(200, R"({"ok":true})");
        reply.header("x-tarsel-exchange-version", "1");
        // The cookie's name and value end up in the account expected below, and the user id comes
        // from the session lookup above.
        reply.header("Set-Cookie", "better-auth.session_token=pv; Path=/");
        return reply;
    });
    Harness h;
    // This constructor brings its own exchange and save and takes only the keychain. The harness's
    // queue stays empty, so the test calls beginAttempt directly: Harness::begin would wait for a
    // recorded exchange. The hook still points to the replaced coordinator and does nothing.
    h.coordinator = std::make_unique<NativeSignInCoordinator>(h.live.get(), h.keychain);
    // Read from the same keychain that the coordinator uses, so the id sent in the header can be
    // compared with it.
    const QString installId = runTask(DeviceInstallIdentity::current(h.keychain));
    const auto handoff = NativeProviderHandoff::begin(server.origin(), NativeSignInProvider::google);
    // 43 characters, the length that the callback reader accepts for a code.
    const QString code = QStringLiteral("c").repeated(43);

    ASSERT_TRUE(h.coordinator->beginAttempt(h.windowA, SignInInputs::provider(handoff, code)));
    ASSERT_TRUE(waitUntil([&] { return h.live->account().has_value(); }));
    const ZerezuvAccount expected{server.origin(), QStringLiteral("better-auth.session_token"),
                                  QStringLiteral("pv"), QStringLiteral("user-7")};
    EXPECT_EQ(h.live->account(), expected);
    EXPECT_EQ(h.saved(), expected);
    // The exchange has to be the first request, since the session cookie only comes with its
    // reply.
    const RecordedRequest exchange = server.requests().at(0);
    EXPECT_EQ(exchange.target, "/api/native-auth/exchange");
    // Comparing parsed JSON ignores the order of the keys but allows no extra ones, so the body
    // holds just the code and its verifier.
    EXPECT_EQ(
        nlohmann::json::parse(exchange.body.toStdString()),
        nlohmann::json({{"code", code.toStdString()}, {"code_verifier", handoff.verifier.toStdString()}}));
    EXPECT_EQ(exchange.header("X-Tarsel-Install-Id"), installId.toLatin1());

    // Provider inputs without a hand-off never reach the server.
    SignInInputs bare = SignInInputs::provider(handoff, code);
    // The code is still there, but without the hand-off there is no verifier to send with it.
    bare.providerHandoff.reset();
    try {
        // Calls the exchange directly, because beginAttempt refuses incomplete inputs and would
        // not get this far.
        runTask(NativeSignInCoordinator::liveExchange(h.keychain)(bare));
        ADD_FAILURE() << "no error";
    } catch (const TarselTransportError &error) {
        EXPECT_EQ(error, TarselTransportError::noSession());
    }
    // All three requests belong to the successful sign-in above, so the refused inputs added none.
    EXPECT_EQ(server.requests().size(), 3);
}

} // namespace
