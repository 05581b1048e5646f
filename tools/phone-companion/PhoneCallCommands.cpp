/*
 * Runs the phone tool's interactive commands: a teammate's welcome question, a spoken-by-text
 * call, and a calendar connection made inside a call. Each command resolves the teammate from the
 * fleet, then hands the work to a coordinator and prints what that coordinator reports. For calls,
 * CallSession owns a call coordinator and a calendar coordinator over one shared transport; their
 * change callbacks print phases, notices and replies, while the session's own methods drive begin,
 * send, poll and end. The call has to be connected before the calendar can be bound to it, and the
 * calendar is reset before the call is ended. LineReader turns standard input into awaitable
 * lines, so the event loop keeps running while the user types.
 */
#include "PhoneCallCommands.h"

#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/Async/Sleep.h"
#include "ZuzodozizOrir/Async/WakeUp.h"
#include "ZuzodozizOrir/Calls/CallCalendarCoordinator.h"
#include "ZuzodozizOrir/Calls/ForegroundCallCoordinator.h"
#include "ZuzodozizOrir/CompanionClient/CompanionCalls.h"
#include "ZuzodozizOrir/CompanionClient/CompanionReads.h"
#include "ZuzodozizOrir/CompanionClient/CompanionSeedCards.h"
#include "ZuzodozizOrir/CompanionLink/APIError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"
#include "ZuzodozizOrir/SeedActions/SeedActionCoordinator.h"
#include "ZuzodozizOrir/SeedCard/SeedCardContract.h"
#include "ZuzodozizOrir/Store/CompanionState.h"

#include <QDate>
#include <QSet>
#include <QSocketNotifier>
#include <QTimeZone>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <chrono>
#include <stdexcept>

#include <unistd.h>

using namespace ZuzodozizOrir;
using namespace std::chrono_literals;

namespace PhoneCallCommands {

const char usage[] =
    "  welcome BOT [ANSWER] [--check] [--start]       answer, check or start a teammate's welcome question\n"
    "  welcome --new                                  create a teammate and show its welcome question\n"
    "  call BOT                                       talk to a teammate: each line is a message, Ctrl-D "
    "ends\n"
    "  calendar BOT [--date YYYY-MM-DD]               connect the calendar in a call and prepare a day "
    "plan\n";

namespace {

// Abandons a command with a message meant for the user. The commands here let it pass through
// their co_await to whoever awaits them.
struct CommandFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Matches ids over the whole roster before looking at names, so an exact id wins even if an
// earlier teammate bears that text as its name. Names match without regard to case, and of two
// equal names the first in the roster is taken.
QCoro::Task<Bot> findBot(CompanionClient client, QString name)
{
    // Callers pass args.value(0), which is an empty string when no argument was given, so a
    // missing name ends here before any request is made.
    if (name.isEmpty())
        throw CommandFailure("Name the teammate by its id or its name (see: phone-companion fleet).");
    auto reading = CompanionReads::fleetIn(client, 0);
    const Fleet fleet = co_await std::move(reading);
    for (const Bot &bot : fleet.bots) {
        if (bot.id == name)
            co_return bot;
    }
    for (const Bot &bot : fleet.bots) {
        if (bot.name.compare(name, Qt::CaseInsensitive) == 0)
            co_return bot;
    }
    throw CommandFailure("No teammate is called that. See: phone-companion fleet");
}

// The roster and the teammate's latest page of conversation, as the phone holds them.
QCoro::Task<CompanionState> loadState(CompanionClient client, QString threadId)
{
    CompanionState state;
    auto roster = CompanionReads::fleetIn(client, 0);
    // The roster goes in first and the page is then merged into the same state; the card lookup
    // needs both the teammate and its messages.
    state.hydrate(co_await std::move(roster));
    auto page = CompanionReads::messagesBeforeIn(client, threadId, std::nullopt, 100);
    state.merge(co_await std::move(page), threadId);
    co_return state;
}

// Walks the visible transcript from newest to oldest, so the latest matching card wins. A message
// counts if it carries a card and the state also recognises it as a seed card of this teammate and
// thread; with none, the result is empty.
std::optional<QString> welcomeCardId(const CompanionState &state, const Bot &bot)
{
    const QList<Message> visible = state.visibleTranscript(bot.threadId);
    for (auto it = visible.crbegin(); it != visible.crend(); ++it) {
        if (it->card && state.seedCard(bot.id, bot.threadId, it->id))
            return it->id;
    }
    return std::nullopt;
}

QString statusName(SeedAnswerStatus status)
{
    switch (status) {
    case SeedAnswerStatus::recorded:
        return QStringLiteral("saved, task not started");
    case SeedAnswerStatus::starting:
        return QStringLiteral("task starting");
    case SeedAnswerStatus::started:
        return QStringLiteral("task started");
    case SeedAnswerStatus::uncertain:
        return QStringLiteral("task status uncertain");
    case SeedAnswerStatus::notStarted:
        return QStringLiteral("task not started");
    }
    // Reached by a value outside the listed ones; the caller then prints an empty status.
    return {};
}

// The message must carry a card, since it is dereferenced unchecked. The status is added only to
// an answered card that has a seed answer, as in "Answer: Yes (task started)".
void showCard(const Message &card, const Out &out)
{
    out(QStringLiteral("Question: ") + card.card->title);
    for (const QString &option : card.card->options)
        out(QStringLiteral("  - ") + option);
    if (card.card->answered) {
        QString line = QStringLiteral("Answer: ") + *card.card->answered;
        if (card.card->seedAnswer)
            line += QStringLiteral(" (") + statusName(card.card->seedAnswer->status) + u')';
        out(line);
    }
}

// Standard input, a line at a time, without blocking the event loop.
class LineReader : public QObject {
public:
    LineReader()
        : m_notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        // The notifier is also the connection's context object, so the connection goes away with
        // it and the lambda's captured pointer is not used after the reader is destroyed.
        QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_notifier, [this] { readSome(); });
    }

