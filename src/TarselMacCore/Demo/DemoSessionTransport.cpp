/*
 * Answers the live session's calls from the demo model and turns the model's change signals into
 * stream frames. roster hands out a snapshot and records it as told; each later signal is compared
 * with that record, and the differences go through deliver to the one open listener. Calls finish
 * before they return, except the event stream, which stays suspended until its token is cancelled.
 * The model is held by a guarded pointer, so calls that come after it is gone get an error or an
 * empty answer.
 */
#include "TarselMacCore/Demo/DemoSessionTransport.h"

#include "TarselMacCore/Demo/PrototypeModel.h"
#include "TarselMacCore/Logging.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Async/WakeUp.h"
#include "ZuzodozizOrir/Frames/StreamFrame.h"
#include "ZuzodozizOrir/Json/DecodingError.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore {

using ZuzodozizOrir::Bot;
using ZuzodozizOrir::CancellationToken;
using ZuzodozizOrir::Fleet;
using ZuzodozizOrir::Message;

namespace {

// The demo answers at once: every call is a task that is already done when it is returned.
template <typename T> QCoro::Task<T> readyIn(T value)
{
    co_return value;
}

template <typename T> QCoro::Task<T> failedIn(std::exception_ptr error)
{
    // The co_return after this line is never reached, but it makes the function a coroutine.
    // Without it the exception would be thrown straight at the caller instead of being kept in the
    // task until it is awaited.
    std::rethrow_exception(error);
    co_return T{};
}

QCoro::Task<> streamFailedIn(std::exception_ptr error)
{
    std::rethrow_exception(error);
    co_return;
}

// The newest `count` messages of a thread, as a roster page carries them.
QList<Message> latest(const QList<Message> &messages, int count)
{
    // With 120 messages and a count of 50 this returns mid(70), the last 50 in their order. A
    // count of 0 gives an empty list, and a negative count gives the whole thread.
    return count >= 0 && messages.size() > count ? messages.mid(messages.size() - count) : messages;
}

// The option of a card that an answer's behaviour names ("allow", "deny"), matched as the card words it.
QString optionNamed(const Message &card, const QString &behavior, const QString &fallback)
{
    // The whole option text has to match, apart from case: "deny" finds "Deny" and returns the
    // card's spelling, while an option such as "Allow once" does not match "allow" and leaves the
    // fallback. The message must carry a card, since it is dereferenced unchecked.
    for (const QString &option : card.card->options)
        if (option.compare(behavior, Qt::CaseInsensitive) == 0)
            return option;
    return fallback;
}

} // namespace

DemoSessionTransport::DemoSessionTransport(PrototypeModel *model)
    : m_model(model)
{
    if (!model)
        return;
    // The lambdas capture this, and this class is no QObject, so the member m_context stands as
    // the receiver: when it is destroyed with the transport, Qt drops the connections and no
    // signal can reach a dead object.
    QObject::connect(model, &PrototypeModel::transcriptChanged, &m_context,
                     [this](const QString &threadId) { transcriptChanged(threadId); });
    QObject::connect(model, &PrototypeModel::fleetChanged, &m_context, [this] { fleetChanged(); });
    // A teammate that writes its sample reply is busy, as a server shows a teammate at work.
    QObject::connect(model, &PrototypeModel::streamingChanged, &m_context, [this] { fleetChanged(); });
}

Fleet DemoSessionTransport::servedFleet() const
{
    // Works on a copy, so the busy mark is seen by the session and never written into the model.
    // It only sets the mark; a teammate already busy in the model's fleet stays busy. The caller
    // must have checked that the model is there.
    Fleet fleet = m_model->fleet();
    if (m_model->streaming()) {
        for (Bot &bot : fleet.bots)
            if (bot.threadId == m_model->streamingThreadID())
                bot.busy = true;
    }
    return fleet;
}

DemoSessionTransport::~DemoSessionTransport() = default;

QCoro::Task<Fleet> DemoSessionTransport::roster(int messages)
{
    if (!m_model)
        return failedIn<Fleet>(std::make_exception_ptr(TarselTransportError::server(503)));
    Fleet fleet = servedFleet();
    const auto &transcripts = m_model->transcripts();
    for (Bot &bot : fleet.bots)
        bot.messages = latest(transcripts.value(bot.threadId), messages);
    for (ZuzodozizOrir::Room &room : fleet.groups)
        room.messages = latest(transcripts.value(room.threadId), messages);
    // Sets the baseline for later differences to the state just served. The full transcripts are
    // remembered even when `messages` cut the lists, so older messages left out of the roster are
    // not sent later as new ones.
    rememberEverything();
    return readyIn<Fleet>(std::move(fleet));
}

