#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace TarselMacCore {

// What the account's server answered, or what the client refused, on a server call. It carries no
// sentence of its own: each caller words the cases for the user; a `server` message, when present, is
// already a sentence read from the server's error body.
class TarselTransportError : public std::exception {
public:
    enum class Kind { signInFailed, server, badOrigin, redirectRefused, noSession, unreadable };

    static TarselTransportError signInFailed(int status)
    {
        return {Kind::signInFailed, status, std::nullopt};
    }
    static TarselTransportError server(int status, std::optional<QString> message = std::nullopt)
    {
        return {Kind::server, status, std::move(message)};
    }
    static TarselTransportError badOrigin() { return {Kind::badOrigin, 0, std::nullopt}; }
    static TarselTransportError redirectRefused() { return {Kind::redirectRefused, 0, std::nullopt}; }
    static TarselTransportError noSession() { return {Kind::noSession, 0, std::nullopt}; }
    static TarselTransportError unreadable() { return {Kind::unreadable, 0, std::nullopt}; }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }                             // signInFailed and server only
    const std::optional<QString> &message() const { return m_message; } // server only

    bool operator==(const TarselTransportError &other) const
    {
        return m_kind == other.m_kind && m_status == other.m_status && m_message == other.m_message;
    }

    // The case name only: never a body, a message from the wire or a cookie.
    const char *what() const noexcept override;

private:
    TarselTransportError(Kind kind, int status, std::optional<QString> message)
        : m_kind(kind)
        , m_status(status)
        , m_message(std::move(message))
    {
    }

    Kind m_kind;
    int m_status;
    std::optional<QString> m_message;
};

} // namespace TarselMacCore
