/*
 * Adapts a hash of transcripts to updateWith, finds the last bot reply with text to speak, and
 * keeps the set of spoken ids from growing without limit.
 */
#include "TarselMacCore/Voice/AutoSpeakPlanner.h"

namespace TarselMacCore {

QList<AutoSpeakPlanner::Pick>
AutoSpeakPlanner::update(const QList<ZuzodozizOrir::Bot> &bots,
                         const QHash<QString, QList<ZuzodozizOrir::Message>> &transcripts)
{
    // Static because the lambda returns a reference, which must stay valid after it returns.
    static const QList<ZuzodozizOrir::Message> none;
    return updateWith(bots, [&](const QString &threadId) -> const QList<ZuzodozizOrir::Message> & {
        const auto it = transcripts.constFind(threadId);
        return it == transcripts.cend() ? none : *it;
    });
}

std::optional<ZuzodozizOrir::Message>
AutoSpeakPlanner::lastReply(const QList<ZuzodozizOrir::Message> &messages) const
{
    // Walks from the end, passing over other roles, other kinds and blank texts.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->role == ZuzodozizOrir::Message::Role::bot && it->kind == ZuzodozizOrir::Message::Kind::text &&
            !it->text.value_or(QString()).trimmed().isEmpty())
            return *it;
    }
    return std::nullopt;
}

void AutoSpeakPlanner::bound()
{
    if (spokenMessageIds.size() <= remembered)
        return;
    // The set has no time order: the last ones in its own order are kept, as many as fit.
    QSet<QString> kept;
    kept.reserve(keptAfterCut);
    // With 5 ids and room for 3, skip is 2: indexes 0 and 1 are dropped.
    const qsizetype skip = spokenMessageIds.size() - keptAfterCut;
    qsizetype index = 0;
    for (const QString &id : std::as_const(spokenMessageIds)) {
        if (index++ >= skip)
            kept.insert(id);
    }
    spokenMessageIds = std::move(kept);
}

} // namespace TarselMacCore
