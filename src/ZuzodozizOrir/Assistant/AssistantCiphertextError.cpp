/*
 * Maps the kind an assistant encryption error carries to a fixed C string spelling the
 * enumerator's own name.
 */
#include "ZuzodozizOrir/Assistant/AssistantCiphertextError.h"

namespace ZuzodozizOrir {

const char *AssistantCiphertextError::what() const noexcept
{
    // There is no default label, so a compiler with switch warnings on can point out a new kind
    // that has no name here. Only string literals are returned: nothing is allocated, and the
    // pointer stays valid after the exception is gone.
    switch (m_kind) {
    case Kind::invalidRecoveryKey:
        return "invalidRecoveryKey";
    case Kind::invalidDataKey:
        return "invalidDataKey";
    case Kind::invalidKeyID:
        return "invalidKeyID";
    case Kind::invalidTranscriptContext:
        return "invalidTranscriptContext";
    case Kind::invalidRevision:
        return "invalidRevision";
    case Kind::invalidPreviousHash:
        return "invalidPreviousHash";
    case Kind::randomGenerationFailed:
        return "randomGenerationFailed";
    case Kind::invalidAccountScope:
        return "invalidAccountScope";
    case Kind::invalidOpaqueID:
        return "invalidOpaqueID";
    case Kind::invalidKeyEpoch:
        return "invalidKeyEpoch";
    case Kind::invalidNonce:
        return "invalidNonce";
    case Kind::invalidEnvelope:
        return "invalidEnvelope";
    case Kind::unsupportedVersion:
        return "unsupportedVersion";
    case Kind::payloadTooLarge:
        return "payloadTooLarge";
    case Kind::authenticationFailed:
        return "authenticationFailed";
    case Kind::encryptionFailed:
        return "encryptionFailed";
    }
    // Reached only when m_kind holds a value outside the enumerators, for instance one made by a
    // cast.
    return "AssistantCiphertextError";
}

} // namespace ZuzodozizOrir
