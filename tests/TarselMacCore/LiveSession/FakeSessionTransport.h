#pragma once

// A scripted NativeSessionTransport for live-session tests: roster replies come from a queue (optionally
// held until the test releases them), each event stream stays open until the test ends or breaks it, and
// the reconnect wait is a sleeper whose waits the test fires by hand.
//
// Only declarations live here: the fakes' coroutines are compiled once, in FakeSessionTransport.cpp,
// rather than in every test that includes this header.

#include "TarselMacCore/Composer/AttachmentUploadTransport.h"
#include "TarselMacCore/Conversation/ReadMarkTransport.h"
#include "TarselMacCore/Conversation/WelcomeCardTransport.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/LiveSession/NativeSessionTransport.h"
#include "TarselMacCore/Rooms/RoomManagementTransport.h"
#include "TarselMacCore/Roster/AccountRosterTransport.h"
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
#include <variant>

namespace LiveSessionFakes {

using ZuzodozizOrir::CancellationToken;
using ZuzodozizOrir::Fleet;

// A one-shot gate: a task waits on it (with a WakeUp) until the test opens it.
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
    virtual TarselMacCore::SessionContracts contracts();

    // ---- The account's bot index: reads answered from a queue (else the records in `index`) ----
    mutable int accountRosterReads = 0;
    mutable std::deque<ZuzodozizOrir::AccountRosterReadResult> accountRosterReplies;
    QList<ZuzodozizOrir::AccountBot> index;
    mutable std::optional<Gate> accountRosterGate;
    mutable QList<ZuzodozizOrir::AccountBot> puts;
    mutable QList<std::pair<QString, QString>> deletes;

    QCoro::Task<ZuzodozizOrir::AccountRosterReadResult> accountBots() const override;
    QCoro::Task<bool> putAccountBot(ZuzodozizOrir::AccountBot record) const override;
    QCoro::Task<bool> deleteAccountBot(QString id, QString updatedAt) const override;

    // ---- Teammate files: every read recorded, answered with nothing (statuses from a queue) ----
    mutable QStringList botFileReads;
    mutable int statusReads = 0;
    mutable std::deque<ZuzodozizOrir::BotFilesStatus> statusReplies;
    QCoro::Task<std::optional<ZuzodozizOrir::Bot>> botFileBot(QString id) const override;
    QCoro::Task<std::optional<ZuzodozizOrir::BotFilesStatus>> botFilesStatus() const override;
    QCoro::Task<std::optional<ZuzodozizOrir::BotFilesStatus>>
        resolveBotFile(QString, ZuzodozizOrir::BotFileKeep) const override;

    using RosterReply = std::variant<Fleet, std::exception_ptr>;

    struct Stream {
        std::optional<QString> lastEventId;
        EventHandler onEvent;
        HelloHandler onHello;
        Gate end;
        bool fail = false;
        bool finished = false;

        void hello(const QString &cursor, bool resumed) const { onHello(cursor, resumed); }
        void frame(const nlohmann::json &json) const;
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

    QCoro::Task<Fleet> roster(int messages) override;
    QCoro::Task<> events(std::optional<QString> lastEventId, EventHandler onEvent, HelloHandler onHello,
                         CancellationToken token) override;

    struct SendCall {
        QString text;
        QString to;
        QString clientIntentId;
    };
    using SendReply = std::variant<TarselMacCore::SendReceipt, std::exception_ptr>;
    QList<SendCall> sendCalls;
    std::deque<SendReply> sendReplies;
    std::optional<Gate> sendGate;

    QCoro::Task<TarselMacCore::SendReceipt> send(QString text, QString to, QString clientIntentId) override;

    using StopReply = std::variant<TarselMacCore::StopReplyOutcome, std::exception_ptr>;
    QStringList interruptCalls;
    QList<std::pair<QString, QString>> cleanupCalls;
    std::deque<StopReply> stopReplies;
    std::optional<Gate> stopGate;

    QCoro::Task<TarselMacCore::StopReplyOutcome> interrupt(QString botId) override;
    QCoro::Task<TarselMacCore::StopReplyOutcome> retryStopCleanup(QString botId, QString receipt) override;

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
                                                        std::optional<QString> message) override;
    std::optional<Gate> memoryGate;
    QCoro::Task<QString> memory(QString botId) override;

protected:
    StopReply nextStopReply();

    // Answers `reply` (its value, or its error thrown) once `gate`, when there is one, opens.
    template <typename T>
    static QCoro::Task<T> replyIn(std::optional<Gate> gate, std::variant<T, std::exception_ptr> reply);
};

