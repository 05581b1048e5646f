#pragma once

// What the conversation views read of a session and ask of it, without one: the stores they follow, filled
// directly with records, and their requests recorded. For the views' own tests; what the session does with
// a request is tested over the session itself. Bodies in ConversationViewFakes.cpp.

#include "TarselMac/Conversation/ApprovalViews.h"
#include "TarselMac/Conversation/ConversationParts.h"
#include "TarselMac/Conversation/FilePicker.h"
#include "TarselMac/Conversation/LiveComposer.h"
#include "TarselMac/Conversation/StopReplyViews.h"
#include "TarselMacCore/Conversation/FirstAgentModel.h"
#include "TarselMacCore/LiveSession/FleetStore.h"
#include "TarselMacCore/LiveSession/SendStore.h"
#include "TarselMacCore/LiveSession/SessionChanges.h"
#include "TarselMacCore/LiveSession/TranscriptStore.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"

#include <QLabel>
#include <QPointer>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace TarselMac {
// The pane's links, built by `Pane`; a test of the pane includes the pane's own header.
struct ConversationLinks;
} // namespace TarselMac

namespace ConversationViewFakes {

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

    TarselMac::ConversationDelay delay() const;
    // Runs the waiting delays in order (those whose context is gone do nothing).
    void runAll() const;
};

// Lets queued work (layouts, single-shot timers of no delay) run.
void settle();

template <typename T = QWidget> T *find(const QWidget *root, const QString &name)
{
    return root->findChild<T *>(name);
}

// The text of the named label under `root`, or "<none>".
QString labelText(const QWidget *root, const QString &name);

// One thread's transcript, filled as the event stream fills it.
struct Thread {
    TarselMacCore::TranscriptStore store;

    explicit Thread(const QString &threadId, const QList<ZuzodozizOrir::Message> &messages = {});
    // A message as it arrives: added unless one with its id is held.
    void message(const ZuzodozizOrir::Message &message);
    // A new version of a message already shown, as a streamed reply grows.
    void patch(const ZuzodozizOrir::Message &message);
};

// An approval card's answers: the store of answer states, and the answers the card sent.
struct Answers {
    struct Sent {
        QString botId;
        QString cardId;
        std::optional<QString> option;
        std::optional<TarselMacCore::ApprovalRevision> revision;
        // The thread selected in the card's window.
        std::optional<QString> windowThread;
    };
    TarselMacCore::ApprovalStore store;
    QList<Sent> sent;

    TarselMac::ApprovalLinks links();
    // The answer state of the card's request, as the session records it once an answer goes out.
    void setState(const ZuzodozizOrir::Bot &bot, const ZuzodozizOrir::Message &card,
                  TarselMacCore::ApprovalResponseState state);
};

// The stop states of the teammates, and the stop requests the views made.
struct Stops {
    TarselMacCore::StopStore store;
    QStringList stopped;
    QStringList cleanups;
    QStringList dismissed;

    TarselMac::StopLinks links();
};

// The fleet a composer reads its teammate from, with the teammates' stops.
struct Teammates {
    TarselMacCore::FleetStore fleet;
    Stops stops;

    explicit Teammates(const QList<ZuzodozizOrir::Bot> &bots);
    TarselMac::ComposerLinks links();
};

// Agent creations the welcome asked for, each answered from `replies` (else a plain success); while
// `held`, the answers wait until `release`.
struct Agents {
    QStringList asked;
    std::deque<std::variant<TarselMacCore::AgentCreation, std::exception_ptr>> replies;
    std::optional<ZuzodozizOrir::CancellationSource> held;
    // Runs once a creation succeeded, as the session adds the teammate and shows its thread.
    std::function<void()> onCreated;

    void hold() { held.emplace(); }
    void release();
    TarselMacCore::FirstAgentLinks links();
};

// What the conversation pane reads of a signed-in session and asks of it, without one: the fleet, the
// threads, the sends, answers and stops, filled directly, each change announced by keyed notices as the
// session announces it, and every request recorded.
struct Pane {
    TarselMacCore::SessionChanges changes;
    TarselMacCore::FleetStore fleet;
    TarselMacCore::SendStore sends;
    Answers answers;
    Stops stops;
    Agents agents;
    std::map<QString, std::unique_ptr<Thread>> threads;
    QStringList dismissedSends;
    QStringList dismissedRoomSends;
    QList<std::pair<QString, QString>> retriedAnswers;
    QStringList sheetsOpened;

    explicit Pane(const ZuzodozizOrir::Fleet &fleet = {});
    // The thread's transcript, made on first use as the session makes it.
    Thread &thread(const QString &threadId);
    TarselMac::ConversationLinks links();
};

// Pilot's request to run a command, as the server sends it: a card with Allow and Deny.
nlohmann::json approvalRequestJson(const char *id, const char *requestId, const char *subtitle);
// The buttons a card shows, in order, each marked " (locked)" while it cannot be pressed.
QStringList visibleButtons(const QWidget *card);

} // namespace ConversationViewFakes
