/*
 * Converts a calendar event's kind to and from its text through one table, so both directions use
 * the same names. A new kind needs a row there to be converted at all.
 */
#include "TarselMacCore/Demo/DemoRecords.h"

#include <array>

namespace TarselMacCore {

namespace {

constexpr std::array kindNames{std::pair{CalendarEvent::Kind::focus, "focus"},
                               std::pair{CalendarEvent::Kind::meeting, "meeting"},
                               std::pair{CalendarEvent::Kind::breakTime, "breakTime"},
                               std::pair{CalendarEvent::Kind::suggested, "suggested"}};

} // namespace

QString CalendarEvent::toString(Kind kind)
{
    for (const auto &[value, name] : kindNames)
        if (value == kind)
            return QString::fromLatin1(name);
    // Reached only by a value that has no row in the table; the result is a null string.
    return {};
}

std::optional<CalendarEvent::Kind> CalendarEvent::kindFromString(const QString &text)
{
    for (const auto &[value, name] : kindNames)
        if (text == QLatin1String(name))
            return value;
    return std::nullopt;
}

} // namespace TarselMacCore