    // The next line, or nothing at the end of input (Ctrl-D).
    QCoro::Task<std::optional<QString>> next()
    {
        // Input can arrive without completing a line, so each wake-up checks again and waits once
        // more if needed. The event loop gets no turn between this check and the wait, so input
        // cannot slip in unnoticed between them.
        while (m_lines.isEmpty() && !m_ended) {
            // Each wait needs a fresh token, because the previous one was cancelled by the input
            // that ended the last wait.
            m_arrived = CancellationToken();
            WakeUp wake;
            wake.onCancel(m_arrived);
            co_await std::move(wake);
        }
        // Lines still queued are handed out before the end is reported, even if the end of input
        // has already been seen.
        if (m_lines.isEmpty())
            co_return std::nullopt;
        co_return m_lines.takeFirst();
    }

private:
    void readSome()
    {
        char buffer[4096];
        // Called when the notifier finds the descriptor readable, so the read returns what is
        // there, up to 4096 bytes, and need not fill the buffer.
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            m_ended = true;
            // A descriptor at its end stays readable, so a notifier left on would fire again and
            // again. A read error takes the same path as the end of input.
            m_notifier.setEnabled(false);
            // A last line without a newline is still delivered.
            if (!m_partial.isEmpty())
                m_lines.append(QString::fromUtf8(m_partial));
            m_partial.clear();
        } else {
            m_partial.append(buffer, count);
            // Takes out each complete line and keeps the rest: with "he" held and "llo\nwor"
            // arriving, "hello" is queued and "wor" stays. Decoding waits for the whole line, so a
            // UTF-8 character split between two reads stays intact.
            for (qsizetype end = m_partial.indexOf('\n'); end >= 0; end = m_partial.indexOf('\n')) {
                m_lines.append(QString::fromUtf8(m_partial.left(end)));
                m_partial.remove(0, end + 1);
            }
        }
        // Wakes next() after any read, complete line or not; its loop decides whether there is
        // something to return.
        m_arrived.cancel();
    }

    QSocketNotifier m_notifier;
    QStringList m_lines;
    QByteArray m_partial;
    bool m_ended = false;
    CancellationToken m_arrived;
};

// The keyring account name holds the call's id, so a connection saved for one call is not picked
// up by another: call "c1" gives "call-calendar:c1".
QString calendarAccount(const QString &callId)
{
    return QStringLiteral("call-calendar:") + callId;
}

