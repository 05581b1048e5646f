#pragma once

#include <QHashFunctions>

#include <exception>

namespace ZuzodozizOrir {

// Why a Drive synchronisation of the encrypted assistant history stopped. The cases carry no user text
// and nothing of the data that failed; the caller words the message.
class AssistantDriveSyncError : public std::exception {
public:
    enum class Kind {
        // A listing or one of its objects breaks its rules, or downloaded bytes miss the listed checksum.
        invalidListing,
        invalidEnvelope,
        unauthenticatedEnvelope,
        // An upload receipt does not confirm what was sent.
        invalidReceipt,
        synchronizationInProgress,
        // The server no longer confirms the account this synchronisation serves.
        accountChanged,
        conflictingEvent,
        conflictingSegment,
        // The key wraps on Drive do not match the key bundle: possibly another device's recovery key.
        invalidKeyWrap,
        invalidSegment,
        binaryTransportUnavailable,
        legacyMigrationRequired,
    };
    explicit AssistantDriveSyncError(Kind kind)
        : m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    // The case's name, for test output and developer logs only.
    const char *what() const noexcept override;
    bool operator==(const AssistantDriveSyncError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

inline size_t qHash(const AssistantDriveSyncError &error, size_t seed = 0)
{
    return ::qHash(int(error.kind()), seed);
}

// What one synchronisation did, in counts of events (or segments).
struct AssistantDriveSyncResult {
    int downloadedEventCount = 0;
    int queuedEventCount = 0;
    int uploadedEventCount = 0;
    int legacyUnsyncedEventCount = 0;
    int localEventCount = 0;
    int remoteEventCount = 0;

    bool operator==(const AssistantDriveSyncResult &) const = default;
};

} // namespace ZuzodozizOrir
