#pragma once

#include <exception>

namespace ZuzodozizOrir {

// The failure of a Watch relay message that breaks its rules or its size. It carries no text for the user
// and nothing of the message: the phone and the Watch word what they show. While reading, a message that is
// not well-formed JSON of its type fails with the JSON reader's DecodingError instead.
class AssistantWatchRelayError : public std::exception {
public:
    enum class Kind {
        invalidRequest,  // a request or an invalidation breaks a rule
        invalidResponse, // a response breaks a rule
        payloadTooLarge, // an encoded message is over its byte limit
    };
    explicit AssistantWatchRelayError(Kind kind)
        : m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    // The case's name, for test output and developer logs only.
    const char *what() const noexcept override;
    bool operator==(const AssistantWatchRelayError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

} // namespace ZuzodozizOrir
