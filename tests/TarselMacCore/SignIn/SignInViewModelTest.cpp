// The sign-in screen's model with a real coordinator over fakes: the capability load, the stages, code
// requests and their countdown, a wrong code, mode switches, the exact inputs, and browser sign-in.
#include "TarselMacCore/SignIn/SignInViewModel.h"
#include "Platform/OpenedUrlRouter.h"
#include "Platform/PlatformWords.h"
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace LiveSessionFakes;
using TestSupport::waitUntil;
using Mode = SignInClient::SignInMode;
using Stage = SignInViewModel::Stage;

namespace {

// One capability load in flight. The test writes the answer into the shared reply and then opens
// the gate, which lets the waiting task return it.
struct Load {
    QString text;
    std::shared_ptr<std::optional<NativeAuthCapabilities>> reply;
    Gate gate;
};

// The reply is read after the wait, so it must be written before the gate opens; left unwritten,
// it means nothing is known. Both arguments are taken by value because loads may grow and move its
// elements while this task is suspended.
QCoro::Task<std::optional<NativeAuthCapabilities>>
waitForLoad(Gate gate, std::shared_ptr<std::optional<NativeAuthCapabilities>> reply)
{
    ZuzodozizOrir::WakeUp wake;
    wake.onCancel(gate.token);
    co_await std::move(wake);
    co_return *reply;
}

// Builds the model on a real coordinator and live session, with fakes for time, network, browser
// and storage. Its callbacks capture this, so a Harness must stay where it was built. Members are
// destroyed in reverse order, so the model goes before the coordinator and the coordinator before
// the live session whose pointers they were given.
struct Harness {
    ManualSleeper sleeper;
    std::unique_ptr<LiveSessionModel> live;
    std::unique_ptr<NativeSignInCoordinator> coordinator;
    std::unique_ptr<SignInViewModel> model;
    QList<SignInInputs> attempts;
    // Unset means the next attempt succeeds; codeFailure works the same way for code requests.
    std::optional<std::exception_ptr> attemptFailure;
    std::vector<Load> loads;
    QList<std::pair<QString, QString>> codeRequests;
    std::optional<std::exception_ptr> codeFailure;
    // Stands still until a test moves it, so the countdown values are exact.
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'000'000, Qt::UTC);
    // Plays the stored setting: the model reads it for its first origin and writes it back after a
    // code is sent or a sign-in is submitted.
    QString lastServer;
    QList<SignInViewModel::Field> focus;
    QList<QUrl> opened;
    Platform::OpenedUrlRouter router; // where the forwarded callbacks arrive

    // Where this application's own local server runs when not at the address asked for; none: where asked.
    std::optional<QString> ownServer;

