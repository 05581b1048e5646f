#pragma once

#include <QString>

#include <exception>

namespace ZuzodozizOrir {

// The two refusals that end a composer send before the message leaves; both keep the draft.
class ComposerSendError : public std::exception {
public:
    enum class Kind { upgradeRequired, tooLarge };

    explicit ComposerSendError(Kind kind)
        : m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }
    // The sentence shown to the user.
    QString description() const;
    const char *what() const noexcept override;

    bool operator==(const ComposerSendError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

} // namespace ZuzodozizOrir
