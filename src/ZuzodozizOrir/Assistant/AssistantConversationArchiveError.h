#pragma once

#include "ZuzodozizOrir/Assistant/AssistantEncryptedOutboxError.h"
#include "ZuzodozizOrir/Assistant/AssistantOpaqueID.h"

#include <exception>
#include <optional>

namespace ZuzodozizOrir {

// The archive's own failures. `eventID` is the id the case is about (the parent, head, ancestor or the
// new event); `reason` is the outbox's refusal for archivedButNotQueued. No user text.
class AssistantConversationArchiveError : public std::exception {
public:
    enum class Kind {
        parentNotFound,
        archivedButNotQueued,
        headNotFound,
        missingAncestor,
        cyclicAncestry,
        invalidKeyEpoch,
        generatedEventIDCollision,
        legacyMigrationRequired,
        invalidStoredEnvelope,
    };
    explicit AssistantConversationArchiveError(Kind kind, AssistantOpaqueID eventID = {},
                                               std::optional<AssistantEncryptedOutboxError> reason = {})
        : m_kind(kind)
        , m_eventID(std::move(eventID))
        , m_reason(reason)
    {
    }
    static AssistantConversationArchiveError archivedButNotQueued(AssistantOpaqueID eventID,
                                                                  AssistantEncryptedOutboxError reason)
    {
        return AssistantConversationArchiveError(Kind::archivedButNotQueued, std::move(eventID), reason);
    }

    Kind kind() const { return m_kind; }
    const AssistantOpaqueID &eventID() const { return m_eventID; }
    const std::optional<AssistantEncryptedOutboxError> &reason() const { return m_reason; }
    // The case's name, for test output and developer logs only.
    const char *what() const noexcept override;
    bool operator==(const AssistantConversationArchiveError &other) const
    {
        return m_kind == other.m_kind && m_eventID == other.m_eventID && m_reason == other.m_reason;
    }

private:
    Kind m_kind;
    AssistantOpaqueID m_eventID;
    std::optional<AssistantEncryptedOutboxError> m_reason;
};

} // namespace ZuzodozizOrir
