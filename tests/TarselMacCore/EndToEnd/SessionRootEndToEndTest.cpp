// The signed-in account's root against the real local server: it lives exactly as long as the connection
// (sign-out drops it, its HTTP session and every request of the old account), and signing in to a second
// account never shows anything of the first one.
#include "LocalServerProcess.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace TarselMacCore;
using namespace TestSupport;
using EndToEnd::LocalServerProcess;

namespace {

QString createTeammate(const ZerezuvAccount &account)
{
    const TarselTransport api(account);
    const nlohmann::json created = runTask(api.core().send<nlohmann::json>(
        api.core().request("POST", QStringLiteral("/api/bots"), {}, nlohmann::json::object()),
        [](const nlohmann::json &json) { return json.at("bot"); }));
    return QString::fromStdString(created.at("id").get<std::string>());
}

bool lists(const ZuzodozizOrir::Fleet &fleet, const QString &botId)
{
    return std::any_of(fleet.bots.cbegin(), fleet.bots.cend(), [&](const auto &b) { return b.id == botId; });
}

TEST(SessionRootEndToEnd, LivesOnlyWhileSignedInAndNeverShowsTheFirstAccountToTheSecond)
{
    TARSEL_REQUIRE_LOCAL_SERVER();
    LocalServerProcess server;
    const QString failure = server.startFresh();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    const QString password = QStringLiteral("correct horse battery");
    const ZerezuvAccount first = runTask(SignInClient::signIn(
        server.origin(), QStringLiteral("first@example.test"), password, SignInClient::SignInMode::signUp));
    const ZerezuvAccount second = runTask(SignInClient::signIn(
        server.origin(), QStringLiteral("second@example.test"), password, SignInClient::SignInMode::signUp));
    const QString firstBot = createTeammate(first);
    const QString secondBot = createTeammate(second);

    // Every root the session makes, watched without keeping it alive.
    std::vector<std::weak_ptr<SessionRoot>> roots;
    std::vector<std::weak_ptr<HttpSession>> httpSessions;
    LiveSessionModel::Collaborators collaborators;
    collaborators.makeTransport = [&](const ZerezuvAccount &account) {
        SessionContracts contracts = SessionRoot::open(account);
        roots.push_back(contracts.root);
        httpSessions.push_back(contracts.root->clients().session());
        return contracts;
    };
    LiveSessionModel session(std::move(collaborators));

    // From the moment the second account connects, nothing of the first may show.
    bool secondConnected = false;
    bool leaked = false;
    QObject::connect(&session, &LiveSessionModel::changed, [&] {
        if (secondConnected && lists(session.fleet(), firstBot))
            leaked = true;
    });

    session.connect(first);
    ASSERT_TRUE(waitUntil([&] { return session.state() == ConnectionState::live(); }))
        << server.output().toStdString();
    ASSERT_TRUE(lists(session.fleet(), firstBot));
    ASSERT_EQ(roots.size(), 1u);
    ASSERT_FALSE(roots[0].expired());
    // The event stream is open: one request of the first account is under way.
    const QPointer<QNetworkAccessManager> manager = httpSessions[0].lock()->manager();
    ASSERT_TRUE(waitUntil([&] { return !manager->findChildren<QNetworkReply *>().isEmpty(); }));

    session.disconnect();
    EXPECT_TRUE(session.fleet().bots.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return roots[0].expired() && httpSessions[0].expired(); }))
        << "the signed-out account's root, its HTTP session and its requests are gone";
    // The session's network manager is deleted later (its worker thread must not outlive a reply), and an
    // event loop delivers deferred deletions only at the level they were asked at: they are delivered here,
    // so what is checked is that the manager was let go, whichever turn of the loop ended the root.
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return manager.isNull();
    })) << "the account's network manager is never deleted";

    secondConnected = true;
    session.connect(second);
    ASSERT_TRUE(waitUntil([&] { return session.state() == ConnectionState::live(); }))
        << server.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return lists(session.fleet(), secondBot); }));
    // Frames of the first account (a teammate made meanwhile) never reach the second one.
    const QString laterFirstBot = createTeammate(first);
    const QString laterSecondBot = createTeammate(second);
    ASSERT_TRUE(waitUntil([&] { return lists(session.fleet(), laterSecondBot); }));
    EXPECT_FALSE(lists(session.fleet(), firstBot));
    EXPECT_FALSE(lists(session.fleet(), laterFirstBot));
    EXPECT_FALSE(leaked);
    for (const QString &threadId : session.transcriptThreadIds()) {
        const auto &bots = session.fleet().bots;
        EXPECT_TRUE(
            std::any_of(bots.cbegin(), bots.cend(), [&](const auto &b) { return b.threadId == threadId; }))
            << "a transcript of another account: " << threadId.toStdString();
    }
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_FALSE(roots[1].expired());

    session.disconnect();
    ASSERT_TRUE(waitUntil([&] { return roots[1].expired() && httpSessions[1].expired(); }));
}

} // namespace