void DemoSessionTransport::rememberEverything()
{
    m_toldTranscripts = m_model->transcripts();
    m_toldFleet = servedFleet();
}

QCoro::Task<> DemoSessionTransport::events(std::optional<QString>, EventHandler onEvent, HelloHandler onHello,
                                           CancellationToken token)
{
    // One stream at a time; a reconnect replaces the one before. The demo keeps no history to resume
    // from, so every stream opens fresh and the session reloads the roster, which catches it up.
    if (m_listener)
        m_listener->onEvent = nullptr;
    // The old stream's coroutine holds its own reference to its listener, so clearing the handler
    // first is what silences it; dropping this pointer alone would not.
    m_listener.reset();
    if (!m_model)
        return streamFailedIn(std::make_exception_ptr(TarselTransportError::server(503)));
    // The listener is in place before the hello, so a change made while onHello runs already finds
    // an open stream. Its count starts at 0 again with each stream.
    m_listener = std::make_shared<Listener>(Listener{std::move(onEvent), 0});
    onHello(QStringLiteral("demo:0"), false);
    return holdStreamIn(m_listener, std::move(token));
}

QCoro::Task<> DemoSessionTransport::holdStreamIn(std::shared_ptr<Listener> listener, CancellationToken token)
{
    ZuzodozizOrir::WakeUp wake;
    wake.onCancel(token);
    co_await std::move(wake);
    // Clears the handler of this stream's own listener, not of m_listener, which may by now belong
    // to a newer stream. The cancellation is then rethrown, so a cancelled stream ends with an
    // exception rather than as a normal finish.
    listener->onEvent = nullptr;
    token.throwIfCancelled();
}

QCoro::Task<SendReceipt> DemoSessionTransport::send(QString text, QString to, QString clientIntentId)
{
    const Bot *bot = botWithId(to);
    if (!m_model || !bot)
        return failedIn<SendReceipt>(
            std::make_exception_ptr(TarselTransportError::server(404, QStringLiteral("Bot not found"))));
    // Copied before the model is changed, because `bot` is only a pointer and is not used again
    // after sendText.
    const QString threadId = bot->threadId;
    const std::optional<LocalSend> sent = m_model->sendText(threadId, text);
    if (!sent)
        return failedIn<SendReceipt>(std::make_exception_ptr(TarselTransportError::server(400)));
    // The teammate answers with the sample reply, unless one is being written already.
    m_model->beginStreamingDemo(threadId);
    return readyIn<SendReceipt>(
        SendReceipt{std::move(clientIntentId), sent->messageId, threadId, QStringLiteral("accepted")});
}

QCoro::Task<ApprovalOutcome> DemoSessionTransport::respond(QString botId, QString requestId, QString behavior,
                                                           std::optional<QString> message)
{
    const Bot *bot = botWithId(botId);
    const std::optional<Message> card =
        m_model && bot ? m_model->pendingCard(bot->threadId, requestId) : std::nullopt;
    // A missing model, teammate or pending card is an ordinary outcome here, not a failed task, so
    // a late or repeated answer does not surface as a transport error.
    if (!card)
        return readyIn<ApprovalOutcome>(ApprovalOutcome{true, QStringLiteral("unavailable")});
    QString option;
    QString outcome;
    if (behavior == u"allow") {
        option = optionNamed(*card, behavior, QStringLiteral("Allow"));
        outcome = QStringLiteral("allowed-once");
    } else if (behavior == u"deny") {
        // A request for an edited action declines the original; the demo runs nothing either way.
        option = optionNamed(*card, behavior, QStringLiteral("Deny"));
        outcome = QStringLiteral("rejected");
    } else if (behavior == u"answer" && message) {
        option = *message;
        outcome = QStringLiteral("answered");
    } else {
        // An unknown behaviour, or "answer" without a message, leaves before answerCard, so the
        // card stays as it was.
        return failedIn<ApprovalOutcome>(std::make_exception_ptr(TarselTransportError::server(400)));
    }
    m_model->answerCard(bot->threadId, requestId, option);
    return readyIn<ApprovalOutcome>(ApprovalOutcome{true, outcome});
}

