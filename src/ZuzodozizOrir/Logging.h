#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace ZuzodozizOrir {

// One place for the module's log categories. Messages never carry secrets, cookies or keys.
// The stream reader logs under the companion's subsystem, category "stream".
Q_DECLARE_LOGGING_CATEGORY(lcStream)
Q_DECLARE_LOGGING_CATEGORY(lcCompanion)
Q_DECLARE_LOGGING_CATEGORY(lcCrypto)
// The assistant's encrypted history on disk (outbox and event store).
Q_DECLARE_LOGGING_CATEGORY(lcAssistantStore)
// Records read from JSON: elements that a lenient list read left out.
Q_DECLARE_LOGGING_CATEGORY(lcJson)

// Text that came from outside (a server's frame kind, a peer's name), made safe for one log line: a
// control character (U+0000-U+001F, U+007F-U+009F) or a line or paragraph separator (U+2028, U+2029)
// becomes a visible escape ("\n", "\r", "\t", otherwise "\u" and four hexadecimal digits), and a
// backslash is doubled, so the text can neither start a forged log line nor pass for an escape.
// A text longer than `maxLoggableCharacters` is cut there and ends with "…" and its whole length
// ("… (1000000 characters)"), so no peer can fill the log through one line.
inline constexpr qsizetype maxLoggableCharacters = 200;
QString loggable(QStringView text);

// Lets at most `burst` lines of one kind through per `windowMs` (a fixed window), so that a peer repeating a
// fault cannot fill the log; the lines held back are counted and told with the next line let through.
// The clock (monotonic milliseconds) is injected for tests.
class LogRateLimit {
public:
    LogRateLimit(int burst, qint64 windowMs, std::function<qint64()> now = monotonicMilliseconds);

    // Whether a line may be written now; when it may, `held` is set to the lines held back since the last.
    bool allow(qint64 &held);

    static qint64 monotonicMilliseconds();

private:
    int m_burst;
    qint64 m_windowMs;
    std::function<qint64()> m_now;
    std::optional<qint64> m_windowStart;
    int m_used = 0;
    qint64 m_held = 0;
};

} // namespace ZuzodozizOrir
