#pragma once

#include "ZuzodozizOrir/Assistant/AssistantOpaqueID.h"

#include <QByteArray>

namespace ZuzodozizOrir {

// One queued event envelope waiting to be stored on Drive: the event id it is queued under (as decoded
// from the envelope, so not trusted for sealing) and the JSON bytes of its AssistantCiphertextEnvelope,
// sent exactly as queued.
struct AssistantEncryptedOutboxEntry {
    AssistantOpaqueID eventID;
    QByteArray envelopeBytes;

    bool operator==(const AssistantEncryptedOutboxEntry &) const = default;
};

} // namespace ZuzodozizOrir
