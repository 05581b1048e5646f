#pragma once

#include "TarselMacCore/Routines/RoutineItem.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace TarselMacCore {

// The editable form of a routine: what the editor binds its controls to, the first problem that keeps it
// from being saved, and the two bodies a save sends. It keeps the values of both schedule kinds at once,
// so switching between them loses neither. A routine's watch and advanced settings are never edited here.
struct RoutineDraft {
    enum class Kind { daily, once };

    QString name;
    QString prompt;
    QString botId; // empty: no teammate chosen
    Kind kind = Kind::daily;
    QString time = QStringLiteral("09:00");
    QSet<int> weekdays{1, 2, 3, 4, 5};
    QDateTime onceAt; // an absolute moment
    bool enabled = true;

    bool operator==(const RoutineDraft &) const = default;

    // The defaults, the once moment one hour after `now`.
    explicit RoutineDraft(const QDateTime &now = QDateTime::currentDateTimeUtc());
    // The draft of an existing routine (its watch and advanced settings stay out).
    explicit RoutineDraft(const RoutineItem &routine, const QDateTime &now = QDateTime::currentDateTimeUtc());

    static QString kindText(Kind kind);
    static std::optional<Kind> kindFromText(QStringView text);

    // The schedule the draft makes: the once moment in whole milliseconds (halves away from zero), or the
    // time as typed with the days in ascending order.
    RoutineSchedule schedule() const;
    // The first problem at `now`, as the sentence the user sees.
    std::optional<QString> problem(const QDateTime &now) const;
    // "HH:MM": five characters, two two-digit pieces, 00-23 and 00-59.
    static bool isTime(QStringView text);
    // The six keys that create the routine.
    nlohmann::json createBody() const;
    // The keys whose values changed against the draft the editor opened with; empty when none did.
    nlohmann::json changes(const RoutineDraft &start) const;
};

} // namespace TarselMacCore
