#pragma once

#include "TarselMacCore/Messages/TranscriptMap.h"
#include "TarselMacCore/Today/TodayRow.h"
#include "ZuzodozizOrir/Models/Fleet.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace TarselMacCore {

// What the Today page says: a greeting by the time of day, the day in words, and one row per shown
// teammate, most recently active first. A value rebuilt on every rendering; nothing is kept between builds.
struct TodaySummary {
    QString greeting;
    QString dateLine;
    QList<TodayRow> rows;

    bool operator==(const TodaySummary &) const = default;

    // The rows that wait on the user, in row order.
    QList<TodayRow> needsYou() const;

    static inline constexpr int previewLength = 140;

    // `zone` is the calendar's zone, in which the hour of the greeting is read. The date line is written in
    // the user's locale and zone (`locale`, `userZone`), which the calendar's zone does not change.
    // `transcripts` wins over the messages that came with the roster wherever it lists the thread, even
    // with an empty list.
    static TodaySummary build(const ZuzodozizOrir::Fleet &fleet, const TranscriptMap &transcripts,
                              const QSet<QString> &waitingBotIds, const std::optional<QString> &accountName,
                              const QDateTime &now, const QTimeZone &zone, const QLocale &locale = QLocale(),
                              const QTimeZone &userZone = QTimeZone::systemTimeZone());
};

} // namespace TarselMacCore
