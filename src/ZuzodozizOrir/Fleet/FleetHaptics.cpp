/*
 * Turns successive observations into tactile moments by comparing each with the remembered one
 * before it.
 */
#include "ZuzodozizOrir/Fleet/FleetHaptics.h"

namespace ZuzodozizOrir {

std::optional<FleetHapticEvent> FleetHapticPlanner::observe(int approvals, int working, int replies)
{
    const std::optional<Counts> previous = m_baseline;
    // Replaced before any return, so a change outranked by another is not reported later: if
    // approvals and replies rise together, only the approval is named.
    m_baseline = Counts{approvals, working, replies};
    if (!previous)
        return std::nullopt;
    if (approvals > previous->approvals)
        return FleetHapticEvent::approvalArrived;
    if (approvals < previous->approvals)
        return FleetHapticEvent::approvalAnswered;
    if (replies > previous->replies)
        return FleetHapticEvent::replyArrived;
    if (previous->working > 0 && working == 0)
        return FleetHapticEvent::settled;
    if (previous->working == 0 && working > 0)
        return FleetHapticEvent::startedWorking;
    return std::nullopt;
}

bool FocusDetentTracker::focus(const std::optional<FleetFocusRow> &row)
{
    if (!row) {
        m_settled.reset();
        return false;
    }
    if (!m_settled) {
        m_settled = row;
        return false;
    }
    // Focus reported again on the same row gives no detent.
    if (*m_settled == *row)
        return false;
    m_settled = row;
    return true;
}

} // namespace ZuzodozizOrir
