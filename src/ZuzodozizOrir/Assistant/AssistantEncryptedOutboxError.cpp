/*
 * Maps the kind an outbox failure carries to a fixed string literal, so what() allocates nothing
 * and its pointer stays valid after the exception is destroyed.
 */
#include "ZuzodozizOrir/Assistant/AssistantEncryptedOutboxError.h"

namespace ZuzodozizOrir {

const char *AssistantEncryptedOutboxError::what() const noexcept
{
    // Without a default label, a compiler that warns about unhandled enumerators points here when
    // a kind is added.
    switch (m_kind) {
    case Kind::invalidDirectory:
        return "invalidDirectory";
    case Kind::invalidEnvelopeBytes:
        return "invalidEnvelopeBytes";
    case Kind::eventIDMismatch:
        return "eventIDMismatch";
    case Kind::conflictingEvent:
        return "conflictingEvent";
    case Kind::invalidSegmentBytes:
        return "invalidSegmentBytes";
    case Kind::segmentKeyIDMismatch:
        return "segmentKeyIDMismatch";
    case Kind::conflictingSegment:
        return "conflictingSegment";
    case Kind::entryTooLarge:
        return "entryTooLarge";
    case Kind::capacityExceeded:
        return "capacityExceeded";
    case Kind::unsafeStorage:
        return "unsafeStorage";
    case Kind::storageFailure:
        return "storageFailure";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "unknown";
}

} // namespace ZuzodozizOrir
