#pragma once

#include "ZuzodozizOrir/Assistant/AssistantConversationEvent.h"
#include "ZuzodozizOrir/Assistant/AssistantOpaqueID.h"

#include <QString>

class QDebug;

namespace ZuzodozizOrir {

// One decrypted, authenticated event of the assistant conversation, as the archive hands it on.
struct AssistantConversationArchiveRecord {
    AssistantOpaqueID threadID;
    AssistantOpaqueID eventID;
    // 2 or 1 for a legacy JSON envelope (its own version field); 1 for a transcript segment.
    quint32 envelopeVersion = 0;
    // True for an event read from or written as a legacy JSON envelope, false for a segment.
    bool isLegacyJSON = false;
    AssistantConversationEvent message;

    bool operator==(const AssistantConversationArchiveRecord &) const = default;

    // The role only, never the text: "AssistantConversationArchiveRecord(role: user, text: <redacted>)".
    QString debugDescription() const;
};

QDebug operator<<(QDebug debug, const AssistantConversationArchiveRecord &record);

} // namespace ZuzodozizOrir
