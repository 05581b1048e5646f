/*
 * Reads, writes and words a schedule whose value is either a Once or a Daily. Each method deals
 * with Once first and then takes the value as Daily, so a third kind would need a branch in each
 * of them. fromJson and toJson use the same keys, and summary recognises common sets of days
 * before it lists names.
 */
#include "TarselMacCore/Routines/RoutineSchedule.h"

#include "TarselMacCore/Dates/LocaleDateText.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <nlohmann/json.hpp>

#include <set>

namespace TarselMacCore {

namespace Json = ZuzodozizOrir::Json;
using ZuzodozizOrir::DecodingError;

RoutineSchedule RoutineSchedule::fromJson(const nlohmann::json &json)
{
    Json::expectObject(json);
    const QString type = Json::required<QString>(json, "type");
    if (type == u"once")
        return once(Json::required<double>(json, "at"));
    if (type == u"daily") {
        const QString time = Json::required<QString>(json, "time");
        const auto weekdays = Json::optional<QList<int>>(json, "weekdays");
        // Without weekdays the routine runs every day, while an empty list stays empty.
        return daily(time, weekdays.value_or(QList<int>{0, 1, 2, 3, 4, 5, 6}));
    }
    // An unknown type is refused rather than read as one of the two kinds, and the error names the
    // "type" key.
    throw DecodingError::dataCorrupted(QStringLiteral("unknown schedule")).prependingKey("type");
}

nlohmann::json RoutineSchedule::toJson() const
{
    if (const Once *o = asOnce())
        return {{"type", "once"}, {"at", o->at}};
    const Daily &d = std::get<Daily>(value);
    // Starting from an explicit array makes a schedule without days write [] and not null.
    nlohmann::json days = nlohmann::json::array();
    for (int day : d.weekdays)
        days.push_back(day);
    return {{"type", "daily"}, {"time", d.time.toStdString()}, {"weekdays", days}};
}

QString RoutineSchedule::summary(const QLocale &locale, const QTimeZone &zone) const
{
    if (const Once *o = asOnce()) {
        const QDateTime moment = QDateTime::fromMSecsSinceEpoch(qint64(o->at), Qt::UTC);
        return QStringLiteral("Once · ") + LocaleDateText::dayMonthTime(moment, locale, zone);
    }
    const Daily &d = std::get<Daily>(value);
    // The set drops order and duplicates, so [5, 4, 3, 2, 1, 1] still reads as every weekday.
    const std::set<int> days(d.weekdays.begin(), d.weekdays.end());
    if (days == std::set<int>{0, 1, 2, 3, 4, 5, 6})
        return QStringLiteral("Daily at ") + d.time;
    if (days == std::set<int>{1, 2, 3, 4, 5})
        return QStringLiteral("Every weekday at ") + d.time;
    if (days == std::set<int>{0, 6})
        return QStringLiteral("Weekends at ") + d.time;
    const QList<QString> names =
        LocaleDateText::weekdayNames(LocaleDateText::WeekdayWidth::abbreviated, locale);
    QStringList shown;
    for (int day : days)
        if (day >= 0 && day < names.size())
            shown.append(names[day]);
    return shown.join(QStringLiteral(", ")) + QStringLiteral(" at ") + d.time;
}

} // namespace TarselMacCore
