// Sign-up and sign-in against the real local server, as the application does them: the coordinator saves
// the session in the Secret Service (a private one, the program started through scripts/with-keyring) and
// connects the live session, which goes live on the server.
#include "LocalServerProcess.h"
#include "TarselMacCore/Accounts/SessionKeychain.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "TarselMacCore/SignIn/NativeSignInCoordinator.h"
#include "support/TaskRunner.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace TarselMacCore;
using namespace TestSupport;
using EndToEnd::LocalServerProcess;

namespace {

// What `secret-tool lookup` finds for the saved session: the secret's text, or nothing.
std::optional<QString> savedSessionInSecretService()
{
    QProcess lookup;
    lookup.setStandardInputFile(QProcess::nullDevice());
    lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"),
                                                 QStringLiteral("com.tarsel.TarselMac.release"),
                                                 QStringLiteral("user"), QStringLiteral("session")});
    if (!lookup.waitForFinished(30'000) || lookup.exitCode() != 0)
        return std::nullopt;
    const QByteArray secret = lookup.readAllStandardOutput().trimmed();
    // The keychain layer stores bytes, which the Secret Service keeps base64-encoded.
    return QString::fromUtf8(secret.startsWith('{') ? secret : QByteArray::fromBase64(secret));
}

TEST(SignInKeyringEndToEnd, PasswordSignUpAndSignInSaveTheSessionAndConnect)
{
    TARSEL_REQUIRE_LOCAL_SERVER();
    LocalServerProcess server;
    const QString failure = server.startFresh();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_FALSE(savedSessionInSecretService()) << "the keyring is not a fresh one";

    LiveSessionModel::Collaborators collaborators;
    collaborators.makeTransport = &SessionRoot::open;
    LiveSessionModel live(std::move(collaborators));
    NativeSignInCoordinator coordinator(&live);
    live.setOnSessionWillChangeExternally(
        [c = QPointer(&coordinator)] { c ? c->invalidateForExternalSessionChange() : void(); });
    const QUuid window = QUuid::createUuid();
    const QString email = QStringLiteral("keyring@example.test");
    const QString password = QStringLiteral("correct horse battery");

    for (const auto mode : {SignInClient::SignInMode::signUp, SignInClient::SignInMode::signIn}) {
        const std::optional<ZerezuvAccount> before = live.account();
        ASSERT_TRUE(coordinator.beginAttempt(
            window, SignInInputs(QStringLiteral(" ") + server.origin(), email, password, mode)));
        ASSERT_TRUE(waitUntil(
            [&] {
                return !coordinator.isBusy() && live.account() != before &&
                       live.state() == ConnectionState::live();
            },
            std::chrono::seconds(30)))
            << "error: " << coordinator.errorMessage().value_or(QString()).toStdString()
            << "\nstate: " << live.state().text.toStdString() << "\n"
            << server.output().toStdString();
        EXPECT_FALSE(coordinator.errorMessage());
        const ZerezuvAccount account = *live.account();
        EXPECT_EQ(account.origin, server.origin());
        EXPECT_EQ(account.cookieName, QStringLiteral("better-auth.session_token"));
        EXPECT_TRUE(account.userID && !account.userID->isEmpty());

        // The Secret Service holds exactly this session, as another program sees it.
        const std::optional<QString> secret = savedSessionInSecretService();
        ASSERT_TRUE(secret) << "secret-tool found no saved session";
        EXPECT_EQ(ZerezuvAccount::fromJson(nlohmann::json::parse(secret->toStdString())), account);
        EXPECT_EQ(runTask(SessionKeychain::load(), std::chrono::seconds(30)), account);
    }
    // A wrong password is refused and leaves the saved session and the live session alone.
    const ZerezuvAccount signedIn = *live.account();
    ASSERT_TRUE(coordinator.beginAttempt(window, SignInInputs(server.origin(), email,
                                                              QStringLiteral("wrong password"),
                                                              SignInClient::SignInMode::signIn)));
    ASSERT_TRUE(waitUntil([&] { return !coordinator.isBusy(); }, std::chrono::seconds(30)));
    EXPECT_EQ(coordinator.errorMessage(), QStringLiteral("Email or password is incorrect."));
    EXPECT_EQ(live.account(), signedIn);
    EXPECT_EQ(runTask(SessionKeychain::load(), std::chrono::seconds(30)), signedIn);
}

} // namespace
