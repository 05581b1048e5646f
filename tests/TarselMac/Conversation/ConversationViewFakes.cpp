/*
 * Lets conversation widgets run without a live session. The links() methods hand out pointers to
 * stores along with callbacks that, for answers, stops and dismissals, only append to lists a test
 * can read, so no store changes until the test changes it. Pane joins these parts and turns its
 * stores' signals into notes on its changes object. The callbacks point back at the object that
 * made them, which must outlive whatever uses its links. Timing is in the test's hands too:
 * delayed actions wait for runAll(), and an agent request can be held until release().
 */
#include "ConversationViewFakes.h"

#include "TarselMac/Conversation/LiveConversationView.h"

#include "ZuzodozizOrir/Async/WakeUp.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QPushButton>

namespace ConversationViewFakes {

TarselMac::ConversationDelay ManualDelays::delay() const
{
    // The capture copies the pointer, not the list, so whatever is scheduled through the returned
    // function lands in the list that runAll() empties. The delay is recorded but not waited for.
    return
        [entries = entries](std::chrono::milliseconds delay, QObject *context, std::function<void()> action) {
            entries->push_back({delay, context, std::move(action)});
        };
}

void ManualDelays::runAll() const
{
    // The list is taken out before anything runs, so an action that schedules another one adds to
    // the emptied list without disturbing this loop; the new entry waits for the next runAll().
    auto pending = std::move(*entries);
    // A moved-from container has no promised content, so it is emptied explicitly.
    entries->clear();
    for (auto &entry : pending) {
        // An entry whose context is null by now is dropped without running.
        if (entry.context)
            entry.action();
    }
}

void settle()
{
    // Handling one event may post further ones, hence several passes. The number is fixed, so a
    // timer that is not yet due stays pending.
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

QString labelText(const QWidget *root, const QString &name)
{
    const auto *label = root->findChild<QLabel *>(name);
    // A missing label gives a visible marker, so a comparison in a test fails with a readable
    // value instead of dereferencing null.
    return label ? label->text() : QStringLiteral("<none>");
}

Thread::Thread(const QString &threadId, const QList<ZuzodozizOrir::Message> &messages)
    : store(threadId)
{
    store.reset(messages);
}

void Thread::message(const ZuzodozizOrir::Message &message)
{
    store.appendIfAbsent(message);
}

void Thread::patch(const ZuzodozizOrir::Message &message)
{
    store.replaceOrAppend(message);
}

TarselMac::ApprovalLinks Answers::links()
{
    // Both kinds of answer go into one list in the order given: a chosen option leaves the
    // revision empty, and a revision leaves the option empty.
    return {&store,
            [this](const QString &botId, const ZuzodozizOrir::Message &card, const QString &option,
                   const std::optional<QString> &windowThread) {
                sent.append({botId, card.id, option, std::nullopt, windowThread});
            },
            [this](const QString &botId, const ZuzodozizOrir::Message &card,
                   const TarselMacCore::ApprovalRevision &revision,
                   const std::optional<QString> &windowThread) {
                sent.append({botId, card.id, std::nullopt, revision, windowThread});
            },
            {}};
}

void Answers::setState(const ZuzodozizOrir::Bot &bot, const ZuzodozizOrir::Message &card,
                       TarselMacCore::ApprovalResponseState state)
{
    TarselMacCore::ApprovalAttempt attempt;
    attempt.botId = bot.id;
    attempt.threadId = bot.threadId;
    // A message without a card, or a card without a request id, is recorded under an empty id.
    attempt.requestId = card.card && card.card->requestId ? *card.card->requestId : QString();
    attempt.title = card.card ? card.card->title : QString();
    // The attempt has to be recorded first, because setState takes what record() returns.
    store.setState(store.record(attempt), std::move(state));
}

TarselMac::StopLinks Stops::links()
{
    return {&store, [this](const QString &botId) { stopped.append(botId); },
            [this](const QString &botId) { cleanups.append(botId); },
            [this](const QString &botId) { dismissed.append(botId); }};
}

Teammates::Teammates(const QList<ZuzodozizOrir::Bot> &bots)
{
    fleet.assign(ZuzodozizOrir::Fleet{bots, {}});
}

TarselMac::ComposerLinks Teammates::links()
{
    return {&fleet, stops.links()};
}

void Agents::release()
{
    // Cancelling is what wakes the requests already waiting on this token. Dropping it afterwards
    // means later requests are not held; with nothing held, the call does nothing.
    if (held)
        held->cancel();
    held.reset();
}

TarselMacCore::FirstAgentLinks Agents::links()
{
    return {[this](QString name) -> QCoro::Task<TarselMacCore::AgentCreation> {
        asked.append(name);
        // The reply is picked when the request is made, not when it resumes, so queued replies
        // match requests in the order asked. With an empty queue the request succeeds with a
        // default AgentCreation.
        std::variant<TarselMacCore::AgentCreation, std::exception_ptr> reply = TarselMacCore::AgentCreation{};
        if (!replies.empty()) {
            reply = std::move(replies.front());
            replies.pop_front();
        }
        std::optional<ZuzodozizOrir::CancellationToken> wait;
        if (held)
            wait = held->token();
        // The coroutine takes its state as parameters because those are kept in its frame, whereas
        // captures would die with this temporary lambda at the first suspension.
        return [](Agents *self, std::optional<ZuzodozizOrir::CancellationToken> wait,
                  std::variant<TarselMacCore::AgentCreation, std::exception_ptr> reply)
                   -> QCoro::Task<TarselMacCore::AgentCreation> {
            // Answered from the event loop, never during the request, as a server's answer comes.
            if (wait) {
                ZuzodozizOrir::WakeUp wake;
                wake.onCancel(*wait);
                co_await std::move(wake);
            } else {
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            }
            // A queued error leaves here, so onCreated runs only for a request that succeeds.
            if (auto *error = std::get_if<std::exception_ptr>(&reply))
                std::rethrow_exception(*error);
            if (self->onCreated)
                self->onCreated();
            co_return std::get<TarselMacCore::AgentCreation>(reply);
        }(this, std::move(wait), std::move(reply));
    }};
}

Pane::Pane(const ZuzodozizOrir::Fleet &bots)
{
    using Flag = TarselMacCore::SessionChanges::Flag;
    // The notices the session gives for each change of its stores.
    auto noteRow = [this](qsizetype row, TarselMacCore::SessionChanges::Flags flags) {
        // Rows count the bots first and then the groups: with two bots and one group, row 2 is
        // group 0. A row past both notes nothing.
        const ZuzodozizOrir::Fleet &current = fleet.fleet();
        if (row < current.bots.size())
            changes.noteTeammate(current.bots.at(row).id, flags);
        else if (row - current.bots.size() < current.groups.size())
            changes.noteRoom(current.groups.at(row - current.bots.size()).id, flags);
    };
    auto noteAll = [this, noteRow](TarselMacCore::SessionChanges::Flags flags) {
        for (qsizetype row = 0; row < fleet.rowCount(); ++row)
            noteRow(row, flags);
    };
    QObject::connect(&fleet, &TarselMacCore::FleetStore::inserted, &changes,
                     [noteRow](qsizetype row) { noteRow(row, Flag::Added | Flag::Record); });
    QObject::connect(&fleet, &TarselMacCore::FleetStore::changed, &changes,
                     [noteRow](qsizetype row) { noteRow(row, Flag::Record); });
    // The id is read from the fleet by row, so a removal must be noted while the record is still
    // there. A reset likewise notes the old rows before it and the new ones after.
    QObject::connect(&fleet, &TarselMacCore::FleetStore::aboutToRemove, &changes,
                     [noteRow](qsizetype row) { noteRow(row, Flag::Removed); });
    QObject::connect(&fleet, &TarselMacCore::FleetStore::aboutToReset, &changes,
                     [noteAll] { noteAll(Flag::Removed); });
    QObject::connect(&fleet, &TarselMacCore::FleetStore::wasReset, &changes,
                     [noteAll] { noteAll(Flag::Added | Flag::Record); });
    auto noteSends = [this](const QString &threadId) { changes.noteThread(threadId, Flag::PendingSends); };
    QObject::connect(&sends, &TarselMacCore::SendStore::teammateSendsChanged, &changes, noteSends);
    QObject::connect(&sends, &TarselMacCore::SendStore::roomSendsChanged, &changes, noteSends);
    QObject::connect(&answers.store, &TarselMacCore::ApprovalStore::answerChanged, &changes,
                     [this](const QString &threadId) { changes.noteThread(threadId, Flag::Approval); });
    QObject::connect(&stops.store, &TarselMacCore::StopStore::changed, &changes,
                     [this](const QString &botId) { changes.noteTeammate(botId, Flag::Stop); });
    // Assigned after the connections are made, so the initial fleet is announced through them as
    // well.
    fleet.assign(bots);
}

Thread &Pane::thread(const QString &threadId)
{
    std::unique_ptr<Thread> &thread = threads[threadId];
    // Created and connected once, on first use; later calls return the same thread, so its signals
    // are not noted twice. The constructor's own reset comes before the connections and gives no
    // Transcript note.
    if (!thread) {
        thread = std::make_unique<Thread>(threadId);
        auto noted = [this, threadId] {
            changes.noteThread(threadId, TarselMacCore::SessionChanges::Transcript);
        };
        QObject::connect(&thread->store, &TarselMacCore::TranscriptStore::inserted, &changes, noted);
        QObject::connect(&thread->store, &TarselMacCore::TranscriptStore::changed, &changes, noted);
        QObject::connect(&thread->store, &TarselMacCore::TranscriptStore::wasReset, &changes, noted);
    }
    return *thread;
}

TarselMac::ConversationLinks Pane::links()
{
    TarselMac::ConversationLinks links;
    links.fleet = &fleet;
    links.changes = &changes;
    links.sends = &sends;
    // Asking for an unknown thread creates an empty one, so the pointer is never null.
    links.transcript = [this](const QString &threadId) { return &thread(threadId).store; };
    links.composer = {&fleet, stops.links()};
    links.answers = answers.links();
    links.header.signedIn = [] { return true; };
    links.header.rooms.fleet = &fleet;
    links.firstAgent = agents.links();
    links.dismissSend = [this](const QString &id) { dismissedSends.append(id); };
    links.dismissRoomSend = [this](const QString &id) { dismissedRoomSends.append(id); };
    links.retryAnswer = [this](const QString &threadId, const QString &requestId) {
        retriedAnswers.append({threadId, requestId});
    };
    return links;
}

nlohmann::json approvalRequestJson(const char *id, const char *requestId, const char *subtitle)
{
    // In nlohmann's brace syntax a list becomes an object only if each element is a pair starting
    // with a string, so the card's fields form an object while the two options stay an array.
    return StoreFixtures::messageJson(id, "bot", "options", 1,
                                      {{"card",
                                        {{"title", "Run a command?"},
                                         {"subtitle", subtitle},
                                         {"options", {"Allow", "Deny"}},
                                         {"requestId", requestId},
                                         {"tool", "run_command"}}}});
}

QStringList visibleButtons(const QWidget *card)
{
    QStringList shown;
    for (const auto *button : card->findChildren<QPushButton *>()) {
        // Visibility is judged relative to the card, so the card itself need not be on screen. A
        // disabled button is listed with a suffix, as in "Deny (locked)".
        if (button->isVisibleTo(card))
            shown.append(button->text() + (button->isEnabled() ? QString() : QStringLiteral(" (locked)")));
    }
    return shown;
}

} // namespace ConversationViewFakes
