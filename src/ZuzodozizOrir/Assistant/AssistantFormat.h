#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Every label, magic, version, size and file-name part of the encrypted assistant formats, in one place.
// These formats keep the assistant history encrypted at rest and in backup: what is stored or uploaded is
// ciphertext only (a reply's context does travel decrypted to inference).
//
// These bytes are shared by every device that reads the same history: they decide every derived key, every
// tag and every file name. Changing one is a format break that needs a new version, never an edit. Each
// value is pinned by a known-answer test. Labels are ASCII; where a format follows a label with a 0x00
// byte, the byte is written by the code that builds the layout, not stored here.
namespace ZuzodozizOrir::AssistantFormat {

// Default conversation id: SHA-256 salt of the account scope, then the HKDF info.
inline constexpr std::string_view defaultThreadScopeLabel = "tarsel.assistant.default-thread.account-salt.v1";
inline constexpr std::string_view defaultThreadIDLabel = "tarsel.assistant.default-thread.thread-id.v1";
static_assert(defaultThreadScopeLabel.size() == 47);
static_assert(defaultThreadIDLabel.size() == 44);

// Event envelope: additional data labels, per-event key info labels and the HKDF salt.
inline constexpr std::string_view eventAADLabelV1 = "tarsel.assistant.event.aad.v1";
inline constexpr std::string_view eventAADLabelV2 = "tarsel.assistant.event.scoped.v2";
inline constexpr std::string_view eventKeyLabelV1 = "tarsel.assistant.event-key.legacy.v1";
inline constexpr std::string_view eventKeyLabelV2 = "tarsel.assistant.event-key.scoped.v2";
inline constexpr std::string_view eventKeySaltLabel = "tarsel.assistant.event-key.hkdf-salt.v1";
static_assert(eventAADLabelV1.size() == 29);
static_assert(eventAADLabelV2.size() == 32);
static_assert(eventKeyLabelV1.size() == 36);
static_assert(eventKeyLabelV2.size() == 36);
static_assert(eventKeySaltLabel.size() == 39);

inline constexpr std::uint32_t eventEnvelopeVersion = 2;
inline constexpr std::uint32_t eventEnvelopeLegacyVersion = 1;
inline constexpr std::size_t eventMaximumPlaintextBytes = 1'048'576;
// The padded base64 length of the largest ciphertext: a longer text is refused before decoding.
inline constexpr std::size_t eventMaximumCiphertextTextBytes = 1'398'104;
static_assert(eventMaximumCiphertextTextBytes == (eventMaximumPlaintextBytes + 2) / 3 * 4);

// AES-256-GCM as every format here uses it.
inline constexpr std::size_t keyBytes = 32;
inline constexpr std::size_t keyIDBytes = 16;
inline constexpr std::size_t nonceBytes = 12;
inline constexpr std::size_t tagBytes = 16;
inline constexpr std::size_t sha256Bytes = 32;
// Unpadded base64url lengths of the values above.
inline constexpr std::size_t nonceTextBytes = 16;
inline constexpr std::size_t tagTextBytes = 22;
inline constexpr std::size_t opaqueIDTextBytes = 22;
inline constexpr std::size_t opaqueIDBytes = 16;
inline constexpr std::size_t sha256HexBytes = 64;

// Key wrap blob: magic, version, key id, nonce, wrapped data key, tag.
inline constexpr std::string_view keyWrapMagic = "TTRK";
inline constexpr std::uint8_t keyWrapVersion = 1;
inline constexpr std::string_view keyWrapLabel = "tarsel.assistant.key-wrap.v1";
static_assert(keyWrapMagic.size() == 4);
static_assert(keyWrapLabel.size() == 28);
inline constexpr std::size_t keyWrapHeaderBytes = 4 + 1 + keyIDBytes;
inline constexpr std::size_t keyWrapBlobBytes = keyWrapHeaderBytes + nonceBytes + keyBytes + tagBytes;
static_assert(keyWrapBlobBytes == 81);

// Transcript segment blob: magic, version, key id, nonce, ciphertext, tag.
inline constexpr std::string_view segmentMagic = "TTRS";
inline constexpr std::uint8_t segmentVersion = 1;
inline constexpr std::string_view segmentLabel = "tarsel.assistant.segment.v1";
static_assert(segmentMagic.size() == 4);
static_assert(segmentLabel.size() == 27);
inline constexpr std::size_t segmentHeaderBytes = 4 + 1 + keyIDBytes;
inline constexpr std::size_t segmentOverheadBytes = segmentHeaderBytes + nonceBytes + tagBytes;
inline constexpr std::size_t segmentMaximumBlobBytes = 5 * 1024 * 1024;
inline constexpr std::size_t segmentMaximumPlaintextBytes = segmentMaximumBlobBytes - segmentOverheadBytes;
static_assert(segmentOverheadBytes == 49);
static_assert(segmentMaximumPlaintextBytes == 5'242'831);
// Account, thread and segment ids of a segment context and the account id of a key wrap.
inline constexpr std::size_t transcriptIdentifierMaximumBytes = 512;

// Recovery code: the current prefix and the legacy form's prefix and checksum.
inline constexpr std::string_view recoveryCodePrefix = "TRSLK1.";
inline constexpr std::string_view legacyRecoveryCodePrefix = "TRS1";
inline constexpr std::string_view legacyChecksumLabel = "tarsel.assistant.recovery-code.trs1.check";
static_assert(recoveryCodePrefix.size() == 7);
static_assert(legacyChecksumLabel.size() == 41);
inline constexpr std::size_t legacyChecksumHexBytes = 10;

// Account scope identifier: "account-v1-" and 64 lower-case hexadecimal digits.
inline constexpr std::string_view accountScopePrefix = "account-v1-";
inline constexpr std::size_t accountScopeBytes = 75;
static_assert(accountScopePrefix.size() + sha256HexBytes == accountScopeBytes);
// The default conversation's scope text, after trimming.
inline constexpr std::size_t defaultThreadScopeMaximumBytes = 512;

// Outbox and event store: file names, the segment record and the name of a segment's identity.
inline constexpr std::string_view eventFileSuffix = ".tarsel-event";
inline constexpr std::string_view segmentFilePrefix = "assistant-segment-";
inline constexpr std::string_view segmentFileSuffix = ".tarsel-segment";
inline constexpr std::string_view temporaryFilePrefix = ".assistant-outbox-";
inline constexpr std::string_view temporaryFileSuffix = ".tmp";
inline constexpr std::string_view lockFileName = ".outbox.lock";
inline constexpr std::string_view eventStoreFolderName = "events";
inline constexpr std::string_view segmentRecordMagic = "TTLO";
inline constexpr std::uint8_t segmentRecordVersion = 1;
inline constexpr std::string_view segmentIdentityLabel = "tarsel.assistant.outbox.segment-name.v1";
static_assert(segmentRecordMagic.size() == 4);
static_assert(segmentIdentityLabel.size() == 39);

} // namespace ZuzodozizOrir::AssistantFormat
