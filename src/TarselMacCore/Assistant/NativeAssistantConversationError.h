#pragma once

#include <exception>

namespace TarselMacCore {

// The assistant conversation's own failures. They carry no text: every caller turns a failure into one of
// the conversation's notices, so none of them reaches the user.
class NativeAssistantConversationError : public std::exception {
public:
    enum class Kind { branchSelectionRequired, messageTooLarge };

    explicit NativeAssistantConversationError(Kind kind)
        : m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    const char *what() const noexcept override;
    bool operator==(const NativeAssistantConversationError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

} // namespace TarselMacCore
