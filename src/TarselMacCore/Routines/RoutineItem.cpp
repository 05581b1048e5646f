/*
 * Decodes routines and their watches from the server's JSON and words them for display.
 * RoutineItem::fromJson also decodes the nested schedule and watch, so an error in a required part
 * of the routine ends the whole decoding. For display, whenLine prefers the watch over the
 * schedule, and advancedNote collects the settings that the draft editor leaves out. The texts are
 * built from the fields at each call.
 */
#include "TarselMacCore/Routines/RoutineItem.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace TarselMacCore {

namespace Json = ZuzodozizOrir::Json;

RoutineWatchItem RoutineWatchItem::fromJson(const nlohmann::json &json)
{
    Json::expectObject(json);
    return {Json::required<QString>(json, "kind"), Json::required<QString>(json, "target"),
            Json::required<qint64>(json, "everyMinutes"), Json::optional<QString>(json, "lastError")};
}

// Picks the largest unit that divides the minutes evenly, so nothing is rounded: 2880 gives "2
// days", 1500 gives "25 h" and 90 gives "90 min". Days must be tested before hours, since each
// multiple of 1440 is also one of 60.
QString RoutineWatchItem::interval(qint64 minutes)
{
    if (minutes % 1440 == 0)
        return minutes == 1440 ? QStringLiteral("day")
                               : QString::number(minutes / 1440) + QStringLiteral(" days");
    if (minutes % 60 == 0)
        return minutes == 60 ? QStringLiteral("hour") : QString::number(minutes / 60) + QStringLiteral(" h");
    return QString::number(minutes) + QStringLiteral(" min");
}

QString RoutineWatchItem::summary() const
{
    QString shortTarget = target;
    if (kind == u"feed") {
        const QUrl url(target, QUrl::StrictMode);
        // A feed target that does not parse, or has no host, is shown whole.
        if (url.isValid() && !url.host().isEmpty())
            shortTarget = url.host();
    } else {
        // Empty parts are skipped so that a trailing slash does not matter: "a/b/" gives "b". A
        // target of slashes alone has no parts and stays as it is.
        const QStringList pieces = target.split(u'/', Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            shortTarget = pieces.last();
    }
    QString text = QStringLiteral("Watches the ") + kind + u' ' + shortTarget + QStringLiteral(" every ") +
                   interval(everyMinutes);
    if (lastError)
        text += QStringLiteral(" · last check failed");
    return text;
}

RoutineItem RoutineItem::fromJson(const nlohmann::json &json)
{
    Json::expectObject(json);
    RoutineItem item;
    item.id = Json::required<QString>(json, "id");
    item.name = Json::required<QString>(json, "name");
    item.prompt = Json::required<QString>(json, "prompt");
    item.botId = Json::required<QString>(json, "botId");
    item.enabled = Json::required<bool>(json, "enabled");
    item.schedule = Json::required<RoutineSchedule>(json, "schedule");
    item.nextRunAt = Json::optional<double>(json, "nextRunAt");
    item.sentry = Json::optional<bool>(json, "sentry");
    item.iterations = Json::optional<qint64>(json, "iterations");
    item.allowWrites = Json::optional<bool>(json, "allowWrites");
    item.watch = Json::optional<RoutineWatchItem>(json, "watch");
    return item;
}

QString RoutineItem::whenLine(const QLocale &locale, const QTimeZone &zone) const
{
    return watch ? watch->summary() : schedule.summary(locale, zone);
}

std::optional<QString> RoutineItem::advancedNote() const
{
    QStringList entries;
    if (sentry.value_or(false))
        entries.append(QStringLiteral("watches for changes"));
    // A single run is not worth a note, so the count appears from 2 on.
    if (iterations && *iterations > 1)
        entries.append(QString::number(*iterations) + QStringLiteral(" runs overnight"));
    if (allowWrites.value_or(false))
        entries.append(QStringLiteral("can write"));
    if (entries.isEmpty())
        return std::nullopt;
    return entries.join(QStringLiteral(" · "));
}

} // namespace TarselMacCore
