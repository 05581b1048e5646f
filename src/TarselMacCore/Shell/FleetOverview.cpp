#include "TarselMacCore/Shell/FleetOverview.h"

#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Shell/LiveTranscripts.h"

namespace TarselMacCore {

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
    static const ZuzodozizOrir::Fleet none;
    return m_live ? m_live->fleet() : none;
}

TranscriptMap LiveFleetOverview::transcripts() const
{
    return m_live ? liveTranscripts(*m_live) : TranscriptMap();
}

QSet<QString> LiveFleetOverview::waitingBotIds() const
{
    return m_live ? TarselMacCore::waitingBotIds(*m_live) : QSet<QString>();
}

} // namespace TarselMacCore
