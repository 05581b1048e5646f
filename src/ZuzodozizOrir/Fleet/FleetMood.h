#pragma once

#include "ZuzodozizOrir/Models/OptionCard.h"

#include <QList>
#include <QString>

#include <optional>

namespace ZuzodozizOrir {

struct CompanionState;

// The whole fleet's mood at a glance: the mascot's expression, a caption and a sentence to speak.
struct FleetMood {
    enum class Kind { needsYou, working, unread, idle, offline };

    Kind kind = Kind::idle;
    int count = 0; // the waiting approvals of needsYou

    static FleetMood needsYou(int count) { return {Kind::needsYou, count}; }
    static FleetMood working() { return {Kind::working, 0}; }
    static FleetMood unread() { return {Kind::unread, 0}; }
    static FleetMood idle() { return {Kind::idle, 0}; }
    static FleetMood offline() { return {Kind::offline, 0}; }

    // Offline first, then waiting approvals, working conversations, unread ones; counts of 0 or less are
    // none.
    static FleetMood from(bool isOffline, int approvals, int working, int unread);

    QString state() const;
    QString label() const;
    QString spoken() const;

    bool operator==(const FleetMood &other) const
    {
        return kind == other.kind && (kind != Kind::needsYou || count == other.count);
    }
};

// One conversation that waits for the user, is working, or has something new; listed in that order.
struct FleetUpdate {
    enum class Kind { needsYou = 0, working = 1, toReview = 2 };

    QString threadId;
    Kind kind = Kind::needsYou;
    QString line;
    std::optional<OptionCard> card; // the waiting card of needsYou only

    const QString &id() const { return threadId; }
    bool operator==(const FleetUpdate &) const = default;
};

// Each thread at most once: its newest waiting approval, else its working or unread teammate or room.
QList<FleetUpdate> fleetUpdates(const CompanionState &state);

} // namespace ZuzodozizOrir
