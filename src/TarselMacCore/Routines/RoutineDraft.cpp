/*
 * Carries a routine into editable fields and back into the JSON of a save. A draft starts from
 * defaults or from an existing routine, problem checks it, and then createBody gives the whole
 * body or changes gives only what differs from the opening draft. Both bodies take their schedule
 * from schedule(), which reads only the fields of the current kind. Neither calls problem, so the
 * check is up to the caller.
 */
#include "TarselMacCore/Routines/RoutineDraft.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace TarselMacCore {

namespace UnicodeText = ZuzodozizOrir::UnicodeText;

RoutineDraft::RoutineDraft(const QDateTime &now)
    : onceAt(now.addSecs(3600))
{
}

// Delegating first fills in the defaults, so the schedule kind the routine does not use still has
// usable values: a daily routine gets a once moment one hour after now.
RoutineDraft::RoutineDraft(const RoutineItem &routine, const QDateTime &now)
    : RoutineDraft(now)
{
    name = routine.name;
    prompt = routine.prompt;
    botId = routine.botId;
    enabled = routine.enabled;
    if (const auto *daily = routine.schedule.asDaily()) {
        kind = Kind::daily;
        time = daily->time;
        weekdays = QSet<int>(daily->weekdays.begin(), daily->weekdays.end());
    } else if (const auto *once = routine.schedule.asOnce()) {
        kind = Kind::once;
        onceAt = QDateTime::fromMSecsSinceEpoch(qint64(std::round(once->at)), Qt::UTC);
    }
}

QString RoutineDraft::kindText(Kind kind)
{
    return kind == Kind::once ? QStringLiteral("once") : QStringLiteral("daily");
}

std::optional<RoutineDraft::Kind> RoutineDraft::kindFromText(QStringView text)
{
    if (text == u"daily")
        return Kind::daily;
    if (text == u"once")
        return Kind::once;
    return std::nullopt;
}

RoutineSchedule RoutineDraft::schedule() const
{
    if (kind == Kind::once)
        // QDateTime holds whole milliseconds already; std::round keeps the rule explicit for any source.
        return RoutineSchedule::once(std::round(double(onceAt.toMSecsSinceEpoch())));
    QList<int> days(weekdays.begin(), weekdays.end());
    // A QSet has no fixed order. Sorting makes equal sets of days give equal lists, which the
    // comparison in changes relies on.
    std::sort(days.begin(), days.end());
    return RoutineSchedule::daily(time, days);
}

std::optional<QString> RoutineDraft::problem(const QDateTime &now) const
{
    if (UnicodeText::isBlank(name))
        return QStringLiteral("Give the routine a name.");
    if (UnicodeText::isBlank(prompt))
        return QStringLiteral("Say what the teammate should do.");
    if (botId.isEmpty())
        return QStringLiteral("Choose a teammate.");
    if (kind == Kind::once) {
        // A moment equal to now is already too late.
        if (onceAt <= now)
            return QStringLiteral("Choose a time in the future.");
        return std::nullopt;
    }
    if (!isTime(time))
        return QStringLiteral("Time must use HH:MM, like 09:00.");
    if (weekdays.isEmpty())
        return QStringLiteral("Pick at least one day.");
    return std::nullopt;
}

bool RoutineDraft::isTime(QStringView text)
{
    if (UnicodeText::graphemeCount(text) != 5)
        return false;
    const QList<QStringView> pieces = text.split(u':', Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return false;
    // Gives -1 for a piece with anything but the digits 0 to 9. toInt alone would accept a sign,
    // and "+9:05" would pass as a time.
    const auto number = [](QStringView piece) -> int {
        if (piece.isEmpty() ||
            !std::all_of(piece.begin(), piece.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return -1;
        return piece.toInt();
    };
    const int hours = number(pieces[0]);
    const int minutes = number(pieces[1]);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
        return false;
    // Five characters and valid numbers are not enough: "9:000" reads as 9 and 0, and only the
    // piece lengths refuse it.
    return pieces[0].size() == 2 && pieces[1].size() == 2;
}

nlohmann::json RoutineDraft::createBody() const
{
    return {{"name", UnicodeText::trimmed(name).toStdString()},
            {"prompt", UnicodeText::trimmed(prompt).toStdString()},
            {"botId", botId.toStdString()},
            {"runOn", "agent"},
            {"enabled", enabled},
            {"schedule", schedule().toJson()}};
}

nlohmann::json RoutineDraft::changes(const RoutineDraft &start) const
{
    nlohmann::json result = nlohmann::json::object();
    const QString trimmedName = UnicodeText::trimmed(name);
    // Blanks typed around an unchanged name send nothing, because the trimmed text is what gets
    // compared and sent.
    if (trimmedName != start.name)
        result["name"] = trimmedName.toStdString();
    const QString trimmedPrompt = UnicodeText::trimmed(prompt);
    if (trimmedPrompt != start.prompt)
        result["prompt"] = trimmedPrompt.toStdString();
    if (botId != start.botId)
        result["botId"] = botId.toStdString();
    if (enabled != start.enabled)
        result["enabled"] = enabled;
    const RoutineSchedule mine = schedule();
    // Compares the schedules as built, so a new onceAt in a daily draft is no change. When one
    // part differs, the whole schedule is sent, not just that part.
    if (mine != start.schedule())
        result["schedule"] = mine.toJson();
    return result;
}

} // namespace TarselMacCore