    explicit Harness(QString storedServer = QString(), std::optional<QString> ownServerAt = std::nullopt)
        : lastServer(std::move(storedServer))
        , ownServer(std::move(ownServerAt))
    {
        LiveSessionModel::Collaborators liveCollaborators;
        // No test here opens this gate, as the transport is not kept where a test could reach it.
        liveCollaborators.makeTransport = [](const ZerezuvAccount &) -> SessionContracts {
            auto transport = std::make_shared<FakeSessionTransport>();
            transport->rosterGate = Gate{};
            return transport->contracts();
        };
        liveCollaborators.sleep = sleeper.sleeper();
        live = std::make_unique<LiveSessionModel>(std::move(liveCollaborators));
        coordinator = std::make_unique<NativeSignInCoordinator>(
            live.get(),
            [this](SignInInputs inputs) -> QCoro::Task<ZerezuvAccount> {
                // Recorded before the outcome is decided, so failed attempts are counted too. The
                // failure is copied now, and a later change to attemptFailure cannot alter an
                // attempt already under way.
                attempts.append(inputs);
                const std::optional<std::exception_ptr> failure = attemptFailure;
                // The coroutine is a lambda without captures that takes the failure as a
                // parameter. Parameters live in the coroutine's frame, while captures would die
                // with the lambda object.
                return [](std::optional<std::exception_ptr> failure) -> QCoro::Task<ZerezuvAccount> {
                    // Thrown inside the coroutine, so the failure reaches the coordinator through
                    // the task, as a failed network call would.
                    if (failure)
                        std::rethrow_exception(*failure);
                    co_return ZerezuvAccount{QStringLiteral("http://127.0.0.1:8799"), QStringLiteral("c"),
                                             QStringLiteral("v"), QStringLiteral("u")};
                }(failure);
            },
            [](ZerezuvAccount) -> QCoro::Task<> { co_return; });

        SignInViewModel::Collaborators collaborators;
        // Each load gets its own reply and gate, so a test can answer loads separately and leave
        // one pending while the text changes.
        collaborators.loadCapabilities = [this](QString text) {
            loads.push_back({text, std::make_shared<std::optional<NativeAuthCapabilities>>(), Gate{}});
            return waitForLoad(loads.back().gate, loads.back().reply);
        };
        collaborators.requestSignInCode = [this](QString origin, QString email) -> QCoro::Task<> {
            codeRequests.append({origin, email});
            const std::optional<std::exception_ptr> failure = codeFailure;
            return [](std::optional<std::exception_ptr> failure) -> QCoro::Task<> {
                if (failure)
                    std::rethrow_exception(*failure);
                co_return;
            }(failure);
        };
        collaborators.sleep = sleeper.sleeper();
        collaborators.now = [this] { return now; };
        // Uses the real browser session with a fake opener that records the address and reports
        // success. The hand-off decides which callbacks belong to it, so several sessions can
        // share one router.
        collaborators.makeSession = [this](const NativeProviderHandoff &handoff) {
            return std::make_unique<Platform::BrowserSignInSession>(
                &router, handoff.authorizationURL(),
                [handoff](const QString &callback) { return handoff.ownsCallback(callback); },
                [this](const QUrl &url) {
                    opened.append(url);
                    return true;
                });
        };
        collaborators.ownServerInstead = [this](QString origin) -> std::optional<QString> {
            if (!ownServer || !origin.startsWith(u"http://127.0.0.1:"_qs) || origin == *ownServer)
                return std::nullopt;
            return ownServer;
        };
        collaborators.readLastServer = [this] { return lastServer; };
        collaborators.writeLastServer = [this](const QString &server) { lastServer = server; };
        model = std::make_unique<SignInViewModel>(coordinator.get(), std::move(collaborators));
        // Connected before appear(), which makes the first focus request; otherwise that one would
        // be missed.
        QObject::connect(model.get(), &SignInViewModel::focusRequested,
                         [this](SignInViewModel::Field field) { focus.append(field); });
        // Without a window, browser sign-in is refused with a message, so the harness starts with
        // one.
        model->setHasWindow(true);
        model->appear();
    }

    // Several rounds, because a continuation run in one round may queue another for the next.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Fires the newest debounce wait and settles.
    void fireDebounce()
    {
        // Only the newest wait is fired; older ones stay as they are, which lets a test check that
        // a cancelled wait starts no load.
        sleeper.fireLast();
        settle();
    }
};

// Leaves emailCode at its default of false, so this answer describes a server that takes passwords
// but sends no codes.
NativeAuthCapabilities withPassword()
{
    NativeAuthCapabilities capabilities;
    capabilities.password = true;
    capabilities.providers = {NativeSignInProvider::google};
    return capabilities;
}

} // namespace

