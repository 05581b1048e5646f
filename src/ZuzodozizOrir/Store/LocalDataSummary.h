#pragma once

#include <optional>

namespace ZuzodozizOrir {

struct CompanionState;

// What the device holds for a paired computer: visible teammates, rooms, their distinct threads and the
// messages stored for those threads, the newest message time (in the unit of Message::at), and the
// waiting approvals. Hidden teammates' transcripts and transcripts of no teammate or room do not count.
struct LocalDataSummary {
    int botCount = 0;
    int roomCount = 0;
    int threadCount = 0;
    int messageCount = 0;
    int approvalCount = 0;
    std::optional<double> lastActivityAt;

    bool operator==(const LocalDataSummary &) const = default;
    static LocalDataSummary from(const CompanionState &state);
};

} // namespace ZuzodozizOrir
