#pragma once

#include <QByteArray>
#include <QString>

namespace ZuzodozizOrir {

// Where a sealed transcript segment belongs: its account, thread, segment and chain position.
struct AssistantTranscriptSegmentContext {
    QString accountID; // the account scope identifier
    QString threadID;
    QString segmentID;
    quint64 revision = 0;
    QByteArray previousEncryptedSegmentHash; // empty for the first link of a chain, else 32 bytes

    bool operator==(const AssistantTranscriptSegmentContext &) const = default;
};

// One queued transcript segment waiting to be stored on Drive.
struct AssistantEncryptedSegmentOutboxEntry {
    AssistantTranscriptSegmentContext context;
    QByteArray keyID; // 16 bytes
    QByteArray envelopeBytes;

    bool operator==(const AssistantEncryptedSegmentOutboxEntry &) const = default;
};

} // namespace ZuzodozizOrir
