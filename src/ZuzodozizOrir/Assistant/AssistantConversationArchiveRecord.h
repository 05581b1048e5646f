#pragma once

#include <QString>

namespace ZuzodozizOrir {

// Who wrote an event of the assistant conversation.
enum class AssistantConversationRole { user, assistant };

// The content of one conversation event.
struct AssistantConversationEvent {
    AssistantConversationRole role = AssistantConversationRole::user;
    QString text;

    bool operator==(const AssistantConversationEvent &) const = default;
};

// One decrypted, authenticated event of the assistant conversation, as the archive hands it on.
struct AssistantConversationArchiveRecord {
    AssistantConversationEvent message;

    bool operator==(const AssistantConversationArchiveRecord &) const = default;
};

} // namespace ZuzodozizOrir
