#pragma once

#include <QByteArray>
#include <QString>

namespace ZuzodozizOrir {

// One queued event envelope waiting to be stored on Drive: the event id it is queued under and the JSON
// bytes of its AssistantCiphertextEnvelope, sent exactly as queued.
struct AssistantEncryptedOutboxEntry {
    QString eventID;
    QByteArray envelopeBytes;

    bool operator==(const AssistantEncryptedOutboxEntry &) const = default;
};

} // namespace ZuzodozizOrir
