#pragma once

#include <QHashFunctions>
#include <QString>

#include <exception>

namespace TarselMacCore {

// Why a migration export (or a folder it names) was refused. No payloads: the user sees only the case's
// sentence, never which field or check failed.
class NativeMigrationArchiveError : public std::exception {
public:
    enum class Kind {
        invalidArchive,
        unsupportedArchive,
        malformedRecoveryKey,
        authenticationFailed,
        malformedPayload
    };

    explicit NativeMigrationArchiveError(Kind kind)
        : m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }
    // The sentence shown to the user.
    QString errorDescription() const;

    bool operator==(const NativeMigrationArchiveError &other) const { return m_kind == other.m_kind; }

    // The case name only.
    const char *what() const noexcept override;

private:
    Kind m_kind;
};

inline size_t qHash(const NativeMigrationArchiveError &error, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(error.kind()), seed);
}

} // namespace TarselMacCore