// With nothing stored the form starts on the local server and hides the server field. A stored
// address of another server shows the field from the start.
TEST(SignInViewModel, FirstLaunchOnTheEmbeddedServer)
{
    Harness h;
    EXPECT_EQ(h.model->origin(), "http://127.0.0.1:8799");
    EXPECT_EQ(h.model->stage(), Stage::email);
    EXPECT_FALSE(h.model->showsServer());
    // Compares the whole list, so a second focus request on appearing would fail too.
    EXPECT_EQ(h.focus, (QList<SignInViewModel::Field>{SignInViewModel::Field::email}));
    h.model->changeServer();
    EXPECT_TRUE(h.model->showsServer());
    EXPECT_EQ(h.focus.last(), SignInViewModel::Field::origin);

    Harness selfHosted(QStringLiteral("https://tarsel.corp.test"));
    EXPECT_EQ(selfHosted.model->origin(), "https://tarsel.corp.test");
    EXPECT_TRUE(selfHosted.model->showsServer());
    // Spaces, the case of the scheme and a trailing slash do not matter, but the port does.
    EXPECT_TRUE(SignInViewModel::isHostedServer(" HTTP://127.0.0.1:8799/ "));
    EXPECT_FALSE(SignInViewModel::isHostedServer("http://127.0.0.1:8800"));
    // Only the host is shown, without port or path. Text that is not an address is shown as it is.
    EXPECT_EQ(SignInViewModel::displayHost(" https://tarsel.corp.test:8443/x "), "tarsel.corp.test");
    EXPECT_EQ(SignInViewModel::displayHost("not a url"), "not a url");
}

// Follows a load from a change of text, through the debounce wait, to the reply. A reply counts
// only if the text is still the one it was asked for.
TEST(SignInViewModel, CapabilitiesLoadAfterTheLastChangeAndAgainWhenTheServerComesUp)
{
    Harness h;
    // The first load waits 0.35 s, then asks for the trimmed text.
    ASSERT_EQ(h.sleeper.waits->size(), 1u);
    EXPECT_EQ(h.sleeper.waits->back().delay, std::chrono::milliseconds(350));
    h.fireDebounce();
    ASSERT_EQ(h.loads.size(), 1u);
    EXPECT_EQ(h.loads[0].text, "http://127.0.0.1:8799");
    // The embedded server is not up yet: nothing known, no password link.
    h.loads[0].gate.open();
    h.settle();
    // The reply was left unwritten, which stands for a server that could not be read.
    EXPECT_FALSE(h.model->capabilities());

    // The server comes up: the same text loads again.
    h.model->serverGenerationChanged();
    h.fireDebounce();
    ASSERT_EQ(h.loads.size(), 2u);
    *h.loads[1].reply = withPassword();
    h.loads[1].gate.open();
    h.settle();
    ASSERT_TRUE(h.model->capabilities());
    EXPECT_TRUE(h.model->capabilities()->password);

    // Typing: only the last change loads; a trailing space starts nothing.
    const size_t waits = h.sleeper.waits->size();
    h.model->setOrigin("https://a.test");
    h.model->setOrigin("https://b.test");
    h.model->setOrigin("https://b.test ");
    // Three changes start two waits, because the third differs from the second by a trailing space
    // and the trimmed text is what counts.
    EXPECT_EQ(h.sleeper.waits->size(), waits + 2);
    h.sleeper.waits->at(waits).gate.open(); // the first wait was cancelled: no load
    h.settle();
    EXPECT_EQ(h.loads.size(), 2u);
    h.fireDebounce();
    ASSERT_EQ(h.loads.size(), 3u);
    EXPECT_EQ(h.loads[2].text, "https://b.test");
    // The text changes while the reply is on its way: the reply is dropped, the old capabilities stay.
    h.model->setOrigin("https://c.test");
    *h.loads[2].reply = NativeAuthCapabilities{};
    h.loads[2].gate.open();
    h.settle();
    // The dropped reply had password false, so true here can only come from the earlier load.
    EXPECT_TRUE(h.model->capabilities()->password);
}

