#pragma once

#include <QtGlobal>

// The fixed texts and limits of the previous desktop application's migration export. The exporting side
// uses the same values; the two labels are pinned by known-answer tests, and changing either makes every
// existing export unreadable (the authenticated-data label) or every version-2 folder fingerprint differ
// (the fingerprint label).
namespace TarselMacCore::NativeMigrationFormat {

// The decrypted payload's format tag, and the envelope's.
inline constexpr char payloadFormat[] = "com.tarsel.native-migration";
inline constexpr char envelopeFormat[] = "com.tarsel.native-migration.encrypted";
inline constexpr char algorithm[] = "AES-256-GCM";

inline constexpr int version = 2;       // current export version
inline constexpr int legacyVersion = 1; // older export version, still accepted

// The largest export file, and the largest decrypted payload.
inline constexpr qint64 maximumBytes = 1048576;

// The additional authenticated data is this label (38 ASCII characters, the last a colon) followed by the
// envelope's version in decimal.
inline constexpr char authenticatedDataLabel[] = "tarsel.native-migration.encrypted.aad:";
static_assert(sizeof(authenticatedDataLabel) - 1 == 38);

// The domain label (48 ASCII characters) that opens the hashed text of a version-2 folder fingerprint.
inline constexpr char fingerprintLabel[] = "com.tarsel.native-migration.root-fingerprint.v2:";
static_assert(sizeof(fingerprintLabel) - 1 == 48);

inline constexpr int nonceBytes = 12;
inline constexpr int tagBytes = 16;
inline constexpr int recoveryKeyBytes = 32;
inline constexpr int recoveryKeyCharacters = 43;

} // namespace TarselMacCore::NativeMigrationFormat
