// A session, a password or a token goes only to the application's own server and only to a listener of this
// user: another user of this computer (a real second uid) holds the port the session names, and nothing
// ever reaches it, while the request that follows the own server to its port is answered there.
#include "support/FreePorts.h"
#include "support/OtherUserListener.h"
#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Session/SessionContractsOf.h"
#include "TarselMacCore/Session/TarselSessionTransport.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "TarselMacCore/Transport/OwnServerRoute.h"
#include "TarselMacCore/Transport/TransportCore.h"
#include "ZuzodozizOrir/Async/Sleep.h"
#include "ZuzodozizOrir/Async/TransferError.h"

#include <gtest/gtest.h>

#include "support/RequiredTools.h"

namespace {

using namespace TarselMacCore;
using TestSupport::OtherUserListener;
using TestSupport::runTask;

// The router stays installed only for the case that sets it.
struct InstalledRouter {
    explicit InstalledRouter(OwnServerRoute::Router router) { OwnServerRoute::install(std::move(router)); }
    ~InstalledRouter() { OwnServerRoute::uninstall(); }
};

// A session whose roster was read before: only its stream goes to the account's address.
class StreamOnlyTransport : public TarselSessionTransport {
public:
    using TarselSessionTransport::TarselSessionTransport;
    QCoro::Task<ZuzodozizOrir::Fleet> roster(int) override { co_return ZuzodozizOrir::Fleet{}; }
};

} // namespace

// The signed-in window's session at an address another user holds: it says why nothing was sent, with the
// port and what holds it, whether that is found on connecting or when its stream goes out again.
TEST(OwnServerRoute, theSessionSaysWhyNothingWasSent)
{
    if (!OtherUserListener::available()) {
        if (TestSupport::toolsMustBePresent())
            FAIL() << "another user can be played only as root";
        GTEST_SKIP() << "another user can be played only as root";
    }
    OtherUserListener other(TestSupport::freePort());
    ASSERT_TRUE(other.listening());
    const ZerezuvAccount account{QStringLiteral("http://127.0.0.1:") + QString::number(other.port()),
                                 QStringLiteral("better-auth.session_token"),
                                 QStringLiteral("the-owners-session"), std::nullopt};
    const QString why = QStringLiteral("Port ") + QString::number(other.port()) +
                        QStringLiteral(" is held by another user of this computer (uid 65534");
    struct Case {
        const char *name;
        bool rosterReadBefore;
        ConnectionState::Kind state;
        QString text;
    };
    const Case cases[] = {
        {"on connecting", false, ConnectionState::Kind::failed, why},
        {"when the stream goes out", true, ConnectionState::Kind::degraded,
         QStringLiteral("reconnecting in 2s \u2014 ") + why},
    };
    for (const Case &c : cases) {
        LiveSessionModel::Collaborators collaborators;
        collaborators.makeTransport = [&c](const ZerezuvAccount &a) {
            if (c.rosterReadBefore)
                return contractsOf(std::make_shared<StreamOnlyTransport>(TarselTransport(a)));
            return contractsOf(std::make_shared<TarselSessionTransport>(TarselTransport(a)));
        };
        collaborators.sleep = [](std::chrono::milliseconds,
                                 ZuzodozizOrir::CancellationToken token) -> QCoro::Task<> {
            co_await ZuzodozizOrir::sleep(std::chrono::hours(1), std::move(token));
        };
        LiveSessionModel session(std::move(collaborators));
        session.connect(account);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return session.state().is(c.state); })) << c.name;
        EXPECT_TRUE(session.state().text.startsWith(c.text))
            << c.name << ": " << session.state().text.toStdString();
    }
    EXPECT_EQ(other.received(), QByteArray());
}