// A fake with room messaging: acknowledgments (or errors) from a queue, each held until its gate opens.
template <typename Base> class WithRoomMessaging : public Base, public ZuzodozizOrir::ComposerTransport {
public:
    TarselMacCore::SessionContracts contracts() override;

    using RoomReply = std::variant<ZuzodozizOrir::ComposerAcknowledgment, std::exception_ptr>;
    mutable QList<std::pair<QString, ZuzodozizOrir::ComposerTarget>> roomCalls;
    mutable std::deque<RoomReply> roomReplies;
    std::optional<Gate> roomGate;

    QCoro::Task<ZuzodozizOrir::ComposerAcknowledgment>
    sendOrdinary(QString text, ZuzodozizOrir::ComposerTarget to, CancellationToken) const override;
};

using FakeRoomSessionTransport = WithRoomMessaging<FakeSessionTransport>;

// The same with room, agent and teammate-settings management; every call is recorded as a line of text
// and answered from a queue of results or errors (an empty queue answers with the default reply).
class FakeManagingTransport : public FakeSessionTransport,
                              public TarselMacCore::RoomManagementTransport,
                              public TarselMacCore::BotSettingsTransport,
                              public TarselMacCore::AttachmentUploadTransport {
public:
    TarselMacCore::SessionContracts contracts() override;

    QCoro::Task<TarselMacCore::SavedAttachment> uploadAttachment(QByteArray data, QString mime) override;

    QStringList calls;
    std::deque<std::exception_ptr> failures; // taken in order by the next calls while not empty
    ZuzodozizOrir::Room nextRoom;
    ZuzodozizOrir::Bot nextBot;
    QList<ZuzodozizOrir::Instance> instances;
    nlohmann::json lastChanges;

    QCoro::Task<ZuzodozizOrir::Room> createRoom(QString name, QList<QString> memberIds) override;
    QCoro::Task<ZuzodozizOrir::Room> updateRoom(QString id, TarselMacCore::RoomChanges changes) override;
    QCoro::Task<> deleteRoom(QString id) override;
    QCoro::Task<ZuzodozizOrir::Bot> createAgent() override;
    QCoro::Task<ZuzodozizOrir::Bot> renameAgent(QString id, QString name) override;
    QCoro::Task<QList<ZuzodozizOrir::Instance>> modelInstances() override;
    QCoro::Task<ZuzodozizOrir::Bot> updateBot(QString id, nlohmann::json changes) override;
    QCoro::Task<> deleteBot(QString id) override;

private:
    template <typename T> QCoro::Task<T> answer(T value);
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
    TarselMacCore::SessionContracts contracts() override;

    QStringList marksCalls;
    std::deque<std::exception_ptr> marksFailures;
    std::optional<Gate> marksGate;
    QString answerMessageId = QStringLiteral("u-answer");
    // The card messages the fake answers for, by id (the test puts the card it shows here).
    QHash<QString, ZuzodozizOrir::Message> cards;

    QCoro::Task<> markTeammateRead(QString botId) override;
    QCoro::Task<> markRoomRead(QString roomId) override;
    QCoro::Task<ZuzodozizOrir::SeedCardResult> answerWelcomeCard(QString botId, QString cardId,
                                                                 QString threadId, QString answer) override;
    QCoro::Task<ZuzodozizOrir::SeedCardResult>
    startWelcomeTask(QString botId, QString cardId, QString threadId, qint64 expectedAttempt) override;

    // The reply the server gives once `answer` is recorded for the card.
    ZuzodozizOrir::SeedCardResult confirmed(const QString &cardId, const QString &answer, qint64 attempt,
                                            ZuzodozizOrir::SeedAnswerStatus status);

private:
    template <typename T> std::variant<T, std::exception_ptr> nextMark(T value);
};

// The combinations the tests use, compiled once beside the fakes.
extern template class WithRoomMessaging<FakeSessionTransport>;
extern template class WithRoomMessaging<FakeManagingTransport>;
extern template class WithConversationMarks<FakeSessionTransport>;
extern template class WithConversationMarks<WithRoomMessaging<FakeManagingTransport>>;

// The reconnect wait: records each delay and waits until the test fires it (or the session cancels it).
class ManualSleeper {
public:
    struct Wait {
        std::chrono::milliseconds delay;
        Gate gate;
    };
    std::shared_ptr<std::vector<Wait>> waits = std::make_shared<std::vector<Wait>>();

    TarselMacCore::LiveSessionModel::Sleeper sleeper() const;

    QList<qint64> delaysInSeconds() const;
    void fireLast() const { waits->back().gate.open(); }
};

} // namespace LiveSessionFakes
