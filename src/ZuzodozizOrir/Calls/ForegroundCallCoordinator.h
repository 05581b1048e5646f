#pragma once

#include "ZuzodozizOrir/Calls/CallCalendarEnrollment.h"
#include "ZuzodozizOrir/Calls/ForegroundCallRecord.h"
#include "ZuzodozizOrir/Calls/ForegroundCallTransport.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace ZuzodozizOrir {

// The phone's side of one foreground call with a teammate: place it, accept it, send one message at a
// time, read it back, end it. What it shows comes only from records the computer returned that passed
// its checks; when it cannot tell what happened it says "uncertain" with a sentence and never repeats a
// request by itself. A call lives only while the screen is in front: leaving it ends the call.
//
// Lives on the main thread. Answers are fenced by two counters: `generation` moves on bind, begin,
// ending and dismissal; `operation` moves on those and on every request sent.
class ForegroundCallCoordinator : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, starting, ringing, connected, ending, ended, uncertain };

    static const QString statusNotConfirmed; // a request failed
    static const QString endNotConfirmed;    // the end request failed
    static const QString recordRefused;      // a record that is not this call's, or breaks its bounds
    static const QString recordChanged;      // a record that contradicts the one held
    static const QString dismissedLocally;

    // The longest message, and the longest reply a record may carry, in UTF-16 units.
    static constexpr qsizetype longestMessage = 8000;
    static constexpr qsizetype longestReply = 16000;

    explicit ForegroundCallCoordinator(std::function<void()> changed, QObject *parent = nullptr);

    // A fresh random UUID in lower-case text: a call's id and each message's request id.
    static QString newRequestId();
    // 32 secure random bytes as 64 lower-case hexadecimal digits. A secret.
    static QString newCapability();

    // ---- Readable state ----
    Phase phase() const { return m_phase; }
    const std::optional<ForegroundCallRecord> &call() const { return m_call; }
    const std::optional<QString> &notice() const { return m_notice; }
    const std::optional<QString> &pendingRequestId() const { return m_pendingRequestId; }
    bool hasRequestedEnd() const { return m_endingRequested; }
    bool canDismissUnknown() const { return m_canDismissUnknown; }
    bool isBusy() const { return m_busy; }
    bool isForeground() const { return m_foreground; }
    // The connected call in front, as the calendar must name it.
    std::optional<CallCalendarScope> calendarScope() const;

    // ---- Operations: each does nothing at all when its conditions do not hold ----
    // Resets everything; a call still placed is ended through the old transport, unanswered.
    void bind(QUuid sessionId, std::shared_ptr<const ForegroundCallTransport> transport);
    // Leaving the foreground ends the call; this waits for that end attempt.
    QCoro::Task<> setForeground(bool foreground);
    void setForegroundImmediately(bool foreground);
    QCoro::Task<> begin(QString botId, QString threadId);
    QCoro::Task<> accept();
    // Trimmed at both ends; 1 to 8,000 UTF-16 units are sent, one message at a time.
    QCoro::Task<> send(QString text);
    QCoro::Task<> poll();
    // Returns when the end attempt has finished.
    QCoro::Task<> end();
    void endImmediately();
    // After the computer answered 404 to an uncertain call: drop it here without sending anything.
    void dismissUnknownCall();

private:
    struct Identity {
        QString bot;
        QString thread;
        QString id;
        QString capability;
    };
    struct EndTask;
    using Work = std::function<QCoro::Task<ForegroundCallRecord>()>;

    QCoro::Task<> request(bool ending, Work work);
    void apply(const ForegroundCallRecord &record, bool ending);
    std::shared_ptr<EndTask> startEnding();
    static QCoro::Task<> runEnd(QPointer<ForegroundCallCoordinator> self, qint64 generation,
                                std::shared_ptr<EndTask> task);
    static QCoro::Task<> waitFor(std::shared_ptr<EndTask> task);
    static QCoro::Task<> endQuietly(std::shared_ptr<const ForegroundCallTransport> transport,
                                    Identity identity);
    void notify();

    std::function<void()> m_changed;
    Phase m_phase = Phase::idle;
    std::optional<ForegroundCallRecord> m_call;
    std::optional<QString> m_notice;
    std::optional<QString> m_pendingRequestId;
    bool m_canDismissUnknown = false;

    std::optional<QUuid> m_sessionId;
    std::shared_ptr<const ForegroundCallTransport> m_transport;
    bool m_foreground = true;
    qint64 m_generation = 0;
    qint64 m_operation = 0;
    bool m_busy = false;
    bool m_endingRequested = false;
    std::shared_ptr<EndTask> m_endTask;
    std::optional<Identity> m_identity;
};

} // namespace ZuzodozizOrir