// One call with one teammate and, once asked, its calendar. Prints what the computer confirmed.
class CallSession : public QObject {
public:
    CallSession(CompanionClient client, PhoneToolStore::Keys keys, Bot bot, Out out)
        : m_keys(std::move(keys))
        , m_bot(std::move(bot))
        , m_out(std::move(out))
        , m_transport(std::make_shared<CompanionCallsTransport>(std::move(client)))
        , m_calls([this] { reportCall(); })
        , m_calendar([this] { reportCalendar(); })
    {
        // Gives the coordinator its session and transport before connect() can place the call.
        m_calls.bind(QUuid::createUuid(), m_transport);
    }

    // Places the call and answers it; true once connected.
    QCoro::Task<bool> connect()
    {
        m_out(QStringLiteral("Calling ") + m_bot.name + QStringLiteral("…"));
        {
            auto step = m_calls.begin(m_bot.id, m_bot.threadId);
            co_await std::move(step);
        }
        // Accepts only if the call is ringing after begin. In any other phase the final test alone
        // decides, and a false result leaves the caller to hang up.
        if (m_calls.phase() == ForegroundCallCoordinator::Phase::ringing) {
            auto step = m_calls.accept();
            co_await std::move(step);
        }
        co_return m_calls.phase() == ForegroundCallCoordinator::Phase::connected;
    }

    // Sends one message and reads the call back until the teammate's turn is over.
    QCoro::Task<> say(QString text)
    {
        const QString trimmed = text.trimmed();
        // QString counts UTF-16 units, so a character outside the basic plane, such as most emoji,
        // uses two of the limit.
        if (trimmed.size() > ForegroundCallCoordinator::longestMessage) {
            m_out(QStringLiteral("A message is at most 8,000 characters."));
            co_return;
        }
        const auto &call = m_calls.call();
        // One message at a time: a new one is refused until the previous turn is finished.
        if (call && call->turn && !call->turn->isFinished()) {
            m_out(m_bot.name + QStringLiteral(" is still on the last message. Type /status to check again."));
            co_return;
        }
        auto sending = m_calls.send(trimmed);
        // A QCoro task starts running as soon as it is called, so send has already reached its
        // first suspension here. The id is taken now because it may no longer be pending once the
        // send has completed.
        const std::optional<QString> requestId = m_calls.pendingRequestId();
        co_await std::move(sending);
        if (!requestId)
            co_return;
        // Up to 300 rounds with a one-second pause, about five minutes plus the time the polls
        // take. The test comes before the pause, so a turn already finished returns at once. The
        // reply itself is printed by reportCall.
        for (int waited = 0; waited < 300; ++waited) {
            const auto &held = m_calls.call();
            if (m_calls.phase() != ForegroundCallCoordinator::Phase::connected)
                co_return;
            // The id is compared so that an earlier finished turn is not taken for the answer to
            // this message.
            if (held && held->turn && held->turn->requestId == *requestId && held->turn->isFinished())
                co_return;
            co_await sleep(1s);
            {
                auto step = m_calls.poll();
                co_await std::move(step);
            }
        }
        m_out(m_bot.name + QStringLiteral(" has not answered yet. Type /status to check again."));
    }

    QCoro::Task<> connectCalendar()
    {
        const std::optional<CallCalendarScope> scope = m_calls.calendarScope();
        if (!scope) {
            m_out(QStringLiteral("The calendar needs a connected call."));
            co_return;
        }
        // Binds only when nothing is bound yet or the call has changed, so asking again during the
        // same call keeps the existing binding.
        if (!m_calendar.isBound() || m_calendarCallId != scope->callId) {
            auto step = bindCalendar(*scope);
            co_await std::move(step);
        }
        // A connection already held, for instance one restored from the keyring by bindCalendar,
        // needs no new code or approval.
        if (m_calendar.issued()) {
            m_out(QStringLiteral("Calendar connected."));
            co_return;
        }
        {
            auto step = m_calendar.start();
            co_await std::move(step);
        }
        // Without a code there is nothing for the user to approve; a notice explaining why comes
        // through reportCalendar.
        if (!m_calendar.code())
            co_return;
        m_out(QStringLiteral("Calendar code: ") + *m_calendar.code() +
              QStringLiteral(". Allow it in the conversation on this computer; waiting for your answer."));
        // Waits while the enrollment exists and is open, for at most 300 rounds of two seconds:
        // ten minutes plus the time the checks take. An enrollment that closes or disappears ends
        // the wait early.
        for (int waited = 0; waited < 300 && m_calendar.enrollment() && m_calendar.enrollment()->isOpen();
             ++waited) {
            co_await sleep(2s);
            {
                auto step = m_calendar.check();
                co_await std::move(step);
            }
        }
        if (m_calendar.enrollment() && m_calendar.enrollment()->isOpen())
            m_out(QStringLiteral("Still waiting for the approval. Type /calendar connect to start again."));
    }

    QCoro::Task<> plan(QString date)
    {
        if (date.isEmpty())
            date = QDate::currentDate().toString(Qt::ISODate);
        // Rejects both a wrong form and a day that does not exist, such as 2025-02-30. An empty
        // date has already become today by the computer's clock.
        if (!QDate::fromString(date, Qt::ISODate).isValid()) {
            m_out(QStringLiteral("A date is written YYYY-MM-DD."));
            co_return;
        }
        if (!m_calendar.isBound()) {
            m_out(CallCalendarCoordinator::connectFirst);
            co_return;
        }
        // The user chooses only the date: the zone is the computer's own IANA id and the two times
        // are fixed.
        const CallCalendarPlanRequest request{date,
                                              QString::fromUtf8(QTimeZone::systemTimeZoneId()),
                                              QStringLiteral("09:00"),
                                              QStringLiteral("17:00"),
                                              {}};
        m_out(QStringLiteral("Preparing a plan for ") + date + QStringLiteral("…"));
        auto preparing = m_calendar.prepare(request);
        const std::optional<CallCalendarPlanDraft> draft = co_await std::move(preparing);
        // Without a draft nothing is printed here; a notice from the coordinator is shown by
        // reportCalendar.
        if (draft)
            m_out(draft->draft);
    }

    QCoro::Task<> cancelCalendar()
    {
        auto step = m_calendar.cancel();
        co_await std::move(step);
    }
    // Reads the call back and always answers: a changed reply or notice is printed as it comes, and the
    // state line follows so that asking never meets silence.
    QCoro::Task<> readBack()
    {
        {
            auto step = m_calls.poll();
            co_await std::move(step);
        }
        m_out(statusLine());
    }

    // Also run after a failed connect, so a call that was only partly placed is ended too. The
    // calendar lets go first because it is bound to this call.
    QCoro::Task<> hangUp()
    {
        m_calendar.reset();
        {
            auto step = m_calls.end();
            co_await std::move(step);
        }
    }

    bool isConnected() const { return m_calls.phase() == ForegroundCallCoordinator::Phase::connected; }

    // Builds the line from what is already held, without a request: first the phase, then the last
    // turn, then the calendar. For a teammate named Scout it can read "On a call with Scout. Scout
    // is still on the last message."
    QString statusLine() const
    {
        using Phase = ForegroundCallCoordinator::Phase;
        QString line;
        switch (m_calls.phase()) {
        case Phase::connected:
            line = QStringLiteral("On a call with ") + m_bot.name + u'.';
            break;
        case Phase::idle:
        case Phase::starting:
        case Phase::ringing:
            line = QStringLiteral("Calling ") + m_bot.name + u'.';
            break;
        case Phase::ending:
        case Phase::ended:
            line = QStringLiteral("The call has ended.");
            break;
        case Phase::uncertain:
            line = QStringLiteral("The call's state could not be confirmed.");
            break;
        }
        const auto &call = m_calls.call();
        if (!call || !call->turn)
            line += QStringLiteral(" No message sent yet.");
        else if (!call->turn->isFinished())
            line += u' ' + m_bot.name + QStringLiteral(" is still on the last message.");
        else if (call->turn->reply)
            line += u' ' + m_bot.name + QStringLiteral(" answered the last message.");
        else
            line += u' ' + m_bot.name + QStringLiteral(" could not answer the last message.");
        if (m_calendar.issued())
            line += QStringLiteral(" Calendar connected.");
        return line;
    }

private:
    // Looks for a connection saved earlier for this call and binds with it if it can be read,
    // otherwise with none.
    QCoro::Task<> bindCalendar(CallCalendarScope scope)
    {
        std::optional<CallCalendarIssued> saved;
        auto reading = PhoneToolStore::read(m_keys, calendarAccount(scope.callId));
        if (const std::optional<QByteArray> bytes = co_await std::move(reading)) {
            // Saved bytes that do not parse count as no saved connection, so the user can simply
            // connect again. The keyring read stands outside this block, so its own exceptions
            // still reach the caller.
            try {
                saved = CallCalendarIssued::fromJson(nlohmann::json::parse(bytes->toStdString()));
            } catch (...) {
            }
        }
        m_calendarCallId = scope.callId;
        // The saving callback gets its own copies, since the coordinator keeps it beyond this
        // function, when the locals and the scope are gone.
        PhoneToolStore::Keys keys = m_keys;
        const QString account = calendarAccount(scope.callId);
        m_calendar.bind(
            scope, m_transport, saved, [keys, account](CallCalendarIssued issued) -> QCoro::Task<> {
                auto writing =
                    PhoneToolStore::write(keys, account, QByteArray::fromStdString(issued.toJson().dump()));
                // A refused write becomes an exception in the task the coordinator awaits, so it
                // does not pass for a saved connection.
                if (!co_await std::move(writing))
                    throw CommandFailure("The keyring did not keep the calendar connection.");
            });
    }

