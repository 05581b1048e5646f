#pragma once

#include <QString>
#include <QStringView>

#include <exception>

namespace ZuzodozizOrir {

class AssistantAccountScopeError : public std::exception {
public:
    enum class Kind { invalidOrigin, invalidUserID };
    explicit AssistantAccountScopeError(Kind kind)
        : m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    const char *what() const noexcept override;
    bool operator==(const AssistantAccountScopeError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

// The stable, opaque name of one account on one server: "account-v1-" and the lower-case hexadecimal
// SHA-256 of the normalised origin (scheme, host, port) and the user id, so every device derives the
// same text for the same account. Only the server client computes it, once the server has confirmed
// the identity.
namespace AssistantAccountScope {

// `origin` is the origin text as validated (not a QUrl: it is judged as written). Throws
// AssistantAccountScopeError; a bad origin is reported before a bad user id.
QString identifier(QStringView origin, const QString &userID);

} // namespace AssistantAccountScope

} // namespace ZuzodozizOrir
