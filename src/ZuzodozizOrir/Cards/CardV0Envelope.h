#pragma once

#include "ZuzodozizOrir/Text/CanonicalEquality.h"
#include <QString>

namespace ZuzodozizOrir {

// The fields every versioned card starts with. Timestamps are kept exactly as received (RFC 3339 text;
// see CardV0Timestamp for their instants).
struct CardV0Envelope {
    QString cardId; // identifies the card within its thread
    QString botId;
    QString threadId;
    QString createdAt;
    QString updatedAt;

    ZUZODOZIZORIR_CANONICAL_FIELDS(cardId, botId, threadId, createdAt, updatedAt)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(CardV0Envelope)
};

} // namespace ZuzodozizOrir
