#pragma once

// A live session over a scripted transport that sends, answers approvals, stops, manages agents and posts
// room messages, for the conversation pane's tests. Everything the pane shows comes from this session.

#include "TarselMacCore/LiveSession/FakeSessionTransport.h"

#include "TarselMac/Conversation/ConversationParts.h"
#include "TarselMac/Conversation/FilePicker.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Roster/InMemoryRosterConsentStorage.h"
#include "TarselMacCore/Shell/LiveWindowState.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"
#include "support/TaskRunner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace ConversationFixture {

using namespace LiveSessionFakes;
using nlohmann::json;

// Sends, answers, stops, manages agents, posts room messages, marks conversations read and answers welcome
// questions; agent creation can be held, and reloads answer with what the session holds.
class FakeConversationTransport : public WithConversationMarks<WithRoomMessaging<FakeManagingTransport>> {
public:
    // When set, agent creation waits for this gate.
    std::optional<Gate> agentGate;
    QCoro::Task<ZuzodozizOrir::Bot> createAgent() override
    {
        if (!agentGate)
            return FakeManagingTransport::createAgent();
        calls.append(QStringLiteral("createAgent"));
        return replyIn<ZuzodozizOrir::Bot>(agentGate, nextBot);
    }

    // Reloads (after an answer, for instance) read what the session holds, as the server would send it.
    std::function<ZuzodozizOrir::Fleet()> currentRoster;

    QCoro::Task<ZuzodozizOrir::Fleet> roster(int messages) override
    {
        if (!rosterReplies.empty() || !currentRoster)
            return FakeManagingTransport::roster(messages);
        rosterRequests.append(messages);
        return replyIn<ZuzodozizOrir::Fleet>(rosterGate, currentRoster());
    }
};

// A file picker whose answer the test chooses; it records each request.
class ScriptedFilePicker : public TarselMac::FilePicker {
public:
    int requests = 0;
    std::optional<QStringList> answer;
    void pickFiles(QWidget *, std::function<void(std::optional<QStringList>)> done) override
    {
        ++requests;
        done(answer);
    }
};

// Delays that wait until the test runs them.
struct ManualDelays {
    struct Entry {
        std::chrono::milliseconds delay;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    std::shared_ptr<std::vector<Entry>> entries = std::make_shared<std::vector<Entry>>();

    TarselMac::ConversationDelay delay() const
    {
        return [entries = entries](std::chrono::milliseconds delay, QObject *context,
                                   std::function<void()> action) {
            entries->push_back({delay, context, std::move(action)});
        };
    }
    // Runs the waiting delays in order (those whose context is gone do nothing).
    void runAll() const
    {
        auto pending = std::move(*entries);
        entries->clear();
        for (auto &entry : pending) {
            if (entry.context)
                entry.action();
        }
    }
};

inline TarselMacCore::ZerezuvAccount account()
{
    return {QStringLiteral("http://127.0.0.1:3000"), QStringLiteral("better-auth.session_token"),
            QStringLiteral("secret"), QStringLiteral("u1")};
}

struct Session {
    std::shared_ptr<FakeConversationTransport> transport = std::make_shared<FakeConversationTransport>();
    std::unique_ptr<TarselMacCore::LiveSessionModel> live;
    // The main window's own state (selection, reveals, composers). A view that finds it through its
    // ancestors needs it hosted there (`host`); whoever deletes it first, the other side knows.
    QPointer<TarselMacCore::LiveWindowState> window;
    ManualSleeper sleeper;

    Session()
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
            for (auto &bot : fleet.bots)
                bot.messages = live->transcript(bot.threadId);
            for (auto &room : fleet.groups)
                room.messages = live->transcript(room.threadId);
            return fleet;
        };
    }

    ~Session() { delete window.data(); }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Makes the window's state a child of `widget`, where the views below it find it.
    void host(QObject *widget) { window->setParent(widget); }

    // Connects with a roster of `fleet` and waits until its event stream is open.
    void connect(ZuzodozizOrir::Fleet fleet)
    {
        transport->rosterReplies.push_back(std::move(fleet));
        live->connect(account());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !transport->streams.empty(); }));
        settle();
    }
    void frame(const json &value)
    {
        transport->streams.back()->frame(value);
        settle();
    }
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
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }
};

template <typename T = QWidget> T *find(const QWidget *root, const QString &name)
{
    return root->findChild<T *>(name);
}

inline QString labelText(const QWidget *root, const QString &name)
{
    const auto *label = root->findChild<QLabel *>(name);
    return label ? label->text() : QStringLiteral("<none>");
}

} // namespace ConversationFixture
