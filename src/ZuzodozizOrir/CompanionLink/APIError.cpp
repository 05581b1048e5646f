/*
 * Builds the link's errors through three factories that share one private constructor, and turns
 * each into a sentence for the user. That sentence is also stored as UTF-8 for `what()`.
 */
#include "ZuzodozizOrir/CompanionLink/APIError.h"

namespace ZuzodozizOrir {

APIError::APIError(Kind kind, int code, std::optional<QString> message, QString text)
    : m_kind(kind)
    , m_code(code)
    , m_message(std::move(message))
    , m_text(std::move(text))
{
    // `what()` returns a pointer into this buffer, so the bytes must live as long as the error. It
    // is filled last because `userText()` reads the other members.
    m_what = userText().toUtf8();
}

APIError APIError::status(int code, std::optional<QString> message)
{
    return APIError(Kind::status, code, std::move(message), QString());
}

APIError APIError::transport(QString text, std::optional<int> urlErrorCode)
{
    APIError error(Kind::transport, 0, std::nullopt, std::move(text));
    // Set after construction, which leaves the stored text correct because `userText()` does not
    // use this code.
    error.m_urlErrorCode = urlErrorCode;
    return error;
}

APIError APIError::badURL()
{
    return APIError(Kind::badURL, 0, std::nullopt, QString());
}

QString APIError::userText() const
{
    switch (m_kind) {
    case Kind::badURL:
        return QStringLiteral("That address doesn't look right.");
    case Kind::transport:
        return m_text;
    case Kind::status:
        break;
    }
    // A given message wins over the built-in sentences, even when it is empty.
    if (m_message)
        return *m_message;
    switch (m_code) {
    case 401:
        return QStringLiteral("This phone is not paired with that computer.");
    case 403:
        return QStringLiteral("That can only be done on the computer itself.");
    case 404:
        return QStringLiteral("That is no longer there.");
    case 409:
        return QStringLiteral("The bot is busy \u2014 stop it first.");
    default:
        return QStringLiteral("The computer answered with an error (") + QString::number(m_code) +
               QStringLiteral(").");
    }
}

} // namespace ZuzodozizOrir