    // The coordinator's change callback, which may run many times over the same state. The
    // remembered phase, notice and request ids keep each piece of news from being printed again.
    void reportCall()
    {
        using Phase = ForegroundCallCoordinator::Phase;
        const Phase phase = m_calls.phase();
        if (phase != m_shownPhase) {
            m_shownPhase = phase;
            if (phase == Phase::ringing)
                m_out(QStringLiteral("Ringing."));
            else if (phase == Phase::connected && !m_said.contains(QStringLiteral("connected"))) {
                // Remembered apart from the phase, so a call that leaves the connected phase and
                // comes back does not repeat the greeting.
                m_said.insert(QStringLiteral("connected"));
                m_out(QStringLiteral("Connected with ") + m_bot.name +
                      QStringLiteral(". Type a message and press Enter; Ctrl-D ends the call. /help lists "
                                     "commands."));
            } else if (phase == Phase::ended)
                m_out(QStringLiteral("Call ended."));
        }
        if (m_calls.notice() && m_calls.notice() != m_shownNotice)
            m_out(*m_calls.notice());
        // Stored even when empty, so a notice that is cleared and later raised again with the same
        // text is printed again.
        m_shownNotice = m_calls.notice();

        const auto &call = m_calls.call();
        if (!call || !call->turn || !call->turn->isFinished())
            return;
        const QString key = call->turn->requestId;
        if (m_said.contains(key))
            return;
        // Marked by request id before printing, so later polls that return the same finished turn
        // stay silent. A turn with neither reply nor error is marked too, though nothing is shown
        // for it.
        m_said.insert(key);
        if (call->turn->reply)
            m_out(m_bot.name + QStringLiteral(": ") + *call->turn->reply);
        else if (call->turn->error)
            m_out(m_bot.name + QStringLiteral(" could not answer: ") + *call->turn->error);
    }

    void reportCalendar()
    {
        // The capability itself is never shown; only that it is in use.
        if (m_calendar.issued() && !m_calendarShownConnected) {
            // Not cleared again, so this callback announces the connection once per session.
            m_calendarShownConnected = true;
            m_out(QStringLiteral("Calendar connected."));
        }
        if (m_calendar.notice() && m_calendar.notice() != m_calendarShownNotice)
            m_out(*m_calendar.notice());
        m_calendarShownNotice = m_calendar.notice();
    }

    PhoneToolStore::Keys m_keys;
    Bot m_bot;
    Out m_out;
    std::shared_ptr<CompanionCallsTransport> m_transport;
    ForegroundCallCoordinator m_calls;
    CallCalendarCoordinator m_calendar;
    // The call the calendar was last bound to; connectCalendar compares it to decide whether to
    // bind again.
    QString m_calendarCallId;
    // Empty until the first report, so whatever phase comes first counts as a change.
    std::optional<ForegroundCallCoordinator::Phase> m_shownPhase;
    std::optional<QString> m_shownNotice;
    std::optional<QString> m_calendarShownNotice;
    bool m_calendarShownConnected = false;
    // Holds the request ids of turns already reported, along with the word "connected" for the
    // greeting.
    QSet<QString> m_said;
};

