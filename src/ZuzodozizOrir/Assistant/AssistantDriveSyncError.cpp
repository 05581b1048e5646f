/*
 * Gives each kind of synchronisation error a fixed text naming its case, so describing an error
 * allocates nothing and cannot fail.
 */
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncError.h"

namespace ZuzodozizOrir {

const char *AssistantDriveSyncError::what() const noexcept
{
    switch (m_kind) {
    case Kind::invalidListing:
        return "invalidListing";
    case Kind::invalidEnvelope:
        return "invalidEnvelope";
    case Kind::unauthenticatedEnvelope:
        return "unauthenticatedEnvelope";
    case Kind::invalidReceipt:
        return "invalidReceipt";
    case Kind::synchronizationInProgress:
        return "synchronizationInProgress";
    case Kind::accountChanged:
        return "accountChanged";
    case Kind::conflictingEvent:
        return "conflictingEvent";
    case Kind::conflictingSegment:
        return "conflictingSegment";
    case Kind::invalidKeyWrap:
        return "invalidKeyWrap";
    case Kind::invalidSegment:
        return "invalidSegment";
    case Kind::binaryTransportUnavailable:
        return "binaryTransportUnavailable";
    case Kind::legacyMigrationRequired:
        return "legacyMigrationRequired";
    }
    // Reached only when m_kind holds a value outside the enumeration. The switch has no default on
    // purpose of coverage: a compiler that warns about unhandled enumerators then points at a kind
    // added without a text.
    return "AssistantDriveSyncError";
}

} // namespace ZuzodozizOrir
