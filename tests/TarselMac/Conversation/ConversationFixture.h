#pragma once

// A live session over a scripted transport that sends, answers approvals, stops, manages agents and posts
// room messages, for the conversation pane's tests. Everything the pane shows comes from this session.
// The fake's and the session's bodies are compiled once, in ConversationFixture.cpp.

#include "TarselMacCore/LiveSession/FakeSessionTransport.h"

#include "ConversationViewFakes.h"

#include "TarselMac/Conversation/LiveConversationView.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Shell/LiveWindowState.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"
#include "support/TaskRunner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <optional>

namespace ConversationFixture {

using namespace LiveSessionFakes;
// The picker, the delays and the finders are the views' own fakes.
using ConversationViewFakes::find;
using ConversationViewFakes::labelText;
using ConversationViewFakes::ManualDelays;
using ConversationViewFakes::ScriptedFilePicker;
using nlohmann::json;

// Sends, answers, stops, manages agents, posts room messages, marks conversations read and answers welcome
// questions; agent creation can be held, and reloads answer with what the session holds.
class FakeConversationTransport : public WithConversationMarks<WithRoomMessaging<FakeManagingTransport>> {
public:
    // When set, agent creation waits for this gate.
    std::optional<Gate> agentGate;
    QCoro::Task<ZuzodozizOrir::Bot> createAgent() override;

    // Reloads (after an answer, for instance) read what the session holds, as the server would send it.
    std::function<ZuzodozizOrir::Fleet()> currentRoster;

    QCoro::Task<ZuzodozizOrir::Fleet> roster(int messages) override;
};

TarselMacCore::ZerezuvAccount account();

struct Session {
    std::shared_ptr<FakeConversationTransport> transport = std::make_shared<FakeConversationTransport>();
    std::unique_ptr<TarselMacCore::LiveSessionModel> live;
    // The main window's own state (selection, reveals, composers). A view that finds it through its
    // ancestors needs it hosted there (`host`); whoever deletes it first, the other side knows.
    QPointer<TarselMacCore::LiveWindowState> window;
    ManualSleeper sleeper;

    Session();

    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Makes the window's state a child of `widget`, where the views below it find it.
    void host(QObject *widget) { window->setParent(widget); }

    // Connects with a roster of `fleet` and waits until its event stream is open.
    void connect(ZuzodozizOrir::Fleet fleet);
    void frame(const json &value);
    void message(const char *threadId, const json &message)
    {
        frame({{"kind", "message"}, {"threadId", threadId}, {"message", message}});
    }
    // A new version of a message already shown, as a streamed reply grows.
    void patch(const char *threadId, const json &message)
    {
        frame({{"kind", "message.patch"}, {"threadId", threadId}, {"message", message}});
    }
    void botUpdate(const ZuzodozizOrir::Bot &bot) { frame({{"kind", "bot"}, {"bot", bot.toJson()}}); }
    // Lets the session's coalesced change reach the views.
    static void settle();
};

// A session connected with a roster of `fleet`, its window showing the thread `selected`.
struct ConnectedSession : Session {
    ConnectedSession(ZuzodozizOrir::Fleet fleet, std::optional<QString> selected);
};

// The session's conversation pane in a main window titled "Tarsel", 1000 by 760, as the application shows it.
struct ShownConversation {
    QMainWindow window;
    TarselMac::LiveConversationView *view;

    explicit ShownConversation(Session &session);
    // Shows the window and makes it the active one; false when the display did not.
    [[nodiscard]] bool show();
};

} // namespace ConversationFixture
