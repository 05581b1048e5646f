#pragma once

#include <exception>

namespace ZuzodozizOrir {

// The one failure type of the assistant encryption (keys, ids, event envelopes, key wraps, segments).
// It carries no text for the user and nothing of the data that failed: the caller words the message.
class AssistantCiphertextError : public std::exception {
public:
    enum class Kind {
        invalidRecoveryKey,
        invalidDataKey,
        invalidKeyID,
        invalidTranscriptContext,
        invalidRevision,
        invalidPreviousHash,
        randomGenerationFailed,
        invalidAccountScope,
        invalidOpaqueID,
        invalidKeyEpoch,
        invalidNonce,
        invalidEnvelope,
        unsupportedVersion,
        payloadTooLarge,
        authenticationFailed,
        encryptionFailed,
    };
    explicit AssistantCiphertextError(Kind kind)
        : m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    // The case's name, for test output and developer logs only.
    const char *what() const noexcept override;
    bool operator==(const AssistantCiphertextError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

} // namespace ZuzodozizOrir
