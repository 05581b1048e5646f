#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace TarselMacCore {

// Where the export was made. Only the two fingerprints drive anything: they prove that an import names
// the folders the export was made from.
struct NativeMigrationSource {
    QString appVersion;              // at most 64 characters; may be empty
    QString dataRootFingerprint;     // 64 lower-case hex digits
    QString userDataRootFingerprint; // 64 lower-case hex digits
    bool computerPairingPresent = false;

    bool operator==(const NativeMigrationSource &) const = default;
};

// The companion's two switches as the previous application had them.
struct NativeMigrationPreferences {
    bool companionEnabled = false;
    bool keepAwake = false;

    bool operator==(const NativeMigrationPreferences &) const = default;
};

// The tool-integration credentials the export carries. The broker token and the installation id come
// together or not at all.
struct NativeMigrationCredentials {
    std::optional<QString> composioAPIKey;         // 1 to 4,096 characters
    std::optional<QString> composioBrokerToken;    // exactly 64 lower-case hex digits
    std::optional<QString> composioInstallationID; // 1 to 128 characters, not only white space

    bool operator==(const NativeMigrationCredentials &) const = default;
};

// The decrypted contents of a migration export.
struct NativeMigrationPayload {
    int version = 0; // 1 or 2, equal to the envelope's
    QUuid exportID;
    QDateTime exportedAt;
    NativeMigrationSource source;
    NativeMigrationPreferences preferences;
    NativeMigrationCredentials credentials;

    bool operator==(const NativeMigrationPayload &) const = default;
};

} // namespace TarselMacCore
