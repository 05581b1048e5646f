#pragma once

#include "ZuzodozizOrir/Assistant/AssistantOpaqueID.h"

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// The JSON envelope of one encrypted conversation event, as stored, queued and moved to and from Drive.
// Version 2 is bound to an account scope; legacy version 1 carries none. Nonce, ciphertext and tag are
// unpadded base64url texts; `ciphertextHash` is the lower-case hexadecimal SHA-256 of their raw bytes.
//
// Reading is that of an ordinary object: any key order, unknown keys ignored, "accountScope" may be
// missing (or null), every other key is required with its type; the ids must be canonical opaque ids
// and the two numbers unsigned 32-bit. Nothing else is judged while reading: whether the version and
// scope fit together is `hasSupportedVersionShape`, and the rest is left to whoever opens the envelope.
struct AssistantCiphertextEnvelope {
    quint32 version = 0;
    quint32 keyEpoch = 0;
    std::optional<QString> accountScopeIdentifier;
    AssistantOpaqueID threadID;
    AssistantOpaqueID eventID;
    QString nonce;
    QString ciphertext;
    QString tag;
    QString ciphertextHash;

    static constexpr quint32 currentVersion = 2;
    static constexpr quint32 legacyVersion = 1;

    bool operator==(const AssistantCiphertextEnvelope &) const = default;

    // Version 2 with an "account-v1-" scope of 64 lower-case hexadecimal digits, or version 1 without a
    // scope.
    bool hasSupportedVersionShape() const;

    // Throws DecodingError.
    static AssistantCiphertextEnvelope fromJson(const nlohmann::json &json);
    // The whole bytes as one JSON document; throws DecodingError.
    static AssistantCiphertextEnvelope fromBytes(QByteArrayView bytes);

    // The absent scope is left out, never written as null.
    nlohmann::json toJson() const;
    // Compact, keys sorted, slashes unescaped: one envelope has one byte form.
    QByteArray toBytes() const;
};

} // namespace ZuzodozizOrir
