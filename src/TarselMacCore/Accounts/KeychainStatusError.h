#pragma once

#include <exception>

namespace TarselMacCore {

// The shape the keychain stores' errors share: a case and, for the cases that come from a keychain
// operation, the keychain's status (0 for the others). Two errors are equal when both agree.
template <typename KindType> class KeychainStatusError : public std::exception {
public:
    using Kind = KindType;

    explicit KeychainStatusError(Kind kind, int status = 0)
        : m_kind(kind)
        , m_status(status)
    {
    }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }

    bool operator==(const KeychainStatusError &other) const
    {
        return m_kind == other.m_kind && m_status == other.m_status;
    }

private:
    Kind m_kind;
    int m_status;
};

} // namespace TarselMacCore
