#pragma once

#include <QList>
#include <QString>

#include <exception>
#include <optional>
#include <utility>

namespace ZuzodozizOrir {

// The reconnect delay of the account change stream.
namespace AccountChangeBackoff {
inline constexpr double base = 1.0; // seconds
inline constexpr double cap = 30.0; // seconds
// 1, 2, 4, 8, 16, 30, 30, ... seconds for attempts 0, 1, 2, ...; shortened by up to a quarter by the
// jitter (clamped to 0...1) so that many devices do not reconnect in step.
double delay(int attempt, double jitter);
} // namespace AccountChangeBackoff

// How a stream connection ended.
enum class AccountChangeStreamEnd {
    closed,       // finished without an error
    failed,       // any other error
    unauthorized, // the server refused the session
    notSupported, // the server does not offer the change stream
};

namespace AccountChangeStreamEnds {
// A companion-client status error 401 or 403 is `unauthorized`, 404 or 405 `notSupported`; anything else
// is `failed`.
AccountChangeStreamEnd classify(const std::exception_ptr &error);
} // namespace AccountChangeStreamEnds

// The connection state machine of the account change stream: a value that computes the effects to
// perform and performs none. Every event names the generation it belongs to; events of an older
// generation change nothing.
class AccountChangeLifecycle {
public:
    enum class Stop { unauthorized, notSupported };

    struct Phase {
        enum class Kind { stopped, idle, connecting, open, waiting };
        Kind kind = Kind::idle;
        Stop stop = Stop::unauthorized; // stopped only

        static Phase stopped(Stop why) { return {Kind::stopped, why}; }
        static Phase idle() { return {Kind::idle}; }
        static Phase connecting() { return {Kind::connecting}; }
        static Phase open() { return {Kind::open}; }
        static Phase waiting() { return {Kind::waiting}; }
        bool operator==(const Phase &other) const
        {
            return kind == other.kind && (kind != Kind::stopped || stop == other.stop);
        }
    };

    struct Effect {
        enum class Kind { connect, retry, disconnect, readIndex };
        Kind kind = Kind::readIndex;
        int generation = 0;                 // connect and retry
        std::optional<QString> lastEventID; // connect: the cursor to resume after
        int attempt = 0;                    // retry

        static Effect connect(int generation, std::optional<QString> lastEventID)
        {
            return {Kind::connect, generation, std::move(lastEventID), 0};
        }
        static Effect retry(int generation, int attempt) { return {Kind::retry, generation, {}, attempt}; }
        static Effect disconnect() { return {Kind::disconnect}; }
        static Effect readIndex() { return {Kind::readIndex}; }
        bool operator==(const Effect &) const = default;
    };
    using Effects = QList<Effect>;

    struct Cursor {
        QString stream;
        qint64 seq = 0;
        bool operator==(const Cursor &) const = default;
    };

    const Phase &phase() const { return m_phase; }
    bool signedIn() const { return m_signedIn; }
    bool foreground() const { return m_foreground; }
    quint64 sessionRevision() const { return m_sessionRevision; }
    int generation() const { return m_generation; }
    int attempt() const { return m_attempt; }
    const std::optional<QString> &cursor() const { return m_cursor; }

    // The application's state changed (or was reported again).
    Effects conditions(bool signedIn, bool foreground, quint64 sessionRevision);
    // The connection's opening arrived.
    Effects hello(int generation, const QString &cursor, bool resumed);
    // A frame of the open connection; a frame about the bot index asks for a read.
    Effects frame(int generation, std::optional<qint64> seq, bool concernsBotIndex);
    Effects ended(int generation, AccountChangeStreamEnd end);
    Effects retryFired(int generation);

    // "stream:seq": a stream part of 1 to 64 ASCII letters, digits, "-" or "_", and 1 to 18 ASCII digits.
    static std::optional<Cursor> parse(const QString &cursor);

    bool operator==(const AccountChangeLifecycle &) const = default;

private:
    bool isConnected() const;
    Effects connectNext();

    Phase m_phase;
    bool m_signedIn = false;
    bool m_foreground = false;
    quint64 m_sessionRevision = 0;
    int m_generation = 0;
    int m_attempt = 0;
    std::optional<QString> m_cursor;
};

} // namespace ZuzodozizOrir