QCoro::Task<QString> DemoSessionTransport::memory(QString)
{
    // The bot id is ignored: all teammates share the model's memories, joined one per line.
    // Without a model the text is empty.
    QStringList lines;
    if (m_model)
        for (const SampleMemory &memory : m_model->memories())
            lines.append(memory.text);
    return readyIn<QString>(lines.join(u'\n'));
}

QCoro::Task<StopReplyOutcome> DemoSessionTransport::interrupt(QString botId)
{
    const Bot *bot = botWithId(botId);
    // Stops the sample reply only if it is being written in this teammate's thread. The outcome is
    // "stopped" in every case, so a stop that arrives after the reply has ended succeeds as well.
    if (m_model && bot && m_model->streaming() && m_model->streamingThreadID() == bot->threadId)
        m_model->stopStreamingDemo();
    return readyIn<StopReplyOutcome>(StopReplyOutcome::stopped());
}

QCoro::Task<StopReplyOutcome> DemoSessionTransport::retryStopCleanup(QString, QString)
{
    return readyIn<StopReplyOutcome>(StopReplyOutcome::stopped());
}

const Bot *DemoSessionTransport::botWithId(const QString &id) const
{
    if (!m_model)
        return nullptr;
    for (const Bot &bot : m_model->fleet().bots)
        if (bot.id == id)
            return &bot;
    return nullptr;
}

// ---- The stream ---------------------------------------------------------------------------------------

void DemoSessionTransport::transcriptChanged(const QString &threadId)
{
    const QList<Message> now = m_model->transcripts().value(threadId);
    const QList<Message> told = m_toldTranscripts.value(threadId);
    // Recorded before anything is delivered, so a handler that causes another change is compared
    // with this state and does not send the same difference twice. It is recorded without an open
    // stream too; the next roster brings such changes.
    m_toldTranscripts.insert(threadId, now);
    // Messages are paired by id, not by position. If [a, b] was told and the thread is now [a, b
    // changed, c], b goes out as "message.patch", c as "message", and a is skipped.
    for (const Message &message : now) {
        const auto before = std::find_if(told.cbegin(), told.cend(),
                                         [&](const Message &old) { return old.id == message.id; });
        if (before == told.cend())
            deliver("message", "message", threadId, message.toJson());
        else if (!(*before == message))
            deliver("message.patch", "message", threadId, message.toJson());
    }
}

void DemoSessionTransport::fleetChanged()
{
    const Fleet now = servedFleet();
    // Takes the old record out and stores the new one in a single step, before any frame is sent.
    // Both sides come from servedFleet, so when only a teammate's busy mark flips, just that
    // teammate gets a "bot" frame.
    const Fleet told = std::exchange(m_toldFleet, now);
    for (const Bot &bot : now.bots) {
        const auto before = std::find_if(told.bots.cbegin(), told.bots.cend(),
                                         [&](const Bot &old) { return old.id == bot.id; });
        if (before == told.bots.cend() || !(*before == bot))
            deliver("bot", "bot", QString(), bot.toJson());
    }
    for (const ZuzodozizOrir::Room &room : now.groups) {
        const auto before = std::find_if(told.groups.cbegin(), told.groups.cend(),
                                         [&](const ZuzodozizOrir::Room &old) { return old.id == room.id; });
        if (before == told.groups.cend() || !(*before == room))
            deliver("group", "group", QString(), room.toJson());
    }
}

void DemoSessionTransport::deliver(const char *kind, const char *member, const QString &threadId,
                                   const nlohmann::json &payload)
{
    // Own copies of the listener, and below of its handler, keep both alive during the call, since
    // the handler may close or replace the stream while it runs.
    const std::shared_ptr<Listener> listener = m_listener;
    if (!listener || !listener->onEvent)
        return;
    // `member` names the key that holds the payload, so a first teammate frame reads
    // {"kind":"bot","bot":{...},"seq":1}. The number is used up even if the frame then fails to
    // decode.
    nlohmann::json wire = {{"kind", kind}, {member, payload}, {"seq", ++listener->seq}};
    if (!threadId.isEmpty())
        wire["threadId"] = threadId.toStdString();
    std::optional<ZuzodozizOrir::StreamFrame> frame;
    try {
        frame = ZuzodozizOrir::StreamFrame::fromJson(wire);
    } catch (const ZuzodozizOrir::DecodingError &error) {
        // The demo's own data no longer meets the wire contract: a defect to see, not to stop for.
        qCWarning(lcLiveSession) << "[Demo] A sample frame does not decode:" << error.what();
        return;
    }
    const EventHandler onEvent = listener->onEvent;
    onEvent(*frame);
}

} // namespace TarselMacCore
