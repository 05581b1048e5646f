#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <nlohmann/json_fwd.hpp>

#include <variant>

namespace TarselMacCore {

struct RoutineOnceSchedule {
    double at = 0; // milliseconds since 1970, UTC
    bool operator==(const RoutineOnceSchedule &) const = default;
};
struct RoutineDailySchedule {
    QString time; // "HH:MM" as the server gave it
    QList<int> weekdays;
    bool operator==(const RoutineDailySchedule &) const = default;
};

// When a routine runs: once at a moment, or at a time of day on listed weekdays (0 Sunday ... 6
// Saturday). A daily list stays exactly as received, order and repeats included, and equality compares it
// element by element, so the same days in another order are another schedule.
struct RoutineSchedule {
    using Once = RoutineOnceSchedule;
    using Daily = RoutineDailySchedule;

    std::variant<Once, Daily> value;

    bool operator==(const RoutineSchedule &) const = default;

    static RoutineSchedule once(double at) { return {Once{at}}; }
    static RoutineSchedule daily(QString time, QList<int> weekdays)
    {
        return {Daily{std::move(time), std::move(weekdays)}};
    }
    const Once *asOnce() const { return std::get_if<Once>(&value); }
    const Daily *asDaily() const { return std::get_if<Daily>(&value); }

    // "type" "once" with "at", or "daily" with "time" and "weekdays" (missing or null: all seven days);
    // another type fails with "unknown schedule".
    static RoutineSchedule fromJson(const nlohmann::json &json);
    // The request form; a daily list is always written, also when empty.
    nlohmann::json toJson() const;

    // One line saying when it runs: "Daily at 09:00", "Every weekday at …", "Weekends at …", the short
    // day names joined by ", " then " at " and the time, or "Once · " and the moment in the user's
    // locale and zone. Weekday numbers outside 0-6 have no name and are left out.
    QString summary(const QLocale &locale = QLocale(),
                    const QTimeZone &zone = QTimeZone::systemTimeZone()) const;
};

} // namespace TarselMacCore
