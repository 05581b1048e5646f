/*
 * Answers session calls from scripted queues, so a test decides what each reply is and when it
 * arrives. The usual path is to log the arguments, take the front of a reply queue or a default,
 * and pass it to replyIn, which may wait at a gate before it returns or throws. Logging and taking
 * a reply happen at the call itself, so replies match the order of calls even while a gate holds
 * them back. Event streams stay open until the test or the caller ends them. The With... templates
 * add calls on top of a base transport, and ManualSleeper replaces timed waits with gates.
 */
#include "FakeSessionTransport.h"

#include "TarselMacCore/Session/SessionContractsOf.h"

#include "ZuzodozizOrir/Frames/StreamFrame.h"

#include <stdexcept>

namespace LiveSessionFakes {

namespace {

// Stands for one open connection: it delivers nothing itself and just waits for its end. The
// shared pointer is taken by value so the stream outlives the suspension.
QCoro::Task<> streamIn(std::shared_ptr<FakeSessionTransport::Stream> stream, CancellationToken token)
{
    ZuzodozizOrir::WakeUp wake;
    // Either source wakes the same wait: the test ending the stream, or the caller cancelling.
    wake.onCancel(stream->end.token);
    wake.onCancel(token);
    co_await std::move(wake);
    // Set before either throw, so a test can see that the stream ended however it ended.
    stream->finished = true;
    // Cancellation is checked first, so a caller that cancelled gets OperationCancelled even if
    // the stream was also set to fail. With neither, the stream closes normally.
    if (token.isCancelled())
        throw ZuzodozizOrir::OperationCancelled();
    if (stream->fail)
        throw std::runtime_error("connection reset");
}

// Opening the gate plays the part of the time running out. Both arguments are taken by value
// because the coroutine outlives the call that started it.
QCoro::Task<> sleepIn(Gate gate, CancellationToken token)
{
    ZuzodozizOrir::WakeUp wake;
    wake.onCancel(gate.token);
    wake.onCancel(token);
    co_await std::move(wake);
    // Either event ends the wait, so the token decides the result: cancelled throws, otherwise the
    // sleep counts as completed.
    token.throwIfCancelled();
}

} // namespace

// Delivers a reply that was already chosen. The gate is copied in at the call, so setting or
// clearing the member later affects only later calls. No caller token is involved: a gated reply
// waits until the test opens its gate.
template <typename T>
QCoro::Task<T> FakeSessionTransport::replyIn(std::optional<Gate> gate,
                                             std::variant<T, std::exception_ptr> reply)
{
    // Without a gate there is no suspension, and the reply is ready as soon as the call returns.
    if (gate) {
        ZuzodozizOrir::WakeUp wake;
        wake.onCancel(gate->token);
        co_await std::move(wake);
    }
    // A scripted error is thrown after the gate and inside the coroutine, so it reaches whoever
    // awaits the task, not the code that made the call.
    if (auto *error = std::get_if<std::exception_ptr>(&reply))
        std::rethrow_exception(*error);
    co_return std::get<T>(reply);
}

// ---- FakeSessionTransport ----

TarselMacCore::SessionContracts FakeSessionTransport::contracts()
{
    // shared_from_this() needs the fake to be owned by a shared_ptr already; on a plain object it
    // throws.
    return TarselMacCore::contractsOf(shared_from_this());
}

// With nothing queued, each read returns the current index, so a test can edit the index between
// reads. The counter goes up at the call, before the gate opens.
QCoro::Task<ZuzodozizOrir::AccountRosterReadResult> FakeSessionTransport::accountBots() const
{
    ++accountRosterReads;
    ZuzodozizOrir::AccountRosterReadResult reply = index;
    if (!accountRosterReplies.empty()) {
        reply = accountRosterReplies.front();
        accountRosterReplies.pop_front();
    }
    return replyIn<ZuzodozizOrir::AccountRosterReadResult>(accountRosterGate, std::move(reply));
}

// Records the bot and always confirms; this call has no gate and no scripted failure.
QCoro::Task<bool> FakeSessionTransport::putAccountBot(ZuzodozizOrir::AccountBot record) const
{
    puts.append(record);
    return replyIn<bool>(std::nullopt, true);
}

QCoro::Task<bool> FakeSessionTransport::deleteAccountBot(QString id, QString updatedAt) const
{
    deletes.append({id, updatedAt});
    return replyIn<bool>(std::nullopt, true);
}

// Always answers that there is no such bot, but logs the id so a test can check that it was asked
// for.
QCoro::Task<std::optional<ZuzodozizOrir::Bot>> FakeSessionTransport::botFileBot(QString id) const
{
    botFileReads.append(id);
    return replyIn<std::optional<ZuzodozizOrir::Bot>>(std::nullopt, std::optional<ZuzodozizOrir::Bot>());
}

// Each queued status is used once; after that the answer is an empty optional.
QCoro::Task<std::optional<ZuzodozizOrir::BotFilesStatus>> FakeSessionTransport::botFilesStatus() const
{
    ++statusReads;
    std::optional<ZuzodozizOrir::BotFilesStatus> reply;
    if (!statusReplies.empty()) {
        reply = statusReplies.front();
        statusReplies.pop_front();
    }
    return replyIn<std::optional<ZuzodozizOrir::BotFilesStatus>>(std::nullopt, std::move(reply));
}

QCoro::Task<std::optional<ZuzodozizOrir::BotFilesStatus>>
FakeSessionTransport::resolveBotFile(QString, ZuzodozizOrir::BotFileKeep) const
{
    return replyIn<std::optional<ZuzodozizOrir::BotFilesStatus>>(
        std::nullopt, std::optional<ZuzodozizOrir::BotFilesStatus>());
}

// Runs the JSON through StreamFrame::fromJson and hands the result to the handler directly, so the
// handler has run by the time this returns.
void FakeSessionTransport::Stream::frame(const nlohmann::json &json) const
{
    onEvent(ZuzodozizOrir::StreamFrame::fromJson(json));
}

// An unscripted call gets an empty Fleet. The requested message count is logged even if the reply
// is an error.
QCoro::Task<Fleet> FakeSessionTransport::roster(int messages)
{
    rosterRequests.append(messages);
    RosterReply reply = Fleet();
    if (!rosterReplies.empty()) {
        reply = rosterReplies.front();
        rosterReplies.pop_front();
    }
    return replyIn<Fleet>(rosterGate, std::move(reply));
}

// Each connection adds a new Stream, so a test can tell a reconnect from the first connection and
// check the lastEventId it resumed with.
QCoro::Task<> FakeSessionTransport::events(std::optional<QString> lastEventId, EventHandler onEvent,
                                           HelloHandler onHello, CancellationToken token)
{
    auto stream = std::make_shared<Stream>();
    stream->lastEventId = std::move(lastEventId);
    stream->onEvent = std::move(onEvent);
    stream->onHello = std::move(onHello);
    // Added before the wait starts, so the test can reach the handlers and the end gate as soon as
    // events() returns.
    streams.push_back(stream);
    return streamIn(stream, std::move(token));
}

QCoro::Task<TarselMacCore::SendReceipt> FakeSessionTransport::send(QString text, QString to,
                                                                   QString clientIntentId)
{
    sendCalls.append({text, to, clientIntentId});
    // The default receipt echoes the caller's intent id: "i1" gives the message id "m-i1" with the
    // status "accepted".
    SendReply reply = TarselMacCore::SendReceipt{clientIntentId, QStringLiteral("m-") + clientIntentId,
                                                 QString(), QStringLiteral("accepted")};
    if (!sendReplies.empty()) {
        reply = sendReplies.front();
        sendReplies.pop_front();
    }
    return replyIn<TarselMacCore::SendReceipt>(sendGate, std::move(reply));
}

// Shares its reply queue and gate with retryStopCleanup, so a test scripts an interrupt and the
// cleanup after it as one sequence.
QCoro::Task<TarselMacCore::StopReplyOutcome> FakeSessionTransport::interrupt(QString botId)
{
    interruptCalls.append(botId);
    return replyIn<TarselMacCore::StopReplyOutcome>(stopGate, nextStopReply());
}

QCoro::Task<TarselMacCore::StopReplyOutcome> FakeSessionTransport::retryStopCleanup(QString botId,
                                                                                    QString receipt)
{
    cleanupCalls.append({botId, receipt});
    return replyIn<TarselMacCore::StopReplyOutcome>(stopGate, nextStopReply());
}

QCoro::Task<TarselMacCore::ApprovalOutcome> FakeSessionTransport::respond(QString botId, QString requestId,
                                                                          QString behavior,
                                                                          std::optional<QString> message)
{
    respondCalls.append({botId, requestId, behavior, message});
    // Unless scripted otherwise, the approval succeeds as "allowed-once", whatever behavior was
    // asked for; that is found in the log.
    RespondReply reply = TarselMacCore::ApprovalOutcome{true, QStringLiteral("allowed-once")};
    if (!respondReplies.empty()) {
        reply = respondReplies.front();
        respondReplies.pop_front();
    }
    return replyIn<TarselMacCore::ApprovalOutcome>(std::nullopt, std::move(reply));
}

// The bot id is part of the text, so a late answer for another bot can be told apart.
QCoro::Task<QString> FakeSessionTransport::memory(QString botId)
{
    return replyIn<QString>(memoryGate, QStringLiteral("memory of ") + botId);
}

// The default reports a clean stop. A queued reply replaces it once and may be an error.
FakeSessionTransport::StopReply FakeSessionTransport::nextStopReply()
{
    StopReply reply = TarselMacCore::StopReplyOutcome::stopped();
    if (!stopReplies.empty()) {
        reply = stopReplies.front();
        stopReplies.pop_front();
    }
    return reply;
}

// ---- WithRoomMessaging ----

template <typename Base> TarselMacCore::SessionContracts WithRoomMessaging<Base>::contracts()
{
    // shared_from_this() yields the base type, so the pointer is cast back for contractsOf to
    // receive the type that has room messaging.
    return TarselMacCore::contractsOf(std::static_pointer_cast<WithRoomMessaging>(this->shared_from_this()));
}

// The cancellation token is ignored, so a gated send ends only when roomGate opens. The default
// acknowledgment repeats the target's thread id.
template <typename Base>
QCoro::Task<ZuzodozizOrir::ComposerAcknowledgment>
WithRoomMessaging<Base>::sendOrdinary(QString text, ZuzodozizOrir::ComposerTarget to, CancellationToken) const
{
    roomCalls.append({text, to});
    RoomReply reply = ZuzodozizOrir::ComposerAcknowledgment{to.threadId, QStringLiteral("rm-1"), false};
    if (!roomReplies.empty()) {
        reply = roomReplies.front();
        roomReplies.pop_front();
    }
    return Base::template replyIn<ZuzodozizOrir::ComposerAcknowledgment>(roomGate, std::move(reply));
}

// ---- FakeManagingTransport ----

TarselMacCore::SessionContracts FakeManagingTransport::contracts()
{
    return TarselMacCore::contractsOf(std::static_pointer_cast<FakeManagingTransport>(shared_from_this()));
}

// One failure queue serves all the managing calls, in call order. A null entry means that this
// call succeeds: with a null and then an error queued, the first call returns its value and the
// second throws.
template <typename T> QCoro::Task<T> FakeManagingTransport::answer(T value)
{
    std::variant<T, std::exception_ptr> reply = std::move(value);
    if (!failures.empty()) {
        if (failures.front())
            reply = failures.front();
        // Removed whether or not it was null, so each call uses up exactly one entry.
        failures.pop_front();
    }
    return replyIn<T>(std::nullopt, std::move(reply));
}

QCoro::Task<TarselMacCore::SavedAttachment> FakeManagingTransport::uploadAttachment(QByteArray data,
                                                                                    QString mime)
{
    calls.append(u"upload "_qs + mime + u" "_qs + QString::number(data.size()));
    // The path number is the length of the call log including this upload, so it also counts
    // earlier calls of other kinds: an upload after one createRoom gets /srv/uploads/2.
    return answer(TarselMacCore::SavedAttachment{u"/srv/uploads/"_qs + QString::number(calls.size()), u"x"_qs,
                                                 data.size()});
}

QCoro::Task<ZuzodozizOrir::Room> FakeManagingTransport::createRoom(QString name, QList<QString> memberIds)
{
    calls.append(u"createRoom "_qs + name + u" "_qs + memberIds.join(u','));
    return answer(nextRoom);
}

QCoro::Task<ZuzodozizOrir::Room> FakeManagingTransport::updateRoom(QString id,
                                                                   TarselMacCore::RoomChanges changes)
{
    // The changes are logged as the JSON of their body, so tests can check exactly which keys
    // would be sent.
    calls.append(u"updateRoom "_qs + id + u" "_qs + QString::fromStdString(changes.body().dump()));
    // Works on a copy, so nextRoom stays as the test set it. Of the changes, only a bulletin shows
    // in the reply.
    ZuzodozizOrir::Room room = nextRoom;
    if (changes.bulletin)
        room.bulletin = *changes.bulletin;
    return answer(room);
}

QCoro::Task<> FakeManagingTransport::deleteRoom(QString id)
{
    calls.append(u"deleteRoom "_qs + id);
    // answer() needs a value to carry, so a bool is sent through and then() drops it. A queued
    // failure still reaches the caller.
    return answer(true).then([](bool) {});
}

QCoro::Task<ZuzodozizOrir::Bot> FakeManagingTransport::createAgent()
{
    calls.append(u"createAgent"_qs);
    return answer(nextBot);
}

QCoro::Task<ZuzodozizOrir::Bot> FakeManagingTransport::renameAgent(QString id, QString name)
{
    calls.append(u"renameAgent "_qs + id + u" "_qs + name);
    // The reply is nextBot under the requested name; nextBot itself is not renamed.
    ZuzodozizOrir::Bot bot = nextBot;
    bot.name = name;
    return answer(bot);
}

QCoro::Task<QList<ZuzodozizOrir::Instance>> FakeManagingTransport::modelInstances()
{
    calls.append(u"modelInstances"_qs);
    return answer(instances);
}

QCoro::Task<ZuzodozizOrir::Bot> FakeManagingTransport::updateBot(QString id, nlohmann::json changes)
{
    calls.append(u"updateBot "_qs + id + u" "_qs + QString::fromStdString(changes.dump()));
    // Kept as JSON besides the text in the log, so a test can look up single keys.
    lastChanges = changes;
    return answer(nextBot);
}

QCoro::Task<> FakeManagingTransport::deleteBot(QString id)
{
    calls.append(u"deleteBot "_qs + id);
    return answer(true).then([](bool) {});
}

// ---- WithConversationMarks ----

template <typename Base> TarselMacCore::SessionContracts WithConversationMarks<Base>::contracts()
{
    return TarselMacCore::contractsOf(
        std::static_pointer_cast<WithConversationMarks>(this->shared_from_this()));
}

template <typename Base> QCoro::Task<> WithConversationMarks<Base>::markTeammateRead(QString botId)
{
    marksCalls.append(QStringLiteral("read bot ") + botId);
    // The gate holds the reply, while the failure queue is read at the call. The bool only gives
    // replyIn something to carry.
    return Base::template replyIn<bool>(marksGate, nextMark(true)).then([](bool) {});
}

template <typename Base> QCoro::Task<> WithConversationMarks<Base>::markRoomRead(QString roomId)
{
    marksCalls.append(QStringLiteral("read room ") + roomId);
    return Base::template replyIn<bool>(marksGate, nextMark(true)).then([](bool) {});
}

template <typename Base>
QCoro::Task<ZuzodozizOrir::SeedCardResult>
WithConversationMarks<Base>::answerWelcomeCard(QString botId, QString cardId, QString threadId,
                                               QString answer)
{
    marksCalls.append(QStringLiteral("answer ") + botId + u' ' + cardId + u' ' + threadId + u' ' + answer);
    // confirmed() runs at the call, so the stored card is changed before marksGate opens. Attempt
    // 0 marks an answer that was recorded but not started.
    return Base::template replyIn<ZuzodozizOrir::SeedCardResult>(
        marksGate, nextMark(confirmed(cardId, answer, 0, ZuzodozizOrir::SeedAnswerStatus::recorded)));
}

// Starting does not wait at marksGate. The attempt goes up by one: an expected attempt of 0 is
// confirmed as attempt 1.
template <typename Base>
QCoro::Task<ZuzodozizOrir::SeedCardResult>
WithConversationMarks<Base>::startWelcomeTask(QString botId, QString cardId, QString threadId,
                                              qint64 expectedAttempt)
{
    marksCalls.append(QStringLiteral("start ") + botId + u' ' + cardId + u' ' + threadId + u' ' +
                      QString::number(expectedAttempt));
    // The answer comes from the stored card, where answerWelcomeCard left it. An unknown card, or
    // one without an answer, gives an empty text.
    const QString answer =
        cards.value(cardId).card ? cards.value(cardId).card->answered.value_or(QString()) : QString();
    return Base::template replyIn<ZuzodozizOrir::SeedCardResult>(
        std::nullopt,
        nextMark(confirmed(cardId, answer, expectedAttempt + 1, ZuzodozizOrir::SeedAnswerStatus::starting)));
}

// Builds the server's view after an answer or a start: the updated card plus the user's message.
// The outcome follows the attempt alone, 0 being "recorded" and anything else "starting".
template <typename Base>
ZuzodozizOrir::SeedCardResult WithConversationMarks<Base>::confirmed(const QString &cardId,
                                                                     const QString &answer, qint64 attempt,
                                                                     ZuzodozizOrir::SeedAnswerStatus status)
{
    ZuzodozizOrir::SeedCardResult result;
    result.ok = true;
    result.outcome = attempt == 0 ? QStringLiteral("recorded") : QStringLiteral("starting");
    result.cardMessage = cards.value(cardId);
    // An unknown card id gives a message without a card. Then nothing is stored, so confirming
    // never adds a card that the test did not set up.
    if (result.cardMessage.card) {
        result.cardMessage.card->answered = answer;
        result.cardMessage.card->seedAnswer =
            ZuzodozizOrir::SeedAnswerReceipt{answerMessageId, attempt, status, {}};
        // Written back so that the next call builds on it: a start after an answer finds that
        // answer here.
        cards.insert(cardId, result.cardMessage);
    }
    ZuzodozizOrir::Message user;
    user.id = answerMessageId;
    user.role = ZuzodozizOrir::Message::Role::user;
    user.kind = ZuzodozizOrir::Message::Kind::text;
    // One past the card's time, so the user's message sorts after the card it replies to.
    user.at = result.cardMessage.at + 1;
    user.text = answer;
    user.parentId = cardId;
    result.userMessage = user;
    return result;
}

// Lets a queued failure take the place of the given value. A null entry is used up but leaves the
// value, so a test can let one call pass and fail the next.
template <typename Base>
template <typename T>
std::variant<T, std::exception_ptr> WithConversationMarks<Base>::nextMark(T value)
{
    if (!marksFailures.empty()) {
        std::exception_ptr failure = marksFailures.front();
        marksFailures.pop_front();
        if (failure)
            return failure;
    }
    return value;
}

// The member templates are defined in this source file, so each combination a test uses must be
// instantiated here; another one would fail to link.
template class WithRoomMessaging<FakeSessionTransport>;
template class WithRoomMessaging<FakeManagingTransport>;
template class WithConversationMarks<FakeSessionTransport>;
template class WithConversationMarks<WithRoomMessaging<FakeManagingTransport>>;

// ---- ManualSleeper ----

TarselMacCore::LiveSessionModel::Sleeper ManualSleeper::sleeper() const
{
    // The lambda holds its own copy of the waits pointer, so the waits it records show up in this
    // object and stay reachable for as long as the sleeper is in use.
    return [waits = waits](std::chrono::milliseconds delay, CancellationToken token) {
        // Recorded before the sleep starts, so the test can read the delay and open this wait's
        // gate at once.
        waits->push_back({delay, Gate{}});
        return sleepIn(waits->back().gate, std::move(token));
    };
}

QList<qint64> ManualSleeper::delaysInSeconds() const
{
    QList<qint64> seconds;
    for (const Wait &wait : *waits)
        seconds.append(std::chrono::duration_cast<std::chrono::seconds>(wait.delay).count());
    // The cast drops fractions of a second: 1500 ms is listed as 1.
    return seconds;
}

} // namespace LiveSessionFakes
