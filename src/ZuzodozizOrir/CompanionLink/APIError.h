#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace ZuzodozizOrir {

// The error of the companion link and of the event-stream reader: an HTTP status the caller must act on,
// a transport failure described in the user's words, or an address that could not be used.
class APIError : public std::exception {
public:
    enum class Kind { status, transport, badURL };

    static APIError status(int code, std::optional<QString> message = std::nullopt);
    // `urlErrorCode` is the URL-loading code of a network failure (-1001 timed out, -1004 cannot connect,
    // -1005 connection lost, -1009 offline, -999 cancelled), when the failure has one.
    static APIError transport(QString text, std::optional<int> urlErrorCode = std::nullopt);
    static APIError badURL();

    Kind kind() const { return m_kind; }
    // The HTTP status of a `status` error; 0 otherwise.
    int code() const { return m_code; }
    // The message of a `status` error, when it has one.
    const std::optional<QString> &message() const { return m_message; }
    // The text of a `transport` error; empty otherwise.
    const QString &transportText() const { return m_text; }
    const std::optional<int> &urlErrorCode() const { return m_urlErrorCode; }

    // The sentence shown to the user.
    QString userText() const;
    bool isUnauthorized() const { return m_kind == Kind::status && m_code == 401; }

    const char *what() const noexcept override { return m_what.constData(); }

    bool operator==(const APIError &other) const
    {
        return m_kind == other.m_kind && m_code == other.m_code && m_message == other.m_message &&
               m_text == other.m_text && m_urlErrorCode == other.m_urlErrorCode;
    }

private:
    APIError(Kind kind, int code, std::optional<QString> message, QString text);

    Kind m_kind;
    int m_code = 0;
    std::optional<QString> m_message;
    QString m_text;
    std::optional<int> m_urlErrorCode;
    QByteArray m_what;
};

} // namespace ZuzodozizOrir
