/*
 * Defines the log categories, escapes outside text for a single log line, and limits how often a
 * repeated line is written. The escaping keeps no state, whereas the limiter carries its window
 * and its count of held lines from call to call, without a lock of its own.
 */
#include "ZuzodozizOrir/Logging.h"

#include <chrono>

namespace ZuzodozizOrir {

Q_LOGGING_CATEGORY(lcStream, "com.tarsel.companion.stream")
Q_LOGGING_CATEGORY(lcCompanion, "com.tarsel.companion.client")
Q_LOGGING_CATEGORY(lcCrypto, "com.tarsel.crypto")
Q_LOGGING_CATEGORY(lcAssistantStore, "com.tarsel.assistant.store")
Q_LOGGING_CATEGORY(lcJson, "com.tarsel.json")

QString loggable(QStringView text)
{
    QStringView shown = text;
    if (text.size() > maxLoggableCharacters) {
        // Cut between characters, never inside a surrogate pair.
        qsizetype cut = maxLoggableCharacters;
        // If unit 199 is the first half of a pair, the cut moves back to 199 units.
        if (text[cut - 1].isHighSurrogate())
            --cut;
        shown = text.first(cut);
    }
    QString safe;
    safe.reserve(shown.size() + 32);
    for (const QChar c : shown) {
        const char16_t unit = c.unicode();
        switch (unit) {
        case u'\\':
            safe += QStringLiteral("\\\\");
            continue;
        case u'\n':
            safe += QStringLiteral("\\n");
            continue;
        case u'\r':
            safe += QStringLiteral("\\r");
            continue;
        case u'\t':
            safe += QStringLiteral("\\t");
            continue;
        default:
            break;
        }
        if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x2028 || unit == 0x2029)
            safe += QStringLiteral("\\u") + QString::number(unit, 16).toUpper().rightJustified(4, u'0');
        else
            safe += c;
    }
    if (shown.size() < text.size())
        safe += QStringLiteral("… (") + QString::number(text.size()) + QStringLiteral(" characters)");
    return safe;
}

LogRateLimit::LogRateLimit(int burst, qint64 windowMs, std::function<qint64()> now)
    : m_burst(burst)
    , m_windowMs(windowMs)
    , m_now(std::move(now))
{
}

// A window opens with the first call after the old one has run out. The held count outlives the
// window, so it reaches the next allowed line; `held` is left untouched when the answer is false.
// With a burst of 2, a third and fourth call are refused, and the first call of the next window
// reports 2.
bool LogRateLimit::allow(qint64 &held)
{
    const qint64 now = m_now();
    if (!m_windowStart || now - *m_windowStart >= m_windowMs) {
        m_windowStart = now;
        m_used = 0;
    }
    if (m_used >= m_burst) {
        ++m_held;
        return false;
    }
    ++m_used;
    held = m_held;
    m_held = 0;
    return true;
}

// A steady clock does not jump when the system time is changed. Its starting point is arbitrary,
// so only differences between readings mean anything.
qint64 LogRateLimit::monotonicMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace ZuzodozizOrir
