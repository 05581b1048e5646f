#pragma once

#include <QHashFunctions>

#include <exception>

namespace ZuzodozizOrir {

// The one failure type of the outbox folder engine, its queue operations and the event store built on
// it. The cases carry no user text and nothing of the bytes that failed; callers map them.
class AssistantEncryptedOutboxError : public std::exception {
public:
    enum class Kind {
        invalidDirectory,
        invalidEnvelopeBytes,
        eventIDMismatch,
        conflictingEvent,
        invalidSegmentBytes,
        segmentKeyIDMismatch,
        conflictingSegment,
        entryTooLarge,
        capacityExceeded,
        unsafeStorage,
        storageFailure,
    };
    explicit AssistantEncryptedOutboxError(Kind kind)
        : m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    // The case's name, for test output and developer logs only.
    const char *what() const noexcept override;
    bool operator==(const AssistantEncryptedOutboxError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

inline size_t qHash(const AssistantEncryptedOutboxError &error, size_t seed = 0)
{
    return ::qHash(int(error.kind()), seed);
}

} // namespace ZuzodozizOrir