// Shown for any slash command the loop does not recognise, which is also how /help works.
const char callHelp[] = "  /status                 read the call back\n"
                        "  /calendar connect       connect your calendar to this call\n"
                        "  /calendar plan [DATE]   prepare a day plan (YYYY-MM-DD, today by default)\n"
                        "  /calendar cancel        stop connecting the calendar\n"
                        "  /end                    end the call (as Ctrl-D does)";

} // namespace

QCoro::Task<int> welcome(CompanionClient client, QStringList args, Out out)
{
    // Flags are taken out wherever they stand, and what remains is the name followed by the
    // answer. "welcome scout yes please --start" gives the teammate "scout", the answer "yes
    // please" and a start. With --new no name is taken, so all the remaining words form the
    // answer.
    const bool check = args.removeAll(QStringLiteral("--check")) > 0;
    const bool start = args.removeAll(QStringLiteral("--start")) > 0;
    const bool create = args.removeAll(QStringLiteral("--new")) > 0;
    Bot bot;
    if (create) {
        auto creating = CompanionSeedCards::createBotIn(client);
        bot = (co_await std::move(creating)).bot;
        out(QStringLiteral("New teammate: ") + bot.name + QStringLiteral("  id ") + bot.id);
    } else {
        auto finding = findBot(client, args.isEmpty() ? QString() : args.takeFirst());
        bot = co_await std::move(finding);
    }
    const std::optional<QString> answer = args.isEmpty() ? std::nullopt : std::optional(args.join(u' '));

    auto loading = loadState(client, bot.threadId);
    CompanionState state = co_await std::move(loading);
    // A new teammate asks its question a moment after it was made.
    for (int waited = 0; create && !welcomeCardId(state, bot) && waited < 20; ++waited) {
        // At most 20 pauses of half a second, ten seconds plus the loading time, and only for a
        // teammate just created. The state is loaded afresh each time.
        co_await sleep(500ms);
        auto again = loadState(client, bot.threadId);
        state = co_await std::move(again);
    }
    const std::optional<QString> cardId = welcomeCardId(state, bot);
    if (!cardId) {
        out(bot.name + QStringLiteral(" has no welcome question in its conversation."));
        co_return 1;
    }
    // The dereference holds because welcomeCardId returns an id only after seedCard has found it
    // in this same state.
    showCard(*state.seedCard(bot.id, bot.threadId, *cardId), out);
    if (!answer && !check && !start)
        co_return 0;

    // The coordinator reads and replaces the local state through references, so the state must
    // outlive it; being declared earlier, it is destroyed later. This is also how the final status
    // below sees the result of the actions.
    SeedActionCoordinator coordinator(
        [&state]() -> const CompanionState & { return state; },
        [&state](const CompanionState &next) { state = next; }, [](const SeedActionCoordinator::Actions &) {},
        [out] { out(QStringLiteral("This device is no longer paired. Run: phone-companion pair LINK")); },
        20s);
    const QUuid session = QUuid::createUuid();
    coordinator.bind(session, std::make_shared<CompanionSeedCardTransport>(client));
    coordinator.setForeground(true);
    coordinator.viewConversation(bot.id, bot.threadId);

    // Runs one action and tells whether it settled. The lambda is kept in a named variable because
    // its coroutine uses the captures after suspending, and they live in the lambda object. The
    // reference is looked up anew for each action, since the one before may have changed the
    // state.
    const auto run = [&](SeedAction action) -> QCoro::Task<bool> {
        const std::optional<SeedReference> reference = coordinator.reference(bot.id, bot.threadId, *cardId);
        if (!reference) {
            out(QStringLiteral("The welcome question is no longer in that conversation."));
            co_return false;
        }
        {
            auto step = coordinator.act(*reference, action);
            co_await std::move(step);
        }
        // The outcome is read from the coordinator's action table under the reference's key. Any
        // phase but settled counts as failure and prints its message, or a general one if it has
        // none.
        const SeedActionState result = coordinator.actions().value(reference->key());
        if (result.phase != SeedActionPhase::settled) {
            out(result.message.value_or(SeedActionText::couldNotConfirm()));
            co_return false;
        }
        co_return true;
    };
    // The order is answer, check, start, and a failed step ends the command with 1, so a start is
    // not sent after an answer that could not be confirmed.
    if (answer) {
        auto answering = run(SeedAction::answer(*answer));
        if (!co_await std::move(answering))
            co_return 1;
        out(QStringLiteral("Answer saved."));
    }
    if (check) {
        auto checking = run(SeedAction::check());
        if (!co_await std::move(checking))
            co_return 1;
    }
    if (start) {
        auto starting = run(SeedAction::start());
        if (!co_await std::move(starting))
            co_return 1;
    }
    // Looked up again because the actions may have replaced the state; if the card or its answer
    // is gone, no status is printed.
    if (const auto card = state.seedCard(bot.id, bot.threadId, *cardId); card && card->card->seedAnswer)
        out(QStringLiteral("Status: ") + statusName(card->card->seedAnswer->status));
    co_return 0;
}

