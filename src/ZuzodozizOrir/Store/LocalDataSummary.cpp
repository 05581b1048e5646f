/*
 * Computes the device's data summary afresh from a state it only reads, gathering distinct thread
 * ids first and then walking their transcripts.
 */
#include "ZuzodozizOrir/Store/LocalDataSummary.h"

#include "ZuzodozizOrir/Store/CompanionState.h"

#include <QSet>

namespace ZuzodozizOrir {

LocalDataSummary LocalDataSummary::from(const CompanionState &state)
{
    LocalDataSummary summary;
    // A set, so a thread shared by a bot and a room has its messages counted once.
    QSet<QString> threads;
    for (const Bot &bot : state.bots) {
        if (bot.hidden.value_or(false))
            continue;
        ++summary.botCount;
        threads.insert(bot.threadId);
    }
    for (const Room &room : state.rooms)
        threads.insert(room.threadId);
    summary.roomCount = int(state.rooms.size());
    summary.threadCount = int(threads.size());
    std::optional<double> newest;
    for (const QString &thread : threads) {
        const auto transcript = state.messages.constFind(thread);
        // Such a thread still counts in `threadCount`.
        if (transcript == state.messages.cend())
            continue;
        summary.messageCount += int(transcript->size());
        // Checks every message, as arrival order need not follow time.
        for (const Message &message : *transcript)
            if (!newest || message.at > *newest)
                newest = message.at;
    }
    if (newest && *newest > 0)
        summary.lastActivityAt = newest;
    summary.approvalCount = int(state.pendingApprovals().size());
    return summary;
}

} // namespace ZuzodozizOrir