// A sent code leads to the verification stage, a note appears only from the second request on, and
// the clock drives the countdown.
TEST(SignInViewModel, CodeRequestsAndTheResendCountdown)
{
    Harness h;
    h.model->sendCode();
    EXPECT_TRUE(h.codeRequests.isEmpty()) << "no e-mail yet";
    h.model->setEmail("  ada@example.test ");
    // On the e-mail stage the Return key requests the code; on the password stage it only moves
    // the focus.
    h.model->returnInEmail();
    h.settle();
    ASSERT_EQ(h.codeRequests.size(), 1);
    // The request carries the trimmed address while the field keeps the text as typed, which the
    // last lines of this test check.
    EXPECT_EQ(h.codeRequests[0], (std::pair<QString, QString>{"http://127.0.0.1:8799", "ada@example.test"}));
    EXPECT_EQ(h.model->stage(), Stage::verification);
    EXPECT_EQ(h.model->stageKey(), "verification");
    EXPECT_FALSE(h.model->codeNote());
    EXPECT_EQ(h.model->resendRemaining(), 30);
    EXPECT_EQ(h.lastServer, "http://127.0.0.1:8799");
    EXPECT_EQ(h.focus.last(), SignInViewModel::Field::password);
    h.now = h.now.addMSecs(10'500);
    // 30 - 10.5 leaves 19.5 seconds, shown as 20.
    EXPECT_EQ(h.model->resendRemaining(), 20); // rounded up
    h.now = h.now.addSecs(30);
    // 40.5 seconds have passed by now; the count stops at 0 and does not go negative.
    EXPECT_EQ(h.model->resendRemaining(), 0);

    h.model->sendCode();
    h.settle();
    EXPECT_EQ(h.model->codeNote(), QStringLiteral("Sent a new code. Use the latest one."));
    EXPECT_EQ(h.model->resendRemaining(), 30);

    // A failed resend stays on the verification stage with its note.
    h.codeFailure = std::make_exception_ptr(std::runtime_error("offline"));
    // The clock has not moved and 30 seconds still remain, yet the request goes out: sendCode()
    // does not check the countdown itself.
    h.model->sendCode();
    h.settle();
    EXPECT_EQ(h.model->codeNote(),
              QStringLiteral("Could not send a code. Check the server address and try again."));
    EXPECT_EQ(h.model->stage(), Stage::verification);
    h.codeFailure = std::make_exception_ptr(TarselTransportError::server(429, QStringLiteral("Slow down.")));
    h.model->sendCode();
    h.settle();
    // A transport error is worded by the coordinator, as in a sign-in attempt, while other
    // exceptions get the general text above.
    EXPECT_EQ(h.model->codeNote(),
              NativeSignInCoordinator::describe(
                  TarselTransportError::server(429, QStringLiteral("Slow down.")), Mode::emailCode));

    h.model->useDifferentEmail();
    EXPECT_EQ(h.model->stage(), Stage::email);
    EXPECT_EQ(h.model->email(), "  ada@example.test ");
    EXPECT_EQ(h.focus.last(), SignInViewModel::Field::email);
}

// A refused code leaves the user ready to type again: empty boxes, the focus on them and the error
// still visible until the next character.
TEST(SignInViewModel, AWrongCodeEmptiesTheBoxesAndTheNextCharacterClearsTheError)
{
    Harness h;
    h.model->setEmail("ada@example.test");
    h.model->sendCode();
    h.settle();
    h.attemptFailure = std::make_exception_ptr(TarselTransportError::server(401, std::nullopt));
    h.model->setPassword("ABCD1234");
    h.model->submitSignIn();
    // The attempt must end first; the events run afterwards let the model react to the result.
    ASSERT_TRUE(waitUntil([&] { return !h.coordinator->isBusy(); }));
    h.settle();
    ASSERT_EQ(h.attempts.size(), 1);
    EXPECT_EQ(h.attempts[0].mode, Mode::emailCode);
    ASSERT_TRUE(h.model->errorLine());
    EXPECT_TRUE(h.model->password().isEmpty());
    EXPECT_EQ(h.focus.last(), SignInViewModel::Field::password);
    h.model->setPassword("A");
    EXPECT_FALSE(h.model->errorLine());
}

// Switching between codes and passwords keeps the e-mail and clears the secret, since a code is no
// use as a password and the reverse.
TEST(SignInViewModel, ModeSwitchesAndTheExactInputs)
{
    Harness h;
    h.model->setEmail("ada@example.test");
    h.model->setPassword("code");
    h.model->switchMode(); // to the password stage
    EXPECT_EQ(h.model->stage(), Stage::password);
    // The password stage shows the server field even for the local server, which hides it on the
    // e-mail stage.
    EXPECT_TRUE(h.model->showsServer());
    EXPECT_EQ(h.model->email(), "ada@example.test");
    EXPECT_TRUE(h.model->password().isEmpty());

    h.model->setOrigin(" \thttp://127.0.0.1:8799\t ");
    h.model->setPassword("  secret with spaces ");
    h.model->setCreateAccount(true);
    const SignInInputs inputs = h.model->currentInputs();
    // Spaces and tabs around the origin are removed when the inputs are built, but the password is
    // passed on untouched.
    EXPECT_EQ(inputs.origin, "http://127.0.0.1:8799");
    EXPECT_EQ(inputs.password, "  secret with spaces ");
    EXPECT_EQ(inputs.mode, Mode::signUp);
    h.model->setCreateAccount(false);
    EXPECT_EQ(h.model->currentInputs().mode, Mode::signIn);
    h.model->returnInEmail();
    EXPECT_EQ(h.focus.last(), SignInViewModel::Field::password);
    h.model->returnInPassword();
    ASSERT_TRUE(waitUntil([&] { return h.attempts.size() == 1; }));
    // Nothing may be altered between the form and the coordinator, so the whole input is compared.
    EXPECT_EQ(h.attempts[0], h.model->currentInputs());
    EXPECT_EQ(h.lastServer, "http://127.0.0.1:8799");

    h.model->switchMode(); // back to codes
    EXPECT_EQ(h.model->stage(), Stage::email);
    EXPECT_TRUE(h.model->password().isEmpty());
    EXPECT_EQ(h.model->currentInputs().mode, Mode::emailCode);
}

// Walks through a browser sign-in by feeding callbacks to the router: a foreign state, a bad code,
// an unknown version and a good one. The form is locked from opening the browser until its own
// callback arrives or the user cancels.
TEST(SignInViewModel, BrowserSignIn)
{
    Harness h;
    h.model->setOrigin("   ");
    h.model->continueWith(NativeSignInProvider::google);
    EXPECT_TRUE(h.opened.isEmpty()) << "no server, no browser";
    h.model->setOrigin("http://127.0.0.1:8799");

    h.model->continueWith(NativeSignInProvider::google);
    ASSERT_EQ(h.opened.size(), 1);
    EXPECT_TRUE(h.model->locked());
    // The state goes out in the query of the opened address and comes back in the callback's
    // fragment, where it ties the callback to this window.
    const QString state = QUrlQuery(h.opened[0]).queryItemValue("state");
    ASSERT_FALSE(state.isEmpty());

    // Another window's callback is not taken: this one keeps waiting.
    EXPECT_FALSE(h.router.route("tarsel-native://oauth/finish#state=someone-else&code=" + QString(43, 'a')));
    EXPECT_TRUE(h.model->locked());

    // This window's state with an unreadable code, then with a version this build cannot read.
    EXPECT_TRUE(h.router.route("tarsel-native://oauth/finish#state=" + state + "&code=short"));
    h.settle();
    EXPECT_FALSE(h.model->locked());
    EXPECT_EQ(h.model->errorLine(),
              QStringLiteral("That sign-in didn\u2019t come from this window. Try again."));
    EXPECT_TRUE(h.attempts.isEmpty());

    h.model->continueWith(NativeSignInProvider::google);
    const QString second = QUrlQuery(h.opened.last()).queryItemValue("state");
    EXPECT_NE(second, state) << "a fresh hand-off each time";
    // The code is well formed here, so the version alone causes the refusal.
    EXPECT_TRUE(
        h.router.route("tarsel-native://oauth/finish#state=" + second + "&v=2&code=" + QString(43, 'a')));
    h.settle();
    EXPECT_EQ(h.model->errorLine(), Platform::PlatformWords::local(QStringLiteral(
                                        "This server needs a newer version of Tarsel for Mac.")));

    // A good callback starts the provider attempt with the hand-off's origin and the code.
    h.model->continueWith(NativeSignInProvider::google);
    const QString third = QUrlQuery(h.opened.last()).queryItemValue("state");
    // The host is matched without regard to case, and a callback without a version is accepted.
    EXPECT_TRUE(h.router.route("tarsel-native://OAUTH/finish#state=" + third + "&code=" + QString(43, 'b')));
    ASSERT_TRUE(waitUntil([&] { return h.attempts.size() == 1; }));
    EXPECT_EQ(h.attempts[0].mode, Mode::provider);
    // The one-time code travels in the password field of the inputs; the mode tells the
    // coordinator how to use it.
    EXPECT_EQ(h.attempts[0].password, QString(43, 'b'));
    EXPECT_EQ(h.attempts[0].origin, "http://127.0.0.1:8799");

    // The cancel link unlocks without a message; leaving the screen cancels a waiting session.
    Harness other;
    other.model->continueWith(NativeSignInProvider::apple);
    ASSERT_TRUE(other.model->locked());
    other.model->cancelProviderSignIn();
    EXPECT_FALSE(other.model->locked());
    EXPECT_FALSE(other.model->errorLine());
    other.model->setHasWindow(false);
    other.model->continueWith(NativeSignInProvider::apple);
    EXPECT_EQ(other.model->errorLine(), QStringLiteral("Open a Tarsel window, then try again."));
}

// The capabilities pick the first stage only as long as the user has not. Each load may move the
// form until switchMode() is called.
TEST(SignInViewModel, AServerWithoutEmailCodesOpensOnThePasswordStageUntilTheUserChooses)
{
    Harness h;
    h.model->setEmail("ada@example.test");
    // Set before the load, to prove that an automatic change of stage does not wipe the message.
    h.coordinator->presentInitialError(QStringLiteral("Your session ended. Sign in again."));
    h.fireDebounce();
    ASSERT_EQ(h.loads.size(), 1u);
    *h.loads[0].reply = withPassword(); // passwords, no e-mail codes
    h.loads[0].gate.open();
    h.settle();
    EXPECT_EQ(h.model->stage(), Stage::password);
    EXPECT_TRUE(h.model->showsServer());
    EXPECT_EQ(h.model->email(), "ada@example.test");
    EXPECT_EQ(h.model->errorLine(), QStringLiteral("Your session ended. Sign in again.")) << "kept";

    // Another server that sends codes brings the e-mail stage back, since the user chose nothing.
    h.model->setOrigin("https://codes.test");
    h.fireDebounce();
    ASSERT_EQ(h.loads.size(), 2u);
    NativeAuthCapabilities codes = withPassword();
    codes.emailCode = true;
    *h.loads[1].reply = codes;
    h.loads[1].gate.open();
    h.settle();
    EXPECT_EQ(h.model->stage(), Stage::email);

    // Once the user switches, the stage stays where the user put it.
    h.model->switchMode();
    EXPECT_EQ(h.model->stage(), Stage::password);
    h.model->setOrigin("https://codes-again.test");
    h.fireDebounce();
    ASSERT_EQ(h.loads.size(), 3u);
    *h.loads[2].reply = codes;
    h.loads[2].gate.open();
    h.settle();
    // The same answer moved the form to the e-mail stage before; now the user's choice wins.
    EXPECT_EQ(h.model->stage(), Stage::password);
}

// Two cases in which a capability reply must not change the stage: nothing better to offer, and a
// code the user is about to enter.
TEST(SignInViewModel, TheStageDoesNotMoveUnderACodeAlreadySent)
{
    // A server that offers neither codes nor passwords leaves the e-mail stage as it is.
    Harness none;
    none.fireDebounce();
    *none.loads[0].reply = NativeAuthCapabilities{};
    none.loads[0].gate.open();
    none.settle();
    EXPECT_EQ(none.model->stage(), Stage::email);

    // The verification stage stays while its code is on its way to the user.
    Harness sent;
    sent.model->setEmail("ada@example.test");
    sent.model->sendCode();
    sent.settle();
    ASSERT_EQ(sent.model->stage(), Stage::verification);
    // The capability wait must still be the newest one here, or no load would start and the next
    // line would have nothing to answer.
    sent.fireDebounce();
    *sent.loads.back().reply = withPassword();
    sent.loads.back().gate.open();
    sent.settle();
    // Moving to the password stage would take away the boxes for the code, although this server
    // reports passwords and no codes.
    EXPECT_EQ(sent.model->stage(), Stage::verification);
}

// The local server's first port is held by another Tarsel (another user's, another data folder's): the form
// follows this application's own server to where it runs and offers what it offers there, password included.
TEST(SignInViewModel, WhenTheFirstPortIsHeldTheFormFollowsTheOwnServerWithTheSameChoices)
{
    Harness h({}, u"http://127.0.0.1:18799"_qs);
    // Nothing is stored, so the form would start at port 8799; ownServerInstead replaces that
    // before any load.
    EXPECT_EQ(h.model->origin(), "http://127.0.0.1:18799");
    EXPECT_FALSE(h.model->showsServer()) << "the same screen as on the first port";
    h.fireDebounce();
    ASSERT_EQ(h.loads.size(), 1u);
    EXPECT_EQ(h.loads[0].text, "http://127.0.0.1:18799");
    *h.loads[0].reply = withPassword();
    h.loads[0].gate.open();
    h.settle();
    ASSERT_TRUE(h.model->capabilities());
    EXPECT_TRUE(h.model->capabilities()->password);
    ASSERT_EQ(h.model->stage(), Stage::password) << "a server that takes passwords and sends no codes";
    h.model->setEmail("ada@example.test");
    h.model->setPassword("correct horse");
    h.model->submitSignIn();
    ASSERT_TRUE(waitUntil([&] { return h.attempts.size() == 1; }));
    EXPECT_EQ(h.attempts[0].origin, "http://127.0.0.1:18799");

    // The server settles on another port while the form is open: the form follows it when told.
    Harness later;
    EXPECT_EQ(later.model->origin(), "http://127.0.0.1:8799");
    // Changing the field alone has no effect; the form asks for the own server again when
    // serverGenerationChanged() is called.
    later.ownServer = u"http://127.0.0.1:18799"_qs;
    later.model->serverGenerationChanged();
    EXPECT_EQ(later.model->origin(), "http://127.0.0.1:18799");
    later.fireDebounce();
    EXPECT_EQ(later.loads.back().text, "http://127.0.0.1:18799");

    // A code already sent belongs to the address it was sent from: that form stays where it is.
    Harness sent;
    sent.model->setEmail("ada@example.test");
    sent.model->sendCode();
    sent.settle();
    ASSERT_EQ(sent.model->stage(), Stage::verification);
    sent.ownServer = u"http://127.0.0.1:18799"_qs;
    sent.model->serverGenerationChanged();
    // The replacement address is available, as in the case before, so it is the verification stage
    // that holds the origin in place.
    EXPECT_EQ(sent.model->origin(), "http://127.0.0.1:8799");
}
