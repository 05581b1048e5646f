/*
 * Offers the session's fleet, transcripts and waiting cards to the summary pages, read from the
 * session at each call with nothing cached here. The session's relevant changes are folded into
 * one changed signal. m_live becomes null when the session is destroyed, and each reader then
 * answers with an empty value.
 */
#include "TarselMacCore/Shell/FleetOverview.h"

#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Shell/LiveTranscripts.h"

namespace TarselMacCore {

QSet<QString> FleetOverview::waitingBotIds() const
{
    QSet<QString> ids;
    for (const WaitingCard &card : waitingCards())
        ids.insert(card.bot.id);
    return ids;
}

LiveFleetOverview::LiveFleetOverview(LiveSessionModel *live, QObject *parent)
    : FleetOverview(parent)
    , m_live(live)
{
    if (!live)
        return;
    connect(live, &LiveSessionModel::changed, this, [this](LiveSessionModel::Changes changes) {
        if (changes & (LiveSessionModel::FleetChanged | LiveSessionModel::TranscriptsChanged |
                       LiveSessionModel::ApprovalResponsesChanged | LiveSessionModel::StateChanged))
            Q_EMIT changed();
    });
}

const ZuzodozizOrir::Fleet &LiveFleetOverview::fleet() const
{
    // The reference returned must outlive the call, so the empty fleet is static rather than a
    // local.
    static const ZuzodozizOrir::Fleet none;
    return m_live ? m_live->fleet() : none;
}

TranscriptMap LiveFleetOverview::transcripts() const
{
    return m_live ? liveTranscripts(*m_live) : TranscriptMap();
}

QList<WaitingCard> LiveFleetOverview::waitingCards() const
{
    QList<WaitingCard> cards;
    if (!m_live)
        return cards;
    for (const LiveSessionModel::PendingCard &card : m_live->pendingCards())
        cards.append(WaitingCard{card.bot, card.message});
    return cards;
}

} // namespace TarselMacCore

#include "moc_FleetOverview.cpp"
