#pragma once

#include "ZuzodozizOrir/Models/Message.h"

#include <QHash>
#include <QList>
#include <QString>

namespace TarselMacCore {

// The live transcripts by thread id, each oldest first. A thread that is listed, even with no messages,
// is what the session holds for it; an absent thread falls back to what the fleet carries.
using TranscriptMap = QHash<QString, QList<ZuzodozizOrir::Message>>;

} // namespace TarselMacCore
