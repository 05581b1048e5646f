#pragma once

#include "ZuzodozizOrir/Assistant/AssistantConversationEvent.h"

namespace ZuzodozizOrir {

// One decrypted, authenticated event of the assistant conversation, as the archive hands it on.
struct AssistantConversationArchiveRecord {
    AssistantConversationEvent message;

    bool operator==(const AssistantConversationArchiveRecord &) const = default;
};

} // namespace ZuzodozizOrir
