/*
 * Maps each inspector tab to its stored name, title and symbol, and builds the help and
 * placeholder sentences from the title, so a renamed title changes them too.
 */
#include "TarselMacCore/Shell/WorkbenchInspectorTab.h"

namespace TarselMacCore::WorkbenchInspectorTabs {

QString rawValue(WorkbenchInspectorTab tab)
{
    // Has no default case, so a compiler can warn when a new tab is left out; the empty string
    // below serves only values outside the enum.
    switch (tab) {
    case WorkbenchInspectorTab::activity:
        return QStringLiteral("activity");
    case WorkbenchInspectorTab::memory:
        return QStringLiteral("memory");
    case WorkbenchInspectorTab::browser:
        return QStringLiteral("browser");
    }
    return {};
}

std::optional<WorkbenchInspectorTab> fromRawValue(QStringView raw)
{
    // Searches through rawValue, so both directions share one set of names. A tab missing from the
    // list "all" would not be found here.
    for (WorkbenchInspectorTab tab : all) {
        if (raw == rawValue(tab))
            return tab;
    }
    return std::nullopt;
}

QString title(WorkbenchInspectorTab tab)
{
    switch (tab) {
    case WorkbenchInspectorTab::activity:
        return QStringLiteral("Activity");
    case WorkbenchInspectorTab::memory:
        return QStringLiteral("Memory");
    case WorkbenchInspectorTab::browser:
        return QStringLiteral("Browser");
    }
    return {};
}

QString symbol(WorkbenchInspectorTab tab)
{
    switch (tab) {
    case WorkbenchInspectorTab::activity:
        return QStringLiteral("list.bullet.rectangle");
    case WorkbenchInspectorTab::memory:
        return QStringLiteral("brain");
    case WorkbenchInspectorTab::browser:
        return QStringLiteral("globe");
    }
    return {};
}

QString buttonHelp(WorkbenchInspectorTab tab, bool selected)
{
    return (selected ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + title(tab);
}

QString unavailableDescription(WorkbenchInspectorTab tab)
{
    // The title is lower-cased to fit inside the sentence: "Memory" becomes "memory".
    return QStringLiteral("Select a teammate in the rail to see its ") + title(tab).toLower() + u'.';
}

} // namespace TarselMacCore::WorkbenchInspectorTabs
