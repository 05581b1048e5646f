/*
 * Converts demo pages to and from their text names through one table, which also supplies the list
 * of pages, so the three functions cannot disagree.
 */
#include "TarselMacCore/Demo/PrototypeTypes.h"

#include <array>

namespace TarselMacCore::DemoText {

namespace {

// The order here is the order allDestinations returns. A new page needs an entry, or it has no
// name and is missing from that list.
constexpr std::array destinationNames{
    std::pair{ViewDestination::today, "today"}, std::pair{ViewDestination::conversations, "conversations"},
    std::pair{ViewDestination::browser, "browser"}, std::pair{ViewDestination::memory, "memory"},
    std::pair{ViewDestination::settings, "settings"}};

template <typename Names> auto nameOf(const Names &names, auto value)
{
    for (const auto &[candidate, name] : names)
        if (candidate == value)
            return QString::fromLatin1(name);
    // A value without an entry gives an empty string.
    return QString();
}

template <typename Names, typename Value = typename Names::value_type::first_type>
std::optional<Value> valueOf(const Names &names, const QString &text)
{
    // The match is exact and case-sensitive: "memory" is found, "Memory" gives nothing.
    for (const auto &[candidate, name] : names)
        if (text == QLatin1String(name))
            return candidate;
    return std::nullopt;
}

template <typename Names, typename Value = typename Names::value_type::first_type>
QList<Value> valuesOf(const Names &names)
{
    QList<Value> values;
    for (const auto &entry : names)
        values.append(entry.first);
    return values;
}

} // namespace

QString toString(ViewDestination destination)
{
    return nameOf(destinationNames, destination);
}

std::optional<ViewDestination> destinationFromString(const QString &text)
{
    return valueOf(destinationNames, text);
}

QList<ViewDestination> allDestinations()
{
    return valuesOf(destinationNames);
}

} // namespace TarselMacCore::DemoText
