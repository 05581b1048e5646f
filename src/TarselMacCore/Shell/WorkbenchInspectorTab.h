#pragma once

#include <QString>

#include <array>
#include <optional>

namespace TarselMacCore {

// The panes of the workbench's inspector, in the order of its tab strip and of the command bar's buttons.
enum class WorkbenchInspectorTab { activity, memory, browser };

namespace WorkbenchInspectorTabs {

inline constexpr std::array<WorkbenchInspectorTab, 3> all = {
    WorkbenchInspectorTab::activity, WorkbenchInspectorTab::memory, WorkbenchInspectorTab::browser};

// "activity", "memory", "browser".
QString rawValue(WorkbenchInspectorTab tab);
// Only the exact lower-case raw values name a tab.
std::optional<WorkbenchInspectorTab> fromRawValue(QStringView raw);
// "Activity", "Memory", "Browser".
QString title(WorkbenchInspectorTab tab);
// The tab's symbol name.
QString symbol(WorkbenchInspectorTab tab);
// "Show Activity" / "Hide Activity": the command bar button's help, by whether its pane is open.
QString buttonHelp(WorkbenchInspectorTab tab, bool selected);
// "Select a teammate in the rail to see its memory.": the pane without a teammate to show.
QString unavailableDescription(WorkbenchInspectorTab tab);

} // namespace WorkbenchInspectorTabs

} // namespace TarselMacCore