QCoro::Task<int> call(CompanionClient client, PhoneToolStore::Keys keys, QStringList args, Out out)
{
    auto finding = findBot(client, args.value(0));
    const Bot bot = co_await std::move(finding);
    CallSession session(client, keys, bot, out);
    auto connecting = session.connect();
    if (!co_await std::move(connecting)) {
        {
            auto step = session.hangUp();
            co_await std::move(step);
        }
        co_return 1;
    }
    // Created after the call is connected, so standard input is left unread until then.
    LineReader input;
    while (session.isConnected()) {
        auto reading = input.next();
        const std::optional<QString> line = co_await std::move(reading);
        if (!line)
            break;
        const QString text = line->trimmed();
        if (text.isEmpty())
            continue;
        if (!text.startsWith(u'/')) {
            {
                auto step = session.say(text);
                co_await std::move(step);
            }
            continue;
        }
        // Extra spaces are skipped and a missing word reads as empty, so "/calendar plan" passes
        // an empty date and plans today.
        const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
        const QString command = words.value(0);
        const QString what = words.value(1);
        // Leaves the loop as the end of input does, so both reach the same hang-up below.
        if (command == QStringLiteral("/end"))
            break;
        if (command == QStringLiteral("/status")) {
            auto step = session.readBack();
            co_await std::move(step);
        } else if (command == QStringLiteral("/calendar") && what == QStringLiteral("connect")) {
            auto step = session.connectCalendar();
            co_await std::move(step);
        } else if (command == QStringLiteral("/calendar") && what == QStringLiteral("plan")) {
            auto step = session.plan(words.value(2));
            co_await std::move(step);
        } else if (command == QStringLiteral("/calendar") && what == QStringLiteral("cancel")) {
            auto step = session.cancelCalendar();
            co_await std::move(step);
        } else
            out(QString::fromLatin1(callHelp));
    }
    {
        auto step = session.hangUp();
        co_await std::move(step);
    }
    co_return 0;
}

QCoro::Task<int> calendar(CompanionClient client, PhoneToolStore::Keys keys, QStringList args, Out out)
{
    QString date;
    const qsizetype at = args.indexOf(QStringLiteral("--date"));
    if (at >= 0) {
        date = args.value(at + 1);
        // Removes the flag with its value so that the name is left first. If --date is the last of
        // two arguments, min(2, 2 - 1) removes just the flag, and the empty date then means today.
        args.remove(at, std::min<qsizetype>(2, args.size() - at));
    }
    auto finding = findBot(client, args.value(0));
    const Bot bot = co_await std::move(finding);
    CallSession session(client, keys, bot, out);
    auto connecting = session.connect();
    if (co_await std::move(connecting)) {
        {
            auto step = session.connectCalendar();
            co_await std::move(step);
        }
        {
            // Runs whatever came of connecting, since connectCalendar returns no result; plan
            // itself checks that a calendar is bound.
            auto step = session.plan(date);
            co_await std::move(step);
        }
    }
    {
        // Reached whether or not the call was connected, so an attempt that failed is ended as
        // well.
        auto step = session.hangUp();
        co_await std::move(step);
    }
    co_return 0;
}

} // namespace PhoneCallCommands
