#pragma once

#include <exception>

namespace TarselMacCore {

// Why a browser callback was not accepted. It carries no sentence: the sign-in window words each case.
class NativeProviderCallbackError : public std::exception {
public:
    enum class Kind { wrongCallback, stateMismatch, unsupportedVersion, missingCode };

    explicit NativeProviderCallbackError(Kind kind)
        : m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }
    bool operator==(const NativeProviderCallbackError &other) const { return m_kind == other.m_kind; }

    // The case name only: never a part of the callback.
    const char *what() const noexcept override;

private:
    Kind m_kind;
};

} // namespace TarselMacCore
