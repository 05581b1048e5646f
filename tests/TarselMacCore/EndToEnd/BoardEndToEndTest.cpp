// Quick chat and the task pill against the real local server: a request for Tarsel Bot with a title of 200
// emoji of several scalars each becomes a board task that a teammate starts (its provider holds the turn
// open), and the pill then shows it running, its row opening the task's page.
#include "Platform/Preferences.h"
#include "ScriptedProvider.h"
#include "TarselMacCore/Board/BoardTransport.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "TarselMacCore/Voice/NotchPanelModel.h"
#include "TarselMacCore/Voice/QuickChatController.h"
#include "TarselMacCore/Voice/QuickChatSession.h"
#include "TarselMacCore/Voice/VoiceFakes.h"
#include "support/TaskRunner.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace TestSupport;

namespace {

// The signed-in root's board and a fleet of the one teammate made for the test.
class RootQuickChatSession : public QuickChatSession {
public:
    RootQuickChatSession(std::shared_ptr<SessionRoot> root, ZuzodozizOrir::Fleet fleet)
        : m_root(std::move(root))
        , m_fleet(std::move(fleet))
    {
    }
    bool signedIn() const override { return true; }
    ZuzodozizOrir::Fleet fleet() const override { return m_fleet; }
    std::shared_ptr<const BoardTransport> board() const override { return SessionRoot::board(m_root); }
    void sendWords(const QString &, const QString &, const QString &) override {}

private:
    std::shared_ptr<SessionRoot> m_root;
    ZuzodozizOrir::Fleet m_fleet;
};

} // namespace

TEST(BoardEndToEnd, aQuickChatTaskForTarselBotRunsAndThePillShowsIt)
{
    TARSEL_REQUIRE_LOCAL_SERVER();
    EndToEnd::ScriptedLocalServer local;
    const QString failure = local.start(EndToEnd::FirstConversationProvider());
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const ZerezuvAccount account = local.signUp(QStringLiteral("board@example.test"));
    const std::shared_ptr<SessionRoot> root = SessionRoot::open(account).root;
    const nlohmann::json created = runTask(root->clients().core().send<nlohmann::json>(
        root->clients().core().request("POST", QStringLiteral("/api/bots"), {}, nlohmann::json::object()),
        [](const nlohmann::json &json) { return json.at("bot"); }));
    ZuzodozizOrir::Bot bot;
    bot.id = QString::fromStdString(created.at("id").get<std::string>());
    bot.threadId = QString::fromStdString(created.value("threadId", std::string()));
    bot.name = QString::fromStdString(created.value("name", std::string()));
    ZuzodozizOrir::Fleet fleet;
    fleet.bots = {bot};

    VoiceFakes::FakeTimers timers;
    QuickChatController quickChat(std::make_shared<RootQuickChatSession>(root, fleet), timers.factory());
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_qs;
    QString title;
    for (int i = 0; i < 200; ++i)
        title += family;
    quickChat.setText(title + u"\nHold on, then sort the invoices"_qs);
    quickChat.send();
    ASSERT_TRUE(waitUntil([&] { return !quickChat.sending() || quickChat.status(); }));
    ASSERT_EQ(quickChat.status(), u"Sent to Tarsel Bot."_qs) << local.server.output().toStdString();

    NotchPanelModel pill(NotchPanelModel::Services{[root] { return SessionRoot::board(root); },
                                                   std::make_shared<Platform::Preferences>(),
                                                   timers.factory()});
    QStringList opened;
    pill.openRoute = [&](const QString &route) { opened << route; };
    // The teammate picks the task up within a poll or two.
    ASSERT_TRUE(waitUntil(
        [&] {
            runTask(pill.refresh());
            return pill.summary().running == 1;
        },
        std::chrono::seconds(20)))
        << pill.summary().headline().toStdString() << "\n"
        << local.server.output().toStdString();
    EXPECT_TRUE(pill.isVisible());
    EXPECT_EQ(pill.summary().headline(), u"1 running"_qs);
    ASSERT_EQ(pill.summary().rows.size(), 1);
    EXPECT_EQ(pill.summary().rows[0].title, title);
    ASSERT_TRUE(pill.summary().rows[0].taskId);
    pill.open(pill.summary().rows[0].taskId);
    EXPECT_EQ(opened, QStringList{u"/app/bot/task/"_qs + *pill.summary().rows[0].taskId});
}
