#pragma once

#include "ZuzodozizOrir/Models/Bot.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace TarselMacCore {

// What the tray mascot's face says.
enum class MascotMood { idle, working, attention, settled };
QString toString(MascotMood mood);
std::optional<MascotMood> mascotMoodFromString(const QString &text);

// The tray mascot at a glance: its mood, how many teammates wait on the user, who works, and a one-line
// summary. Hidden teammates take no part.
struct MascotTrayState {
    MascotMood mood = MascotMood::idle;
    int waitingCount = 0;
    QList<QString> workingNames;
    QString line;

    bool operator==(const MascotTrayState &) const = default;

    // Waiting on the user comes first, then working, then new replies, then quiet.
    static MascotTrayState resolve(const QList<ZuzodozizOrir::Bot> &bots, const QSet<QString> &waitingBotIds);
};

} // namespace TarselMacCore
