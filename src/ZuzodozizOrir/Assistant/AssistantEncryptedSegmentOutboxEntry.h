#pragma once

#include "ZuzodozizOrir/Assistant/AssistantKeys.h"
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentContext.h"

#include <QByteArray>

namespace ZuzodozizOrir {

// One queued transcript segment waiting to be stored on Drive: its validated context, the id of the key
// that sealed it and the segment blob.
struct AssistantEncryptedSegmentOutboxEntry {
    AssistantTranscriptSegmentContext context;
    AssistantKeyID keyID;
    QByteArray envelopeBytes;

    bool operator==(const AssistantEncryptedSegmentOutboxEntry &) const = default;
};

} // namespace ZuzodozizOrir
