#pragma once

#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Models/Message.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace TarselMacCore {

// Which replies to read aloud without being asked: those of teammates with read-aloud on that have just gone
// from busy to idle, each reply at most once. It reads the transcripts of those teammates only.
class AutoSpeakPlanner {
public:
    struct Pick {
        QString botId;
        ZuzodozizOrir::Message message;
        bool operator==(const Pick &) const = default;
    };

    QHash<QString, bool> wasBusy;
    QSet<QString> spokenMessageIds;

    // Picks in the order of `bots`; transcripts are keyed by thread id.
    QList<Pick> update(const QList<ZuzodozizOrir::Bot> &bots,
                       const QHash<QString, QList<ZuzodozizOrir::Message>> &transcripts);
    // The same, with the transcript of a thread asked for only when its teammate is a candidate.
    template <typename TranscriptOf>
    QList<Pick> updateWith(const QList<ZuzodozizOrir::Bot> &bots, TranscriptOf transcriptOf);

    static constexpr int remembered = 500;
    static constexpr int keptAfterCut = 200;

private:
    std::optional<ZuzodozizOrir::Message> lastReply(const QList<ZuzodozizOrir::Message> &messages) const;
    void bound();
};

template <typename TranscriptOf>
QList<AutoSpeakPlanner::Pick> AutoSpeakPlanner::updateWith(const QList<ZuzodozizOrir::Bot> &bots,
                                                           TranscriptOf transcriptOf)
{
    QList<Pick> picks;
    for (const ZuzodozizOrir::Bot &bot : bots) {
        const auto previous = wasBusy.constFind(bot.id);
        const bool candidate = bot.speakReplies.value_or(false) && previous != wasBusy.cend() && *previous &&
                               !bot.busy.value_or(false);
        if (candidate) {
            if (auto reply = lastReply(transcriptOf(bot.threadId));
                reply && !spokenMessageIds.contains(reply->id)) {
                spokenMessageIds.insert(reply->id);
                picks.append({bot.id, *reply});
            }
        }
        wasBusy.insert(bot.id, bot.busy.value_or(false));
    }
    bound();
    return picks;
}

} // namespace TarselMacCore
