#pragma once

#include <nlohmann/json.hpp>

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <optional>

namespace ZuzodozizOrir {

class AssistantCiphertextCodec;
class AssistantRecoveryKey;

// The id of a conversation (thread) or of one event of the encrypted assistant history: 16 bytes as
// unpadded base64url, 22 characters. Only the canonical text of 16 bytes is an id, so one id has exactly
// one text (the last character's spare bits are zero).
//
// An id is trusted for sealing only when this process made it: `generate()`, `defaultConversation()`, or
// the event codec re-issuing the ids of an envelope that just authenticated. Ids read from outside
// (JSON, file names) name what a sender claims and cannot be sealed into a new envelope. Trust is not
// part of equality or hashing: a trusted and an untrusted id with the same text are equal.
class AssistantOpaqueID {
public:
    // No id: an empty, untrusted placeholder that no codec accepts.
    AssistantOpaqueID() = default;

    const QString &rawValue() const { return m_rawValue; }
    bool isTrustedForSealing() const { return m_trusted; }

    static bool isCanonical(const QString &text);

    // 16 fresh random bytes, trusted. Throws AssistantCiphertextError::randomGenerationFailed.
    static AssistantOpaqueID generate();
    // The same conversation id on every device for the same recovery key and account scope (white space
    // around the scope does not count). Throws AssistantCiphertextError: invalidOpaqueID for a scope that
    // is blank or longer than 512 UTF-8 bytes.
    static AssistantOpaqueID defaultConversation(const AssistantRecoveryKey &key,
                                                 const QString &accountScope);

    // An id read from outside (a file name, a stored record): untrusted; nothing unless canonical.
    static std::optional<AssistantOpaqueID> untrusted(const QString &text);

    // A JSON string that is a canonical id, untrusted; anything else throws DecodingError
    // ("Invalid opaque assistant identifier").
    static AssistantOpaqueID fromJson(const nlohmann::json &json);
    nlohmann::json toJson() const;

    bool operator==(const AssistantOpaqueID &other) const { return m_rawValue == other.m_rawValue; }

private:
    // Nothing unless canonical.
    static std::optional<AssistantOpaqueID> make(const QString &text, bool trusted);

    QString m_rawValue;
    bool m_trusted = false;

    friend class AssistantCiphertextCodec; // re-issues the ids of an authenticated envelope
};

inline size_t qHash(const AssistantOpaqueID &id, size_t seed = 0)
{
    return qHash(id.rawValue(), seed);
}

} // namespace ZuzodozizOrir
