// A whole conversation through the live session against the real local server and a scripted model
// provider on loopback: a message goes pending and is retired by its frame, the reply streams in, an
// approval is allowed and a revision sent as a denial, a room message is accepted and retired, and a
// running turn is stopped.
#include "LocalServerProcess.h"
#include "ScriptedProvider.h"
#include "TarselMacCore/Approvals/ApprovalRevision.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "TarselMacCore/Shell/LiveWindowState.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace TarselMacCore;
using namespace TestSupport;
using EndToEnd::chatEvent;
using EndToEnd::LocalServerProcess;
using EndToEnd::ScriptedLocalServer;
using nlohmann::json;

namespace {

ScriptedReply say(const std::string &text)
{
    return ScriptedReply::stream({{chatEvent({{"content", text}})}, {"data: [DONE]\n\n"}});
}

ScriptedReply runCommand(const std::string &id, const std::string &command)
{
    const json call = {
        {"index", 0},
        {"id", id},
        {"type", "function"},
        {"function", {{"name", "run_command"}, {"arguments", json{{"command", command}}.dump()}}}};
    return ScriptedReply::stream({{chatEvent({{"tool_calls", json::array({call})}})}, {"data: [DONE]\n\n"}});
}

// The provider answers by what the conversation it is sent ends with.
ScriptedReply answer(const RecordedRequest &request)
{
    const std::optional<EndToEnd::ChatMessage> last = EndToEnd::lastMessage(request.body);
    if (!last)
        return ScriptedReply::json(400, R"({"error":{"message":"bad request"}})");
    const std::string &content = last->content;
    if (last->role == "tool")
        return say(content.find("e2e-ok") != std::string::npos ? "It says e2e-ok." : "Understood.");
    if (content.find("Hold on") != std::string::npos) {
        return ScriptedReply::stream({{chatEvent({{"content", "Working"}})}}, "text/event-stream", true);
    }
    if (content.find("echo") != std::string::npos)
        return runCommand("call_echo", "echo e2e-ok");
    if (content.find("list") != std::string::npos)
        return runCommand("call_list", "ls /");
    return say("Hello from the room.");
}

const ZuzodozizOrir::Message *pendingCard(const QList<ZuzodozizOrir::Message> &messages)
{
    for (const auto &m : messages) {
        if (m.card && m.card->isPending())
            return &m;
    }
    return nullptr;
}

bool holds(const QList<ZuzodozizOrir::Message> &messages,
           const std::function<bool(const ZuzodozizOrir::Message &)> &p)
{
    return std::any_of(messages.cbegin(), messages.cend(), p);
}

TEST(LiveSessionConversationEndToEnd, MessagesApprovalsRoomsAndStopping)
{
    TARSEL_REQUIRE_LOCAL_SERVER();
    ScriptedLocalServer local;
    const QString failure = local.start(&answer);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    TestHttpServer &provider = local.provider;
    LocalServerProcess &server = local.server;

    const ZerezuvAccount account = local.signUp(QStringLiteral("talk@example.test"));
    const TarselTransport api(account);
    auto createBot = [&] {
        return runTask(
            api.core().send<json>(api.core().request("POST", QStringLiteral("/api/bots"), {}, json::object()),
                                  [](const json &j) { return j.at("bot"); }));
    };
    const json first = createBot();
    const json second = createBot();
    const QString botId = QString::fromStdString(first.at("id").get<std::string>());
    const QString threadId = QString::fromStdString(first.at("threadId").get<std::string>());

    LiveSessionModel::Collaborators collaborators;
    collaborators.makeTransport = &SessionRoot::open;
    LiveSessionModel session(std::move(collaborators));
    LiveWindowState window(&session);
    session.connect(account);
    ASSERT_TRUE(waitUntil(
        [&] { return session.state() == ConnectionState::live() && session.fleet().bots.size() == 2; }));
    window.setSelectedThreadId(threadId);

    // A message: pending, then accepted, then retired by its own frame; the reply streams in.
    window.setDraft(threadId, QStringLiteral("What does echo say?"));
    auto sending = window.send(threadId);
    ASSERT_EQ(session.pendingSends().size(), 1);
    EXPECT_EQ(session.pendingSends()[0].state, SendStatus::sending());
    runTask(std::move(sending));
    ASSERT_TRUE(waitUntil([&] { return session.pendingSends().isEmpty(); })) << server.output().toStdString();

    // The approval card: allowed, then answered after the reload, and the command's output answered.
    ASSERT_TRUE(waitUntil([&] { return pendingCard(session.transcript(threadId)) != nullptr; }));
    const ZuzodozizOrir::Message card = *pendingCard(session.transcript(threadId));
    runTask(session.respond(botId, card, QStringLiteral("Allow")));
    EXPECT_EQ(session.approvalResponseState(threadId, *card.card->requestId),
              (ApprovalResponseState{ApprovalResponseState::Kind::answered, QStringLiteral("allowed-once")}));
    ASSERT_TRUE(waitUntil([&] {
        return holds(session.transcript(threadId),
                     [&](const auto &m) { return m.id == card.id && m.card && m.card->answered; }) &&
               holds(session.transcript(threadId),
                     [](const auto &m) { return m.text == QStringLiteral("It says e2e-ok."); });
    })) << server.output().toStdString();

    // A revision goes as a denial carrying the edited command.
    ASSERT_TRUE(waitUntil([&] { return !session.fleet().bots[0].busy.value_or(false); }));
    window.setDraft(threadId, QStringLiteral("Please list the files."));
    runTask(window.send(threadId));
    ASSERT_TRUE(waitUntil([&] { return pendingCard(session.transcript(threadId)) != nullptr; }));
    const ZuzodozizOrir::Message listCard = *pendingCard(session.transcript(threadId));
    const int providerCalls = provider.requestCount();
    runTask(session.respondWithRevision(botId, listCard,
                                        ApprovalRevision{QStringLiteral("ls /"), QStringLiteral("ls /tmp")}));
    EXPECT_EQ(session.approvalResponseState(threadId, *listCard.card->requestId),
              (ApprovalResponseState{ApprovalResponseState::Kind::answered, QStringLiteral("rejected")}));
    ASSERT_TRUE(waitUntil([&] { return provider.requestCount() > providerCalls; }));
    const std::optional<EndToEnd::ChatMessage> denied = EndToEnd::lastMessage(provider.lastRequest().body);
    ASSERT_TRUE(denied);
    EXPECT_NE(denied->content.find("ls /tmp"), std::string::npos);

    // The denied turn ends (and the reload its answer started lands) before the room is made, so that no
    // roster loaded earlier replaces the fleet that holds the new room.
    ASSERT_TRUE(waitUntil([&] {
        return holds(session.transcript(threadId),
                     [](const auto &m) { return m.text == QStringLiteral("Understood."); }) &&
               !session.fleet().bots[0].busy.value_or(false);
    }));

    // A room message is accepted and retired when it arrives.
    const json room = runTask(api.core().send<json>(
        api.core().request("POST", QStringLiteral("/api/groups"), {},
                           json{{"name", "Standup"}, {"memberIds", {first.at("id"), second.at("id")}}}),
        [](const json &j) { return j.at("group"); }));
    const QString roomThread = QString::fromStdString(room.at("threadId").get<std::string>());
    ASSERT_TRUE(waitUntil([&] { return !session.fleet().groups.isEmpty(); }));
    ASSERT_EQ(session.fleet().groups.first().threadId, roomThread);
    window.setSelectedThreadId(roomThread);
    ASSERT_FALSE(session.isRoomSendBlocked(roomThread, QStringLiteral("Room check-in")));
    window.setDraft(roomThread, QStringLiteral("Room check-in"));
    auto sendingToRoom = window.send(roomThread);
    ASSERT_EQ(session.pendingRoomSends().size(), 1);
    EXPECT_EQ(session.pendingRoomSends()[0].status, RoomSendStatus::sending());
    runTask(std::move(sendingToRoom));
    // Accepted, unless its own frame has already retired it.
    if (!session.pendingRoomSends().isEmpty()) {
        EXPECT_EQ(session.pendingRoomSends()[0].status, RoomSendStatus::accepted())
            << session.pendingRoomSends()[0].status.text.toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return session.pendingRoomSends().isEmpty(); }));
    EXPECT_TRUE(window.draft(roomThread).isEmpty());

    // A turn held open by the provider reads busy; stop answers stopped and the provider sees the abort.
    ASSERT_TRUE(waitUntil([&] {
        const auto &bots = session.fleet().bots;
        return std::none_of(bots.cbegin(), bots.cend(), [](const auto &b) { return b.busy.value_or(false); });
    }));
    window.setSelectedThreadId(threadId);
    window.setDraft(threadId, QStringLiteral("Hold on, think hard."));
    runTask(window.send(threadId));
    ASSERT_TRUE(
        waitUntil([&] { return provider.openStreamCount() == 1 && session.fleet().bots[0].busy == true; }));
    const int abortsBefore = provider.clientAbortCount();
    runTask(session.stop(botId));
    EXPECT_TRUE(session.stopState(botId).isEmpty()) << "stopped removes the entry";
    ASSERT_TRUE(waitUntil([&] { return session.fleet().bots[0].busy == false; }));
    ASSERT_TRUE(waitUntil([&] { return provider.clientAbortCount() > abortsBefore; }));
}

} // namespace
