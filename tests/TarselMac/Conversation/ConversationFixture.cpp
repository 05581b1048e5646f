/*
 * Runs a live session model against a fake transport, so conversation tests need no server.
 * Connecting queues a roster, waits for the event stream and drains the event loop; later frames
 * enter through the newest stream. Once the queue is empty, roster requests are answered from the
 * model's own fleet and transcripts, so a reload brings back what the session already holds.
 */
#include "ConversationFixture.h"

#include <QTest>

#include "TarselMacCore/Roster/InMemoryRosterConsentStorage.h"

namespace ConversationFixture {

QCoro::Task<ZuzodozizOrir::Bot> FakeConversationTransport::createAgent()
{
    if (!agentGate)
        return FakeManagingTransport::createAgent();
    // The base method is bypassed while a gate is set, so this path has to record the call itself.
    calls.append(QStringLiteral("createAgent"));
    return replyIn<ZuzodozizOrir::Bot>(agentGate, nextBot);
}

QCoro::Task<ZuzodozizOrir::Fleet> FakeConversationTransport::roster(int messages)
{
    // Queued replies win, so a test can still script a reload that differs from the session's
    // state.
    if (!rosterReplies.empty() || !currentRoster)
        return FakeManagingTransport::roster(messages);
    rosterRequests.append(messages);
    return replyIn<ZuzodozizOrir::Fleet>(rosterGate, currentRoster());
}

TarselMacCore::ZerezuvAccount account()
{
    return {QStringLiteral("http://127.0.0.1:3000"), QStringLiteral("better-auth.session_token"),
            QStringLiteral("secret"), QStringLiteral("u1")};
}

Session::Session()
{
    TarselMacCore::LiveSessionModel::Collaborators collaborators;
    collaborators.makeTransport = [this](const TarselMacCore::ZerezuvAccount &) {
        return transport->contracts();
    };
    collaborators.sleep = sleeper.sleeper();
    collaborators.rosterConsentStorage = std::make_shared<TarselMacCore::InMemoryRosterConsentStorage>();
    collaborators.rosterClock = [] { return QDateTime(QDate(2026, 12, 14), QTime(1, 2, 3), Qt::UTC); };
    live = std::make_unique<TarselMacCore::LiveSessionModel>(std::move(collaborators));
    window = new TarselMacCore::LiveWindowState(live.get());
    transport->currentRoster = [this] {
        ZuzodozizOrir::Fleet fleet = live->fleet();
        // Messages are filled in from the live transcripts, bots and rooms alike, by thread id.
        for (auto &bot : fleet.bots)
            bot.messages = live->transcript(bot.threadId);
        for (auto &room : fleet.groups)
            room.messages = live->transcript(room.threadId);
        return fleet;
    };
}

Session::~Session()
{
    // A host widget may have deleted the state already; the QPointer is then null and the delete
    // does nothing. Otherwise it goes here, while the model it points to still exists.
    delete window.data();
}

void Session::connect(ZuzodozizOrir::Fleet fleet)
{
    transport->rosterReplies.push_back(std::move(fleet));
    live->connect(account());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !transport->streams.empty(); }));
    settle();
}

void Session::frame(const json &value)
{
    // Needs an open stream, so connect must come first.
    transport->streams.back()->frame(value);
    settle();
}

void Session::settle()
{
    // Events posted during one pass may need another, hence several.
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

ConnectedSession::ConnectedSession(ZuzodozizOrir::Fleet fleet, std::optional<QString> selected)
{
    connect(std::move(fleet));
    window->setSelectedThreadId(std::move(selected));
    settle();
}

ShownConversation::ShownConversation(Session &session)
    : view(new TarselMac::LiveConversationView(
          TarselMac::ConversationLinks::of(session.live.get()), session.window,
          TarselMac::ConversationCollaborators{std::make_shared<ScriptedFilePicker>(), {}}))
{
    window.setWindowTitle(QStringLiteral("Tarsel"));
    window.setCentralWidget(view);
    window.resize(1000, 760);
}

bool ShownConversation::show()
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

} // namespace ConversationFixture
