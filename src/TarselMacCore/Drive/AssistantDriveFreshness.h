#pragma once

#include "TarselMacCore/Drive/AssistantDriveRecords.h"

#include <mutex>
#include <optional>

namespace TarselMacCore {

// The newest Drive view and grant revisions its client has seen, one pair for key wraps and one
// for transcript segments. Later requests name them, and downloads must come from them. Each access
// reads or replaces one slot under the lock; the last replacement wins. Never persisted or cleared.
class AssistantDriveFreshness {
public:
    enum class Family { keyWraps, segments };

    std::optional<DriveRevisions> read(Family family) const
    {
        std::lock_guard lock(m_mutex);
        return family == Family::keyWraps ? m_keyWraps : m_segments;
    }

    void replace(Family family, DriveRevisions revision)
    {
        std::lock_guard lock(m_mutex);
        (family == Family::keyWraps ? m_keyWraps : m_segments) = std::move(revision);
    }

private:
    mutable std::mutex m_mutex;
    std::optional<DriveRevisions> m_keyWraps;
    std::optional<DriveRevisions> m_segments;
};

} // namespace TarselMacCore
