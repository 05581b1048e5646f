#pragma once

#include "ZuzodozizOrir/Assistant/AssistantEncryptedSegmentOutboxEntry.h"
#include "ZuzodozizOrir/Assistant/AssistantKeys.h"

#include <QByteArray>
#include <QByteArrayView>

namespace ZuzodozizOrir {

// The record of one stored transcript segment: its own magic, version 1, account, thread and segment ids
// (each with a 4-byte length, at most 512 bytes), 8-byte revision, previous hash with a 4-byte length (0
// or 32), the raw 16-byte key id, and the segment blob with a 4-byte length; big-endian, nothing after.
namespace AssistantSegmentRecord {

// The whole size of the record of `entry`.
qsizetype encodedSize(const AssistantEncryptedSegmentOutboxEntry &entry);
QByteArray encode(const AssistantEncryptedSegmentOutboxEntry &entry);
// Every departure from the layout, an invalid id, revision 0, or a blob that fails
// `validateSegmentEnvelope` throws AssistantEncryptedOutboxError::unsafeStorage: a record is read only
// from disk, where it was checked on the way in.
AssistantEncryptedSegmentOutboxEntry decode(QByteArrayView record, qsizetype maximumEnvelopeBytes);

// The blob's own header: more than 48 bytes and at most `maximumBytes`, the segment magic, version 1
// (invalidSegmentBytes), then the key id (segmentKeyIDMismatch). Throws AssistantEncryptedOutboxError.
void validateSegmentEnvelope(QByteArrayView envelope, const AssistantKeyID &keyID, qsizetype maximumBytes);

} // namespace AssistantSegmentRecord

} // namespace ZuzodozizOrir
