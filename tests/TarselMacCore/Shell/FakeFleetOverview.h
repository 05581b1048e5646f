#pragma once

#include "TarselMacCore/Shell/FleetOverview.h"

// A team overview a test fills directly: set what it holds, then announce the change as the session would.
// Threads not in `threads` show the messages their teammate carries in `team`.
class FakeFleetOverview final : public TarselMacCore::FleetOverview {
public:
    ZuzodozizOrir::Fleet team;
    TarselMacCore::TranscriptMap threads;
    QList<TarselMacCore::WaitingCard> cards;

    const ZuzodozizOrir::Fleet &fleet() const override { return team; }
    TarselMacCore::TranscriptMap transcripts() const override { return threads; }
    QList<TarselMacCore::WaitingCard> waitingCards() const override { return cards; }
    void announce() { Q_EMIT changed(); }
};
