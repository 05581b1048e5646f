#pragma once

#include "TarselMacCore/Routines/RoutineSchedule.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace TarselMacCore {

// A watched target that a routine checks at an interval.
struct RoutineWatchItem {
    QString kind;   // "feed" is the one kind read specially (its target is a URL)
    QString target; // a URL for "feed", a path-like text otherwise
    qint64 everyMinutes = 0;
    std::optional<QString> lastError; // only its presence is shown

    bool operator==(const RoutineWatchItem &) const = default;

    static RoutineWatchItem fromJson(const nlohmann::json &json);

    // "Watches the <kind> <short target> every <interval>", with " · last check failed" after a failed
    // check. The short target of a feed is its URL's host; of any other kind the last "/"-part.
    QString summary() const;
    // "day", "N days" (0 included), "hour", "N h", "N min".
    static QString interval(qint64 minutes);
};

// One routine as the server lists it. Decoded strictly: a missing or mistyped required key fails it.
struct RoutineItem {
    QString id;
    QString name;
    QString prompt;
    QString botId;
    bool enabled = false;
    RoutineSchedule schedule;
    std::optional<double> nextRunAt; // milliseconds since 1970
    std::optional<bool> sentry;
    std::optional<qint64> iterations;
    std::optional<bool> allowWrites;
    std::optional<RoutineWatchItem> watch;

    bool operator==(const RoutineItem &) const = default;

    static RoutineItem fromJson(const nlohmann::json &json);

    // The watch's summary when there is a watch, else the schedule's.
    QString whenLine(const QLocale &locale = QLocale(),
                     const QTimeZone &zone = QTimeZone::systemTimeZone()) const;
    // "watches for changes", "N runs overnight", "can write", joined by " · "; none without any.
    std::optional<QString> advancedNote() const;
};

} // namespace TarselMacCore
