#pragma once

#include <QString>

#include <exception>

namespace TarselMacCore {

// Why a credential of an outside service could not be kept or read. Keychain failures carry the
// keychain's status; the sentences never carry the credential.
class ProviderCustodyError : public std::exception {
public:
    enum class Kind { writeRefused, deleteRefused, readFailed, inconsistentRef, plaintextFallbackForbidden };

    // `status` is used by writeRefused, deleteRefused and readFailed.
    explicit ProviderCustodyError(Kind kind, int status = 0)
        : m_kind(kind)
        , m_status(status)
    {
    }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    // The sentence shown to the user.
    QString errorDescription() const;

    bool operator==(const ProviderCustodyError &other) const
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
