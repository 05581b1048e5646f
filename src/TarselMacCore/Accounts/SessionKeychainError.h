#pragma once

#include <QString>

#include <exception>

namespace TarselMacCore {

// Why the saved session could not be saved, read or removed. Keychain failures carry the keychain's
// status; the sentences name it and never the session itself.
class SessionKeychainError : public std::exception {
public:
    enum class Kind { saveFailed, loadFailed, clearFailed, invalidSavedSession, encodingFailed };

    // `status` is used only by the three keychain failures.
    explicit SessionKeychainError(Kind kind, int status = 0)
        : m_kind(kind)
        , m_status(status)
    {
    }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    // The sentence shown to the user.
    QString errorDescription() const;

    bool operator==(const SessionKeychainError &other) const
    {
        return m_kind == other.m_kind && m_status == other.m_status;
    }

    // The case name only.
    const char *what() const noexcept override;

private:
    Kind m_kind;
    int m_status;
};

} // namespace TarselMacCore
