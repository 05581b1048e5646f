/*
 * Gathers per-thread data from the live session into containers built anew at each call, so a
 * result does not follow the session's later changes.
 */
#include "TarselMacCore/Shell/LiveTranscripts.h"

#include "TarselMacCore/LiveSession/LiveSessionModel.h"

namespace TarselMacCore {

TranscriptMap liveTranscripts(const LiveSessionModel &live)
{
    TranscriptMap transcripts;
    const QStringList ids = live.transcriptThreadIds();
    transcripts.reserve(ids.size());
    for (const QString &id : ids)
        transcripts.insert(id, live.transcript(id));
    return transcripts;
}

QSet<QString> waitingBotIds(const LiveSessionModel &live)
{
    QSet<QString> waiting;
    // Collected in a set, so a bot with several cards counts once.
    for (const LiveSessionModel::PendingCard &card : live.pendingCards())
        waiting.insert(card.bot.id);
    return waiting;
}

} // namespace TarselMacCore
