// The live session against the real local server: a teammate made through the API arrives by its frame,
// and a stream cut in a relay between client and server resumes without losing or repeating a message
// sent while it was down.
#include "LocalServerProcess.h"
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Session/SessionContractsOf.h"
#include "TarselMacCore/Session/TarselSessionTransport.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "TcpRelay.h"
#include "support/TaskRunner.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace TarselMacCore;
using namespace TestSupport;
using EndToEnd::LocalServerProcess;
using EndToEnd::TcpRelay;

namespace {

// The session's operations go straight to the server, except the event stream, which goes through the
// relay: the server only takes state-changing requests that name its own origin.
class RelayedStreamTransport : public TarselSessionTransport {
public:
    RelayedStreamTransport(const ZerezuvAccount &account, const QString &relayOrigin)
        : TarselSessionTransport(TarselTransport(account))
        , m_relayed(TarselTransport(
              ZerezuvAccount{relayOrigin, account.cookieName, account.cookieValue, account.userID}))
    {
    }
    // Every hello's "resumed" flag, in order.
    std::shared_ptr<QList<bool>> resumed = std::make_shared<QList<bool>>();

    QCoro::Task<> events(std::optional<QString> lastEventId, EventHandler onEvent, HelloHandler onHello,
                         ZuzodozizOrir::CancellationToken token) override
    {
        auto recording = [resumed = resumed, onHello](const QString &cursor, bool wasResumed) {
            resumed->append(wasResumed);
            onHello(cursor, wasResumed);
        };
        return m_relayed.events(std::move(lastEventId), std::move(onEvent), recording, std::move(token));
    }

private:
    TarselSessionTransport m_relayed;
};

TEST(LiveSessionEndToEnd, ResumesAfterACutStreamWithTheMessageSentMeanwhileOnce)
{
    TARSEL_REQUIRE_LOCAL_SERVER();
    LocalServerProcess server;
    const QString failure = server.startFresh();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    TcpRelay relay(server.port());
    ASSERT_TRUE(relay.listen());

    const ZerezuvAccount account = runTask(
        SignInClient::signIn(server.origin(), QStringLiteral("live@example.test"),
                             QStringLiteral("correct horse battery"), SignInClient::SignInMode::signUp));
    const TarselTransport api(account);

    LiveSessionFakes::ManualSleeper sleeper;
    LiveSessionModel::Collaborators collaborators;
    const QString relayOrigin = relay.origin();
    auto resumed = std::make_shared<QList<bool>>();
    collaborators.makeTransport = [relayOrigin, resumed](const ZerezuvAccount &a) {
        auto transport = std::make_shared<RelayedStreamTransport>(a, relayOrigin);
        transport->resumed = resumed;
        return contractsOf(transport);
    };
    collaborators.sleep = sleeper.sleeper();
    LiveSessionModel session(std::move(collaborators));
    session.connect(account);
    ASSERT_TRUE(waitUntil([&] { return session.state() == ConnectionState::live(); }))
        << server.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return resumed->size() == 1; }));
    EXPECT_EQ(*resumed, QList<bool>{false});

    // A teammate made through the API arrives by its "bot" frame.
    const nlohmann::json created = runTask(api.core().send<nlohmann::json>(
        api.core().request("POST", QStringLiteral("/api/bots"), {}, nlohmann::json::object()),
        [](const nlohmann::json &json) { return json.at("bot"); }));
    const QString botId = QString::fromStdString(created.at("id").get<std::string>());
    const QString threadId = QString::fromStdString(created.at("threadId").get<std::string>());
    ASSERT_TRUE(waitUntil([&] {
        const auto &bots = session.fleet().bots;
        return std::any_of(bots.cbegin(), bots.cend(), [&](const auto &b) { return b.id == botId; });
    }));

    // Cut the stream; the server keeps running. A message sent meanwhile must arrive exactly once.
    relay.cutAll();
    ASSERT_TRUE(waitUntil([&] { return session.state().is(ConnectionState::Kind::degraded); }));
    EXPECT_EQ(session.state().text, QStringLiteral("reconnecting in 2s"));
    const QString intent = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const SendReceipt receipt =
        runTask(api.messages().send(QStringLiteral("Sent while the stream was down"), botId, intent));

    sleeper.fireLast();
    ASSERT_TRUE(waitUntil([&] { return resumed->size() == 2; })) << server.output().toStdString();
    EXPECT_TRUE(resumed->last()) << "the server still held every frame after the cursor";
    ASSERT_TRUE(waitUntil([&] { return session.state() == ConnectionState::live(); }));
    ASSERT_TRUE(waitUntil([&] {
        const auto &messages = session.transcript(threadId);
        return std::any_of(messages.cbegin(), messages.cend(),
                           [&](const auto &m) { return m.id == receipt.messageId; });
    }));
    QCoreApplication::processEvents();
    const auto &messages = session.transcript(threadId);
    EXPECT_EQ(std::count_if(messages.cbegin(), messages.cend(),
                            [&](const auto &m) { return m.id == receipt.messageId; }),
              1);
    EXPECT_EQ(relay.connectionsSeen(), 2);
}

} // namespace
