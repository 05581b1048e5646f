#pragma once

// A scripted NativeSessionTransport for live-session tests: roster replies come from a queue (optionally
// held until the test releases them), each event stream stays open until the test ends or breaks it, and
// the reconnect wait is a sleeper whose waits the test fires by hand.

#include "TarselMacCore/Composer/AttachmentUploadTransport.h"
#include "TarselMacCore/Conversation/ReadMarkTransport.h"
#include "TarselMacCore/Conversation/WelcomeCardTransport.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/LiveSession/NativeSessionTransport.h"
#include "TarselMacCore/Rooms/RoomManagementTransport.h"
#include "TarselMacCore/Roster/AccountRosterTransport.h"
#include "TarselMacCore/Session/SessionContractsOf.h"
#include "TarselMacCore/TeammateSettings/BotSettingsTransport.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Accounts/BotFileTransport.h"
#include "ZuzodozizOrir/Async/OperationErrors.h"
#include "ZuzodozizOrir/Async/WakeUp.h"
#include "ZuzodozizOrir/Composer/ComposerTransport.h"

#include <QHash>
#include <QList>

#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <stdexcept>
#include <variant>

namespace LiveSessionFakes {

using ZuzodozizOrir::CancellationToken;
using ZuzodozizOrir::Fleet;

// A one-shot gate: a task waits on it until the test opens it.
struct Gate {
    CancellationToken token;
    void open() const { token.cancel(); }
};

class FakeSessionTransport : public TarselMacCore::NativeSessionTransport,
                             public TarselMacCore::AccountRosterWriteTransport,
                             public ZuzodozizOrir::BotFileTransport,
                             public std::enable_shared_from_this<FakeSessionTransport> {
public:
    // The contracts this fake offers, as a session is handed them; each richer fake adds its own.
    virtual TarselMacCore::SessionContracts contracts()
    {
        return TarselMacCore::contractsOf(shared_from_this());
    }

    // ---- The account's bot index: reads answered from a queue (else the records in `index`) ----
    mutable int accountRosterReads = 0;
    mutable std::deque<ZuzodozizOrir::AccountRosterReadResult> accountRosterReplies;
    QList<ZuzodozizOrir::AccountBot> index;
    mutable std::optional<Gate> accountRosterGate;
    mutable QList<ZuzodozizOrir::AccountBot> puts;
    mutable QList<std::pair<QString, QString>> deletes;

    QCoro::Task<ZuzodozizOrir::AccountRosterReadResult> accountBots() const override
    {
        ++accountRosterReads;
        ZuzodozizOrir::AccountRosterReadResult reply = index;
        if (!accountRosterReplies.empty()) {
            reply = accountRosterReplies.front();
            accountRosterReplies.pop_front();
        }
        return replyIn<ZuzodozizOrir::AccountRosterReadResult>(accountRosterGate, std::move(reply));
    }
    QCoro::Task<bool> putAccountBot(ZuzodozizOrir::AccountBot record) const override
    {
        puts.append(record);
        return replyIn<bool>(std::nullopt, true);
    }
    QCoro::Task<bool> deleteAccountBot(QString id, QString updatedAt) const override
    {
        deletes.append({id, updatedAt});
        return replyIn<bool>(std::nullopt, true);
    }

    // ---- Teammate files: every read recorded, answered with nothing (statuses from a queue) ----
    mutable QStringList botFileReads;
    mutable int statusReads = 0;
    mutable std::deque<ZuzodozizOrir::BotFilesStatus> statusReplies;
    QCoro::Task<std::optional<ZuzodozizOrir::Bot>> botFileBot(QString id) const override
    {
        botFileReads.append(id);
        return replyIn<std::optional<ZuzodozizOrir::Bot>>(std::nullopt, std::optional<ZuzodozizOrir::Bot>());
    }
    QCoro::Task<std::optional<ZuzodozizOrir::BotFilesStatus>> botFilesStatus() const override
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
    resolveBotFile(QString, ZuzodozizOrir::BotFileKeep) const override
    {
        return replyIn<std::optional<ZuzodozizOrir::BotFilesStatus>>(
            std::nullopt, std::optional<ZuzodozizOrir::BotFilesStatus>());
    }

    using RosterReply = std::variant<Fleet, std::exception_ptr>;

    struct Stream {
        std::optional<QString> lastEventId;
        EventHandler onEvent;
        HelloHandler onHello;
        Gate end;
        bool fail = false;
        bool finished = false;

        void hello(const QString &cursor, bool resumed) const { onHello(cursor, resumed); }
        void frame(const nlohmann::json &json) const { onEvent(ZuzodozizOrir::StreamFrame::fromJson(json)); }
        void close(bool asFailure = false)
        {
            fail = asFailure;
            end.open();
        }
    };

    QList<int> rosterRequests;
    std::deque<RosterReply> rosterReplies;
    // When set, every roster call waits for this gate.
    std::optional<Gate> rosterGate;
    std::vector<std::shared_ptr<Stream>> streams;

    QCoro::Task<Fleet> roster(int messages) override
    {
        rosterRequests.append(messages);
        RosterReply reply = Fleet();
        if (!rosterReplies.empty()) {
            reply = rosterReplies.front();
            rosterReplies.pop_front();
        }
        return replyIn<Fleet>(rosterGate, std::move(reply));
    }

    QCoro::Task<> events(std::optional<QString> lastEventId, EventHandler onEvent, HelloHandler onHello,
                         CancellationToken token) override
    {
        auto stream = std::make_shared<Stream>();
        stream->lastEventId = std::move(lastEventId);
        stream->onEvent = std::move(onEvent);
        stream->onHello = std::move(onHello);
        streams.push_back(stream);
        return eventsIn(stream, std::move(token));
    }

    struct SendCall {
        QString text;
        QString to;
        QString clientIntentId;
    };
    using SendReply = std::variant<TarselMacCore::SendReceipt, std::exception_ptr>;
    QList<SendCall> sendCalls;
    std::deque<SendReply> sendReplies;
    std::optional<Gate> sendGate;

    QCoro::Task<TarselMacCore::SendReceipt> send(QString text, QString to, QString clientIntentId) override
    {
        sendCalls.append({text, to, clientIntentId});
        SendReply reply = TarselMacCore::SendReceipt{clientIntentId, QStringLiteral("m-") + clientIntentId,
                                                     QString(), QStringLiteral("accepted")};
        if (!sendReplies.empty()) {
            reply = sendReplies.front();
            sendReplies.pop_front();
        }
        return replyIn<TarselMacCore::SendReceipt>(sendGate, std::move(reply));
    }

    using StopReply = std::variant<TarselMacCore::StopReplyOutcome, std::exception_ptr>;
    QStringList interruptCalls;
    QList<std::pair<QString, QString>> cleanupCalls;
    std::deque<StopReply> stopReplies;
    std::optional<Gate> stopGate;

    QCoro::Task<TarselMacCore::StopReplyOutcome> interrupt(QString botId) override
    {
        interruptCalls.append(botId);
        return replyIn<TarselMacCore::StopReplyOutcome>(stopGate, nextStopReply());
    }
    QCoro::Task<TarselMacCore::StopReplyOutcome> retryStopCleanup(QString botId, QString receipt) override
    {
        cleanupCalls.append({botId, receipt});
        return replyIn<TarselMacCore::StopReplyOutcome>(stopGate, nextStopReply());
    }

    struct RespondCall {
        QString botId;
        QString requestId;
        QString behavior;
        std::optional<QString> message;
        bool operator==(const RespondCall &) const = default;
    };
    using RespondReply = std::variant<TarselMacCore::ApprovalOutcome, std::exception_ptr>;
    QList<RespondCall> respondCalls;
    std::deque<RespondReply> respondReplies;

    QCoro::Task<TarselMacCore::ApprovalOutcome> respond(QString botId, QString requestId, QString behavior,
                                                        std::optional<QString> message) override
    {
        respondCalls.append({botId, requestId, behavior, message});
        RespondReply reply = TarselMacCore::ApprovalOutcome{true, QStringLiteral("allowed-once")};
        if (!respondReplies.empty()) {
            reply = respondReplies.front();
            respondReplies.pop_front();
        }
        return replyIn<TarselMacCore::ApprovalOutcome>(std::nullopt, std::move(reply));
    }
    std::optional<Gate> memoryGate;
    QCoro::Task<QString> memory(QString botId) override
    {
        return replyIn<QString>(memoryGate, QStringLiteral("memory of ") + botId);
    }

protected:
    static QCoro::Task<> eventsIn(std::shared_ptr<Stream> stream, CancellationToken token)
    {
        ZuzodozizOrir::WakeUp wake;
        wake.onCancel(stream->end.token);
        wake.onCancel(token);
        co_await std::move(wake);
        stream->finished = true;
        if (token.isCancelled())
            throw ZuzodozizOrir::OperationCancelled();
        if (stream->fail)
            throw std::runtime_error("connection reset");
    }

    StopReply nextStopReply()
    {
        StopReply reply = TarselMacCore::StopReplyOutcome::stopped();
        if (!stopReplies.empty()) {
            reply = stopReplies.front();
            stopReplies.pop_front();
        }
        return reply;
    }

    template <typename T>
    static QCoro::Task<T> replyIn(std::optional<Gate> gate, std::variant<T, std::exception_ptr> reply)
    {
        if (gate) {
            ZuzodozizOrir::WakeUp wake;
            wake.onCancel(gate->token);
            co_await std::move(wake);
        }
        if (auto *error = std::get_if<std::exception_ptr>(&reply))
            std::rethrow_exception(*error);
        co_return std::get<T>(reply);
    }

    template <typename T> static QCoro::Task<T> unused()
    {
        throw std::logic_error("not used by these tests");
        co_return T{};
    }
};

// A fake with room messaging: acknowledgments (or errors) from a queue, each held until its gate opens.
template <typename Base> class WithRoomMessaging : public Base, public ZuzodozizOrir::ComposerTransport {
public:
    TarselMacCore::SessionContracts contracts() override
    {
        return TarselMacCore::contractsOf(
            std::static_pointer_cast<WithRoomMessaging>(this->shared_from_this()));
    }

    using RoomReply = std::variant<ZuzodozizOrir::ComposerAcknowledgment, std::exception_ptr>;
    mutable QList<std::pair<QString, ZuzodozizOrir::ComposerTarget>> roomCalls;
    mutable std::deque<RoomReply> roomReplies;
    std::optional<Gate> roomGate;

    QCoro::Task<ZuzodozizOrir::ComposerAcknowledgment>
    sendOrdinary(QString text, ZuzodozizOrir::ComposerTarget to, CancellationToken) const override
    {
        roomCalls.append({text, to});
        RoomReply reply = ZuzodozizOrir::ComposerAcknowledgment{to.threadId, QStringLiteral("rm-1"), false};
        if (!roomReplies.empty()) {
            reply = roomReplies.front();
            roomReplies.pop_front();
        }
        return Base::template replyIn<ZuzodozizOrir::ComposerAcknowledgment>(roomGate, std::move(reply));
    }
};

using FakeRoomSessionTransport = WithRoomMessaging<FakeSessionTransport>;

// The same with room, agent and teammate-settings management; every call is recorded as a line of text
// and answered from a queue of results or errors (an empty queue answers with the default reply).
class FakeManagingTransport : public FakeSessionTransport,
                              public TarselMacCore::RoomManagementTransport,
                              public TarselMacCore::BotSettingsTransport,
                              public TarselMacCore::AttachmentUploadTransport {
public:
    TarselMacCore::SessionContracts contracts() override
    {
        return TarselMacCore::contractsOf(
            std::static_pointer_cast<FakeManagingTransport>(shared_from_this()));
    }

    QCoro::Task<TarselMacCore::SavedAttachment> uploadAttachment(QByteArray data, QString mime) override
    {
        calls.append(u"upload "_qs + mime + u" "_qs + QString::number(data.size()));
        return answer(TarselMacCore::SavedAttachment{u"/srv/uploads/"_qs + QString::number(calls.size()),
                                                     u"x"_qs, data.size()});
    }

    QStringList calls;
    std::deque<std::exception_ptr> failures; // taken in order by the next calls while not empty
    ZuzodozizOrir::Room nextRoom;
    ZuzodozizOrir::Bot nextBot;
    QList<ZuzodozizOrir::Instance> instances;
    nlohmann::json lastChanges;

    QCoro::Task<ZuzodozizOrir::Room> createRoom(QString name, QList<QString> memberIds) override
    {
        calls.append(u"createRoom "_qs + name + u" "_qs + memberIds.join(u','));
        return answer(nextRoom);
    }
    QCoro::Task<ZuzodozizOrir::Room> updateRoom(QString id, TarselMacCore::RoomChanges changes) override
    {
        calls.append(u"updateRoom "_qs + id + u" "_qs + QString::fromStdString(changes.body().dump()));
        ZuzodozizOrir::Room room = nextRoom;
        if (changes.bulletin)
            room.bulletin = *changes.bulletin;
        return answer(room);
    }
    QCoro::Task<> deleteRoom(QString id) override
    {
        calls.append(u"deleteRoom "_qs + id);
        return answer(true).then([](bool) {});
    }
    QCoro::Task<ZuzodozizOrir::Bot> createAgent() override
    {
        calls.append(u"createAgent"_qs);
        return answer(nextBot);
    }
    QCoro::Task<ZuzodozizOrir::Bot> renameAgent(QString id, QString name) override
    {
        calls.append(u"renameAgent "_qs + id + u" "_qs + name);
        ZuzodozizOrir::Bot bot = nextBot;
        bot.name = name;
        return answer(bot);
    }
    QCoro::Task<QList<ZuzodozizOrir::Instance>> modelInstances() override
    {
        calls.append(u"modelInstances"_qs);
        return answer(instances);
    }
    QCoro::Task<ZuzodozizOrir::Bot> updateBot(QString id, nlohmann::json changes) override
    {
        calls.append(u"updateBot "_qs + id + u" "_qs + QString::fromStdString(changes.dump()));
        lastChanges = changes;
        return answer(nextBot);
    }
    QCoro::Task<> deleteBot(QString id) override
    {
        calls.append(u"deleteBot "_qs + id);
        return answer(true).then([](bool) {});
    }

private:
    template <typename T> QCoro::Task<T> answer(T value)
    {
        std::variant<T, std::exception_ptr> reply = std::move(value);
        if (!failures.empty()) {
            if (failures.front())
                reply = failures.front();
            failures.pop_front();
        }
        return replyIn<T>(std::nullopt, std::move(reply));
    }
};

// A fake with read marks and welcome answers. Each call is recorded as a line of text; read marks and
// answers are held while their gate is set and fail with the next error of `marksFailures`. A welcome
// answer is confirmed as the server confirms it: the card answered with a receipt, and the user's answer
// message (`answerMessageId`).
template <typename Base>
class WithConversationMarks : public Base,
                              public TarselMacCore::ReadMarkTransport,
                              public TarselMacCore::WelcomeCardTransport {
public:
    TarselMacCore::SessionContracts contracts() override
    {
        return TarselMacCore::contractsOf(
            std::static_pointer_cast<WithConversationMarks>(this->shared_from_this()));
    }

    QStringList marksCalls;
    std::deque<std::exception_ptr> marksFailures;
    std::optional<Gate> marksGate;
    QString answerMessageId = QStringLiteral("u-answer");
    // The card messages the fake answers for, by id (the test puts the card it shows here).
    QHash<QString, ZuzodozizOrir::Message> cards;

    QCoro::Task<> markTeammateRead(QString botId) override
    {
        marksCalls.append(QStringLiteral("read bot ") + botId);
        return Base::template replyIn<bool>(marksGate, nextMark(true)).then([](bool) {});
    }
    QCoro::Task<> markRoomRead(QString roomId) override
    {
        marksCalls.append(QStringLiteral("read room ") + roomId);
        return Base::template replyIn<bool>(marksGate, nextMark(true)).then([](bool) {});
    }
    QCoro::Task<ZuzodozizOrir::SeedCardResult> answerWelcomeCard(QString botId, QString cardId,
                                                                 QString threadId, QString answer) override
    {
        marksCalls.append(QStringLiteral("answer ") + botId + u' ' + cardId + u' ' + threadId + u' ' +
                          answer);
        return Base::template replyIn<ZuzodozizOrir::SeedCardResult>(
            marksGate, nextMark(confirmed(cardId, answer, 0, ZuzodozizOrir::SeedAnswerStatus::recorded)));
    }
    QCoro::Task<ZuzodozizOrir::SeedCardResult>
    startWelcomeTask(QString botId, QString cardId, QString threadId, qint64 expectedAttempt) override
    {
        marksCalls.append(QStringLiteral("start ") + botId + u' ' + cardId + u' ' + threadId + u' ' +
                          QString::number(expectedAttempt));
        const QString answer =
            cards.value(cardId).card ? cards.value(cardId).card->answered.value_or(QString()) : QString();
        return Base::template replyIn<ZuzodozizOrir::SeedCardResult>(
            std::nullopt, nextMark(confirmed(cardId, answer, expectedAttempt + 1,
                                             ZuzodozizOrir::SeedAnswerStatus::starting)));
    }

    // The reply the server gives once `answer` is recorded for the card.
    ZuzodozizOrir::SeedCardResult confirmed(const QString &cardId, const QString &answer, qint64 attempt,
                                            ZuzodozizOrir::SeedAnswerStatus status)
    {
        ZuzodozizOrir::SeedCardResult result;
        result.ok = true;
        result.outcome = attempt == 0 ? QStringLiteral("recorded") : QStringLiteral("starting");
        result.cardMessage = cards.value(cardId);
        if (result.cardMessage.card) {
            result.cardMessage.card->answered = answer;
            result.cardMessage.card->seedAnswer =
                ZuzodozizOrir::SeedAnswerReceipt{answerMessageId, attempt, status, {}};
            cards.insert(cardId, result.cardMessage);
        }
        ZuzodozizOrir::Message user;
        user.id = answerMessageId;
        user.role = ZuzodozizOrir::Message::Role::user;
        user.kind = ZuzodozizOrir::Message::Kind::text;
        user.at = result.cardMessage.at + 1;
        user.text = answer;
        user.parentId = cardId;
        result.userMessage = user;
        return result;
    }

private:
    template <typename T> std::variant<T, std::exception_ptr> nextMark(T value)
    {
        if (!marksFailures.empty()) {
            std::exception_ptr failure = marksFailures.front();
            marksFailures.pop_front();
            if (failure)
                return failure;
        }
        return value;
    }
};

// The reconnect wait: records each delay and waits until the test fires it (or the session cancels it).
class ManualSleeper {
public:
    struct Wait {
        std::chrono::milliseconds delay;
        Gate gate;
    };
    std::shared_ptr<std::vector<Wait>> waits = std::make_shared<std::vector<Wait>>();

    TarselMacCore::LiveSessionModel::Sleeper sleeper() const
    {
        return [waits = waits](std::chrono::milliseconds delay, CancellationToken token) {
            waits->push_back({delay, Gate{}});
            return waitIn(waits->back().gate, std::move(token));
        };
    }

    QList<qint64> delaysInSeconds() const
    {
        QList<qint64> seconds;
        for (const Wait &wait : *waits)
            seconds.append(std::chrono::duration_cast<std::chrono::seconds>(wait.delay).count());
        return seconds;
    }
    void fireLast() const { waits->back().gate.open(); }

private:
    static QCoro::Task<> waitIn(Gate gate, CancellationToken token)
    {
        ZuzodozizOrir::WakeUp wake;
        wake.onCancel(gate.token);
        wake.onCancel(token);
        co_await std::move(wake);
        token.throwIfCancelled();
    }
};

} // namespace LiveSessionFakes
