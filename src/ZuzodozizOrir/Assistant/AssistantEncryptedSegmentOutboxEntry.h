#pragma once

#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentContext.h"

#include <QByteArray>

namespace ZuzodozizOrir {

// One queued transcript segment waiting to be stored on Drive.
struct AssistantEncryptedSegmentOutboxEntry {
    AssistantTranscriptSegmentContext context;
    QByteArray keyID; // 16 bytes
    QByteArray envelopeBytes;

    bool operator==(const AssistantEncryptedSegmentOutboxEntry &) const = default;
};

} // namespace ZuzodozizOrir
