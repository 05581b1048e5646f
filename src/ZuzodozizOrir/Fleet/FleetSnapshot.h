#pragma once

#include "ZuzodozizOrir/Fleet/FleetMood.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace ZuzodozizOrir {

class KeyValueStore;
struct Bot;

// One teammate in the glance.
struct FleetBotSnapshot {
    QString id;
    QString name;
    QString color;
    QString state; // the mascot's expression word
    QString line;  // what it is doing, or empty

    bool operator==(const FleetBotSnapshot &) const = default;
};

// The small summary of the fleet that a widget or the watch reads from the shared store.
struct FleetSnapshot {
    static constexpr int currentVersion = 1;
    static constexpr int maxAgeSeconds = 900;
    static constexpr int maxBots = 6;

    int version = currentVersion;
    QDateTime generatedAt;
    QString moodState;
    QString moodLabel;
    int pendingApprovalCount = 0; // never negative
    QList<FleetBotSnapshot> bots;

    // Version 1, made now; a negative count is stored as 0.
    static FleetSnapshot make(QString moodState, QString moodLabel, int pendingApprovalCount,
                              QList<FleetBotSnapshot> bots, QDateTime now = QDateTime::currentDateTimeUtc());

    // "1 request", "N requests"; nothing when offline or when nothing waits.
    std::optional<QString> pendingRequestLabel() const;
    // Mood, count and bots alike (version and time not compared).
    bool hasSamePresentation(const FleetSnapshot &other) const;
    // Nothing when the content changed (or nothing was published); otherwise how many seconds the
    // unchanged content may wait before the previous snapshot reaches the maximum age.
    std::optional<double> refreshDelay(const std::optional<FleetSnapshot> &previous,
                                       const QDateTime &now) const;

    // JSON with the date as seconds since 2001-01-01 UTC. Reading is strict: nothing for a record that
    // lacks a required key or has a mistyped value.
    QByteArray encoded() const;
    static std::optional<FleetSnapshot> decode(const QByteArray &data);

    bool operator==(const FleetSnapshot &) const = default;
};

// The bot's mascot word: its own expression when set, else working, notifying or idle.
QString fleetBotState(const Bot &bot);
QString fleetLine(const Bot &bot);
// The first six visible teammates, the mood's word and caption, and the number of waiting approvals.
FleetSnapshot fleetSnapshot(const CompanionState &state, const FleetMood &mood,
                            QDateTime now = QDateTime::currentDateTimeUtc());

// The snapshot under "tarsel.fleet-snapshot.v1" of the app group's shared store. Every failure is quiet.
namespace FleetSnapshotStore {
inline constexpr char appGroupId[] = "group.com.tarsel.companion";
inline constexpr char key[] = "tarsel.fleet-snapshot.v1";
void publish(const FleetSnapshot &snapshot, KeyValueStore *defaults);
std::optional<FleetSnapshot> read(const KeyValueStore *defaults);
// Only a snapshot younger than 900 seconds (one from the future counts as fresh).
std::optional<FleetSnapshot> readFresh(const QDateTime &now, const KeyValueStore *defaults);
} // namespace FleetSnapshotStore

} // namespace ZuzodozizOrir
