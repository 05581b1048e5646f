/*
 * Converts the encrypted event envelope to and from JSON and tells whether its version and scope
 * fit together. Bytes are parsed into a JSON value, from which the fields are read one by one;
 * writing takes the same way back. Reading does not call the version check, so whoever uses an
 * envelope has to ask for it.
 */
#include "ZuzodozizOrir/Assistant/AssistantCiphertextEnvelope.h"

#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

#include <QRegularExpression>

#include <limits>

namespace ZuzodozizOrir {

using namespace Json;

namespace {

// The range is checked in 64 bits before narrowing: 4294967295 passes, while -1 and 4294967296
// throw. A bare cast would wrap 4294967296 to 0.
quint32 requiredUInt32(const nlohmann::json &object, std::string_view key)
{
    const qint64 value = requiredWith(object, key, [](const nlohmann::json &json) {
        const qint64 number = readInteger(json);
        if (number < 0 || number > std::numeric_limits<quint32>::max())
            throw DecodingError::dataCorrupted(
                QStringLiteral("Number does not fit in an unsigned 32-bit value."));
        return number;
    });
    return static_cast<quint32>(value);
}

} // namespace

bool AssistantCiphertextEnvelope::hasSupportedVersionShape() const
{
    // Compiled once and shared by later calls. The pattern is anchored at both ends, so 63 or 65
    // digits, or text after the digits, do not match.
    static const QRegularExpression scope(
        QRegularExpression::anchoredPattern(QStringLiteral("account-v1-[a-f0-9]{64}")));
    if (version == currentVersion)
        return accountScopeIdentifier && scope.match(*accountScopeIdentifier).hasMatch();
    if (version == legacyVersion)
        return !accountScopeIdentifier.has_value();
    // Any other number, including the default 0 of an envelope not yet filled, is unsupported.
    return false;
}

// The first key that is missing or does not fit throws, so a half-filled envelope is never
// returned. An unknown version such as 7 still reads and is caught only by
// `hasSupportedVersionShape`.
AssistantCiphertextEnvelope AssistantCiphertextEnvelope::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    AssistantCiphertextEnvelope envelope;
    envelope.version = requiredUInt32(json, "v");
    envelope.keyEpoch = requiredUInt32(json, "keyEpoch");
    envelope.accountScopeIdentifier = optional<QString>(json, "accountScope");
    envelope.threadID = required<AssistantOpaqueID>(json, "threadId");
    envelope.eventID = required<AssistantOpaqueID>(json, "eventId");
    envelope.nonce = required<QString>(json, "nonce");
    envelope.ciphertext = required<QString>(json, "ciphertext");
    envelope.tag = required<QString>(json, "tag");
    envelope.ciphertextHash = required<QString>(json, "ciphertextHash");
    return envelope;
}

AssistantCiphertextEnvelope AssistantCiphertextEnvelope::fromBytes(QByteArrayView bytes)
{
    return fromJson(parseOrThrow(bytes));
}

// The key names must match those in `fromJson`; several differ from the member names, such as "v"
// for `version` and "accountScope" for `accountScopeIdentifier`.
nlohmann::json AssistantCiphertextEnvelope::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    object["v"] = version;
    object["keyEpoch"] = keyEpoch;
    putIfPresent(object, "accountScope", accountScopeIdentifier);
    put(object, "threadId", threadID);
    put(object, "eventId", eventID);
    put(object, "nonce", nonce);
    put(object, "ciphertext", ciphertext);
    put(object, "tag", tag);
    put(object, "ciphertextHash", ciphertextHash);
    return object;
}

QByteArray AssistantCiphertextEnvelope::toBytes() const
{
    // nlohmann's objects keep their keys sorted and it never escapes "/".
    return serialize(toJson());
}

} // namespace ZuzodozizOrir