TEST(OwnServerRoute, nothingSecretReachesAnotherUsersListenerAndTheOwnServerIsFollowed)
{
    if (!OtherUserListener::available()) {
        if (TestSupport::toolsMustBePresent())
            FAIL() << "another user can be played only as root";
        GTEST_SKIP() << "another user can be played only as root";
    }
    const QList<quint16> ports = TestSupport::freePorts(2);
    OtherUserListener other(ports.at(0));
    ASSERT_TRUE(other.listening());
    TestSupport::TestHttpServer own;
    ASSERT_TRUE(own.listen(ports.at(1)));
    own.setHandler([](const TestSupport::RecordedRequest &) {
        return TestSupport::ScriptedReply::json(200, R"({"ok":true})");
    });

    const QString held = QStringLiteral("http://127.0.0.1:") + QString::number(other.port());
    const ZerezuvAccount account{held, QStringLiteral("better-auth.session_token"),
                                 QStringLiteral("the-owners-session"), std::nullopt};
    const auto bindHeldPort = [&](std::optional<int> port, QString refusal) {
        return [&, port, refusal](const QUrl &url) -> std::optional<OwnServerRoute::Route> {
            if (url.port() != other.port())
                return std::nullopt;
            return OwnServerRoute::Route{port, refusal};
        };
    };
    const auto sessionRequest = [&] {
        const TransportCore core(account);
        return runTask(core.sendRaw(core.request("POST", QStringLiteral("/api/mcp-servers/test"), {},
                                                 nlohmann::json::object())),
                       std::chrono::seconds(30));
    };
    const auto signIn = [&] {
        return runTask(SignInClient::signIn(held, QStringLiteral("owner@example.test"),
                                            QStringLiteral("the owner's password"),
                                            SignInClient::SignInMode::signIn),
                       std::chrono::seconds(30));
    };

    struct Case {
        const char *name;
        OwnServerRoute::Router router;
        std::function<void()> send;
        // The sentence of the refusal, or empty when the request reaches the own server.
        QString refused;
    };
    const QString otherUsers = QStringLiteral("Port ") + QString::number(other.port()) +
                               QStringLiteral(" is held by another user of this computer (uid 65534");
    const Case cases[] = {
        {"a session bound to the held port, no own server", nullptr, [&] { sessionRequest(); }, otherUsers},
        {"a password to the held port", nullptr, [&] { signIn(); }, otherUsers},
        {"a session bound to the own server, which runs elsewhere",
         bindHeldPort(own.port(), {}),
         [&] { EXPECT_EQ(sessionRequest().status, 200); },
         {}},
        {"a session bound to the own server, which does not run",
         bindHeldPort(std::nullopt, QStringLiteral("The local server stopped (exit 9).")),
         [&] { sessionRequest(); }, QStringLiteral("The local server stopped (exit 9).")},
    };
    for (const Case &c : cases) {
        const InstalledRouter installed(c.router);
        const int before = own.requestCount();
        try {
            c.send();
            EXPECT_TRUE(c.refused.isEmpty()) << c.name << ": sent";
        } catch (const ZuzodozizOrir::TransferError &error) {
            EXPECT_FALSE(c.refused.isEmpty()) << c.name << ": " << error.message().toStdString();
            EXPECT_TRUE(error.message().startsWith(c.refused))
                << c.name << ": " << error.message().toStdString();
        } catch (const std::exception &error) {
            ADD_FAILURE() << c.name << ": " << error.what();
        }
        if (c.refused.isEmpty()) {
            ASSERT_EQ(own.requestCount(), before + 1) << c.name;
            const TestSupport::RecordedRequest seen = own.lastRequest();
            EXPECT_EQ(seen.header("Cookie"), "better-auth.session_token=the-owners-session") << c.name;
            // The own server takes state changes only from its own origin.
            EXPECT_EQ(seen.header("Origin"), QByteArray("http://127.0.0.1:") + QByteArray::number(own.port()))
                << c.name;
        } else {
            EXPECT_EQ(own.requestCount(), before) << c.name;
        }
    }
    // Not a connection, let alone a cookie or a password.
    EXPECT_EQ(other.received(), QByteArray());
}
