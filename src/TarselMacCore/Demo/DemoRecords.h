#pragma once

#include <QString>

#include <optional>

namespace TarselMacCore {

// One block of the sample day plan. `start` is a 24-hour "HH:MM" text that the demo never parses.
struct PlanBlock {
    int id = 0;
    QString title;
    QString detail;
    int minutes = 0;
    QString start;
    bool included = true;

    bool operator==(const PlanBlock &) const = default;
};

// One entry of a sample calendar.
struct CalendarEvent {
    enum class Kind { focus, meeting, breakTime, suggested };

    int id = 0;
    QString time; // 24-hour "HH:MM"
    QString title;
    QString detail; // may be empty
    Kind kind = Kind::focus;

    static QString toString(Kind kind);
    // Nothing for any text other than a kind's own name.
    static std::optional<Kind> kindFromString(const QString &text);

    bool operator==(const CalendarEvent &) const = default;
};

// One remembered preference shown on the demo's memory page.
struct SampleMemory {
    int id = 0;
    QString text;
    QString origin;

    bool operator==(const SampleMemory &) const = default;
};

} // namespace TarselMacCore
