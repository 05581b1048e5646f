#pragma once

#include "ZuzodozizOrir/Assistant/AssistantOpaqueID.h"
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentContext.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace ZuzodozizOrir {

// The names of the files in an outbox folder. Every test matches the whole name byte for byte, so a
// name with anything before or after the expected form (a final line break included) is no name of
// ours: it is never read, counted or removed.
namespace AssistantOutboxFileNames {

// The event id's text + ".tarsel-event".
QByteArray eventFileName(const AssistantOpaqueID &eventID);
// The event id of an event file name: 22 base64url characters that decode canonically to 16 bytes,
// then ".tarsel-event". The id is untrusted.
std::optional<AssistantOpaqueID> eventIDFrom(QByteArrayView fileName);

// "assistant-segment-" + SHA-256 of the segment's identity (label and 0x00, thread id and segment id
// each with a 4-byte length, 8-byte revision) in lower-case hexadecimal + ".tarsel-segment". The
// account id and the previous hash are not part of the name.
QByteArray segmentFileName(const AssistantTranscriptSegmentContext &context);
// The 64 lower-case hexadecimal digits of a segment file name.
std::optional<QByteArray> segmentIdentityDigestFrom(QByteArrayView fileName);

// ".assistant-outbox-" + a fresh random UUID in upper case + ".tmp".
QByteArray newTemporaryFileName();
// Only that exact form: the UUID must read back as the same upper-case text (no braces, no lower case).
bool isTemporaryFileName(QByteArrayView fileName);

} // namespace AssistantOutboxFileNames

} // namespace ZuzodozizOrir
