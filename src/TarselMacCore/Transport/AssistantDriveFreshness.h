#pragma once

#include <QString>

#include <mutex>
#include <optional>

namespace TarselMacCore {

// One remembered pair of Drive revisions.
struct AssistantDriveFreshnessRevision {
    QString view;
    QString grant;

    bool operator==(const AssistantDriveFreshnessRevision &) const = default;
};

// The newest Drive view and grant revisions this transport has seen, one pair for key wraps and one
// for transcript segments. Later requests name them, and downloads must come from them. Each access
// reads or replaces one slot under the lock; the last replacement wins. Never persisted or cleared.
class AssistantDriveFreshness {
public:
    enum class Family { keyWraps, segments };

    std::optional<AssistantDriveFreshnessRevision> read(Family family) const
    {
        std::lock_guard lock(m_mutex);
        return family == Family::keyWraps ? m_keyWraps : m_segments;
    }

    void replace(Family family, AssistantDriveFreshnessRevision revision)
    {
        std::lock_guard lock(m_mutex);
        (family == Family::keyWraps ? m_keyWraps : m_segments) = std::move(revision);
    }

private:
    mutable std::mutex m_mutex;
    std::optional<AssistantDriveFreshnessRevision> m_keyWraps;
    std::optional<AssistantDriveFreshnessRevision> m_segments;
};

} // namespace TarselMacCore
