/*
 * Converts custody records, and the identity binding nested in them, to and from JSON, and names
 * the cases of the custody error. The envelope's conversions go through the binding's in both
 * directions. The key names are spelled out separately for writing and reading, so renaming one on
 * a single side makes existing or new records undecodable.
 */
#include "TarselMacCore/Accounts/EnrollmentCustodyTypes.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore {

using namespace ZuzodozizOrir::Json;

nlohmann::json ProtectedEnrollmentBinding::toJson() const
{
    return {{"cloudSubject", cloudSubject.toStdString()}, {"cloudAuthority", cloudAuthority.toStdString()},
            {"cloudIssuer", cloudIssuer.toStdString()},   {"workspaceId", workspaceId.toStdString()},
            {"localOwnerId", localOwnerId.toStdString()}, {"localSessionId", localSessionId.toStdString()},
            {"clientKey", clientKey.toStdString()}};
}

ProtectedEnrollmentBinding ProtectedEnrollmentBinding::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    // Seven strings fill the members by position, so their order must follow the declaration; the
    // compiler would not notice a swap.
    return {required<QString>(json, "cloudSubject"), required<QString>(json, "cloudAuthority"),
            required<QString>(json, "cloudIssuer"),  required<QString>(json, "workspaceId"),
            required<QString>(json, "localOwnerId"), required<QString>(json, "localSessionId"),
            required<QString>(json, "clientKey")};
}

nlohmann::json ProtectedEnrollmentCustodyEnvelope::toJson() const
{
    // Starting from array() makes an empty capability list encode as []; a default-constructed
    // json without any push_back would stay null.
    nlohmann::json list = nlohmann::json::array();
    for (const QString &capability : capabilities)
        list.push_back(capability.toStdString());
    // The credential is flattened: its secret and expiry become top-level keys, which fromJson
    // puts back together. The secret is raw bytes, which a JSON string cannot hold in general,
    // hence Base64: the bytes 01 02 03 become "AQID".
    return {{"binding", binding.toJson()},
            {"generation", generation.toStdString()},
            {"capabilities", list},
            {"secret", credential.secret.toBase64().toStdString()},
            {"expiresAt", credential.expiresAt},
            {"committedAt", committedAt}};
}

ProtectedEnrollmentCustodyEnvelope ProtectedEnrollmentCustodyEnvelope::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    // A key added to toJson must be added to this list as well, or the records written with it are
    // refused on reading.
    rejectUnknownKeys(json, {"binding", "generation", "capabilities", "secret", "expiresAt", "committedAt"},
                      QStringLiteral("not a custody record"));
    ProtectedEnrollmentCustodyEnvelope envelope;
    envelope.binding = required<ProtectedEnrollmentBinding>(json, "binding");
    envelope.generation = required<QString>(json, "generation");
    envelope.capabilities = required<QList<QString>>(json, "capabilities");
    envelope.credential.secret = required<QByteArray>(json, "secret");
    envelope.credential.expiresAt = required<qint64>(json, "expiresAt");
    envelope.committedAt = required<qint64>(json, "committedAt");
    return envelope;
}

// Returns literals only, so nothing is allocated in a noexcept function; the keychain's status has
// to be taken from status().
const char *NativeEnrollmentCustodyError::what() const noexcept
{
    switch (m_kind) {
    case Kind::keychainRefused:
        return "NativeEnrollmentCustodyError.keychainRefused";
    case Kind::corruptItem:
        return "NativeEnrollmentCustodyError.corruptItem";
    case Kind::fenced:
        return "NativeEnrollmentCustodyError.fenced";
    case Kind::staleGeneration:
        return "NativeEnrollmentCustodyError.staleGeneration";
    case Kind::invalidGeneration:
        return "NativeEnrollmentCustodyError.invalidGeneration";
    case Kind::plaintextFallbackForbidden:
        return "NativeEnrollmentCustodyError.plaintextFallbackForbidden";
    }
    return "NativeEnrollmentCustodyError";
}

} // namespace TarselMacCore
