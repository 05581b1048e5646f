#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"
#include "ZuzodozizOrir/Memory/MemoryNote.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace ZuzodozizOrir {

// The calendar the day, week and month questions are asked in: a time zone for where days begin and a
// locale for the first day of the week.
struct MemoryCalendar {
    QTimeZone zone = QTimeZone::systemTimeZone();
    Qt::DayOfWeek firstDayOfWeek = QLocale().firstDayOfWeek();

    QDate dayOf(const QDateTime &instant) const { return instant.toTimeZone(zone).date(); }
};

// One day of notes condensed: how many conversations, a few highlights and the open todos.
struct MemoryDailyBriefing {
    int conversationCount = 0;
    QStringList highlights; // at most 3, earliest note first
    QStringList openTodos;  // at most 5, in note order

    bool operator==(const MemoryDailyBriefing &) const = default;

    // Nothing when no note started on `day`.
    static std::optional<MemoryDailyBriefing> make(const QList<MemoryNote> &notes, const QDate &day,
                                                   const MemoryCalendar &calendar);
};

namespace MemoryLookback {

enum class Period { day, week, month };

struct Group {
    QDateTime start;
    Period period = Period::day;
    QList<MemoryNote> notes; // newest first

    double totalDuration() const; // wrongly ordered dates count as 0
    int openTodos() const;

    bool operator==(const Group &) const = default;
};

QDateTime start(Period period, const QDateTime &containing, const MemoryCalendar &calendar);
QList<Group> groups(const QList<MemoryNote> &notes, Period period, const MemoryCalendar &calendar);
// Notes whose title, summary, transcript or todos hold every word of the query (ignoring case, accents
// and width, also inside longer words), newest first. A blank query finds nothing.
QList<MemoryNote> search(const QList<MemoryNote> &notes, QStringView query);
QString searchableText(const MemoryNote &note);
// Newest start first; equal starts by the upper-case text of their ids.
void sortNewestFirst(QList<MemoryNote> &notes);

} // namespace MemoryLookback

template <> struct EnumText<MemoryLookback::Period> {
    static constexpr std::string_view typeName = "MemoryLookback.Period";
    static constexpr std::array names{
        std::pair{MemoryLookback::Period::day, std::string_view("day")},
        std::pair{MemoryLookback::Period::week, std::string_view("week")},
        std::pair{MemoryLookback::Period::month, std::string_view("month")},
    };
};

} // namespace ZuzodozizOrir
