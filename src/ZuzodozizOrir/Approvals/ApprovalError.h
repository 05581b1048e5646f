#pragma once

#include <QString>

#include <exception>

namespace ZuzodozizOrir {

// Every way an approval answer can fail to be confirmed; each has one sentence for the user.
class ApprovalError : public std::exception {
public:
    enum class Kind { upgradeRequired, invalidReference, invalidReceipt, unavailable };

    explicit ApprovalError(Kind kind)
        : m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    // The sentence shown under the card.
    QString description() const;
    const char *what() const noexcept override;
    bool operator==(const ApprovalError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

} // namespace ZuzodozizOrir
