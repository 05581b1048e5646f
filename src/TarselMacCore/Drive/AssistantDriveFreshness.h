#pragma once

#include "ZuzodozizOrir/Assistant/AssistantDriveRecords.h"

#include <mutex>
#include <optional>

namespace TarselMacCore {

// The newest Drive view and grant revisions its client has seen, one pair for key wraps and one
// for transcript segments. Later requests name them, and downloads must come from them. Each access
// reads or replaces one slot under the lock; the last replacement wins. Never persisted or cleared.
class AssistantDriveFreshness {
public:
    enum class Family { keyWraps, segments };

    std::optional<ZuzodozizOrir::DriveRevisions> read(Family family) const
    {
        std::lock_guard lock(m_mutex);
        return family == Family::keyWraps ? m_keyWraps : m_segments;
    }

    void replace(Family family, ZuzodozizOrir::DriveRevisions revision)
    {
        std::lock_guard lock(m_mutex);
        (family == Family::keyWraps ? m_keyWraps : m_segments) = std::move(revision);
    }

private:
    mutable std::mutex m_mutex;
    std::optional<ZuzodozizOrir::DriveRevisions> m_keyWraps;
    std::optional<ZuzodozizOrir::DriveRevisions> m_segments;
};

} // namespace TarselMacCore
