#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <exception>
#include <optional>

namespace TarselMacCore {

// The identity an enrollment client key is bound to: the account in the cloud and this computer's local
// session. Encoded with exactly its seven keys; decoding needs all seven as strings and drops any other.
struct ProtectedEnrollmentBinding {
    QString cloudSubject;
    QString cloudAuthority;
    QString cloudIssuer;
    QString workspaceId;
    QString localOwnerId;
    QString localSessionId;
    QString clientKey;

    bool operator==(const ProtectedEnrollmentBinding &) const = default;

    nlohmann::json toJson() const;
    // Throws DecodingError.
    static ProtectedEnrollmentBinding fromJson(const nlohmann::json &json);
};

// One pending custody attempt, named by its intent id. Capabilities compare in order.
struct NativeEnrollmentCustodyAttempt {
    QString intentId;
    QString clientKey;
    QString custodyGeneration; // a decimal number; a newer attempt has a larger one
    ProtectedEnrollmentBinding binding;
    QString platform;
    QList<QString> capabilities;

    bool operator==(const NativeEnrollmentCustodyAttempt &) const = default;
};

enum class NativeEnrollmentCustodyBeginResult {
    begun,            // now held; earlier attempts for the same client key are superseded
    alreadyHeld,      // an attempt with this intent id is already held
    fenced,           // the client key is fenced: nothing more is taken into custody for it
    staleGeneration,  // a newer generation of this client key was already seen
    storeUnavailable, // the keychain could not be asked
};

enum class NativeEnrollmentCustodyOutcome {
    committed,     // the minted credential is in the keychain
    unknownIntent, // no such attempt is held
    alreadyClaimed,
    cancelled,   // cancelled before or while minting; anything minted was dropped
    superseded,  // a newer attempt or a reset came first; anything minted was dropped
    mintFailed,  // the mint function threw
    storeFailed, // the keychain refused the commit (a fence or a newer generation included)
};

// What the mint function is asked for.
struct NativeEnrollmentCustodyMintRequest {
    QString intentId;
    QString clientKey;
    QString custodyGeneration;
    ProtectedEnrollmentBinding binding;
    QString platform;
    QList<QString> capabilities;

    bool operator==(const NativeEnrollmentCustodyMintRequest &) const = default;
};

// The credential the mint function issued. Its secret goes only to the keychain.
struct NativeEnrollmentIssuedCredential {
    QByteArray secret;
    qint64 expiresAt = 0; // milliseconds since 1970 as the clock reads them; 0 when it does not expire

    bool operator==(const NativeEnrollmentIssuedCredential &) const = default;
};

// What the custody store is asked to keep.
struct ProtectedEnrollmentCustodyRequest {
    ProtectedEnrollmentBinding binding; // names the client key
    QString generation;
    QList<QString> capabilities;
    NativeEnrollmentIssuedCredential credential;
    qint64 committedAt = 0;

    bool operator==(const ProtectedEnrollmentCustodyRequest &) const = default;
};

// A committed custody record as the keychain holds it.
struct ProtectedEnrollmentCustodyEnvelope {
    ProtectedEnrollmentBinding binding;
    QString generation;
    QList<QString> capabilities;
    NativeEnrollmentIssuedCredential credential;
    qint64 committedAt = 0;

    bool operator==(const ProtectedEnrollmentCustodyEnvelope &) const = default;

    nlohmann::json toJson() const;
    // Exactly its own keys. Throws DecodingError.
    static ProtectedEnrollmentCustodyEnvelope fromJson(const nlohmann::json &json);
};

// A read that does not throw.
struct ProtectedEnrollmentCustodyRead {
    enum class Kind { absent, present, unavailable };
    Kind kind = Kind::absent;
    std::optional<ProtectedEnrollmentCustodyEnvelope> envelope; // present only

    bool operator==(const ProtectedEnrollmentCustodyRead &) const = default;
};

class NativeEnrollmentCustodyError : public std::exception {
public:
    enum class Kind {
        keychainRefused, // with the keychain's status
        corruptItem,     // an item that is not a custody record
        fenced,
        staleGeneration,
        invalidGeneration,
        plaintextFallbackForbidden,
    };

    explicit NativeEnrollmentCustodyError(Kind kind, int status = 0)
        : m_kind(kind)
        , m_status(status)
    {
    }
    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    bool operator==(const NativeEnrollmentCustodyError &other) const
    {
        return m_kind == other.m_kind && m_status == other.m_status;
    }
    // The case name only: never a key, a binding or a credential.
    const char *what() const noexcept override;

private:
    Kind m_kind;
    int m_status;
};

} // namespace TarselMacCore
