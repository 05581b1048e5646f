#pragma once

#include <exception>

namespace TarselMacCore {

// Why this installation's identifier could not be had. No sentence: every caller treats it as having no
// install id.
class DeviceInstallIdentityError : public std::exception {
public:
    enum class Kind { readFailed, addFailed, invalidIdentifier };

    // `status` (the keychain's) is used by readFailed and addFailed.
    explicit DeviceInstallIdentityError(Kind kind, int status = 0)
        : m_kind(kind)
        , m_status(status)
    {
    }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }

    bool operator==(const DeviceInstallIdentityError &other) const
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
