/*
 * Maps each kind of relay failure to a string literal, which stays valid after the exception is
 * gone.
 */
#include "ZuzodozizOrir/Assistant/AssistantWatchRelayError.h"

namespace ZuzodozizOrir {

const char *AssistantWatchRelayError::what() const noexcept
{
    switch (m_kind) {
    case Kind::invalidRequest:
        return "invalidRequest";
    case Kind::invalidResponse:
        return "invalidResponse";
    case Kind::payloadTooLarge:
        return "payloadTooLarge";
    }
    // Reached only if the kind holds a value outside the enumerators.
    return "AssistantWatchRelayError";
}

} // namespace ZuzodozizOrir
