#pragma once

#include "TarselMacCore/Messages/TranscriptMap.h"

#include <QSet>

namespace TarselMacCore {

class LiveSessionModel;

// Every transcript the live session holds, by thread id (the lists are shared, not copied).
TranscriptMap liveTranscripts(const LiveSessionModel &live);
// The ids of the teammates with an approval card waiting for an answer.
QSet<QString> waitingBotIds(const LiveSessionModel &live);

} // namespace TarselMacCore
