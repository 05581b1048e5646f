// The workbench inspector's panes: their raw values read back exactly, and only those; titles, symbols and
// the texts built from them.
#include "TarselMacCore/Shell/WorkbenchInspectorTab.h"

#include <gtest/gtest.h>

using TarselMacCore::WorkbenchInspectorTab;
namespace Tabs = TarselMacCore::WorkbenchInspectorTabs;

// Checks the functions that turn a pane into its raw value, title, symbol and sentences, and the
// reading of a raw value back into a pane.
TEST(WorkbenchInspectorTab, OnlyTheExactLowerCaseRawValuesNameAPane)
{
    for (WorkbenchInspectorTab tab : Tabs::all)
        EXPECT_EQ(Tabs::fromRawValue(Tabs::rawValue(tab)), tab);
    // Wrong case, a space on either side, empty text and an unknown word all give no pane, so the
    // reader must neither trim nor fold case.
    for (const char *text : {"Activity", "MEMORY", " browser", "browser ", "", "inspector"})
        EXPECT_EQ(Tabs::fromRawValue(QString::fromLatin1(text)), std::nullopt) << text;
}

TEST(WorkbenchInspectorTab, TitlesSymbolsAndTheTextsMadeOfThem)
{
    const struct {
        WorkbenchInspectorTab tab;
        const char *raw, *title, *symbol, *show, *hide, *unavailable;
    } cases[] = {
        {WorkbenchInspectorTab::activity, "activity", "Activity", "list.bullet.rectangle", "Show Activity",
         "Hide Activity", "Select a teammate in the rail to see its activity."},
        {WorkbenchInspectorTab::memory, "memory", "Memory", "brain", "Show Memory", "Hide Memory",
         "Select a teammate in the rail to see its memory."},
        {WorkbenchInspectorTab::browser, "browser", "Browser", "globe", "Show Browser", "Hide Browser",
         "Select a teammate in the rail to see its browser."},
    };
    // The order is checked on its own, because the loop over the cases looks up each pane directly
    // and would pass with Tabs::all in another order.
    QStringList order;
    for (WorkbenchInspectorTab tab : Tabs::all)
        order.append(Tabs::rawValue(tab));
    EXPECT_EQ(order, (QStringList{"activity", "memory", "browser"})) << "the strip's and the buttons' order";
    for (const auto &c : cases) {
        EXPECT_EQ(Tabs::rawValue(c.tab), QLatin1String(c.raw));
        EXPECT_EQ(Tabs::title(c.tab), QLatin1String(c.title));
        EXPECT_EQ(Tabs::symbol(c.tab), QLatin1String(c.symbol));
        // The flag says whether the pane is showing now, so the help names the opposite step:
        // false gives "Show Memory", true gives "Hide Memory".
        EXPECT_EQ(Tabs::buttonHelp(c.tab, false), QLatin1String(c.show));
        EXPECT_EQ(Tabs::buttonHelp(c.tab, true), QLatin1String(c.hide));
        EXPECT_EQ(Tabs::unavailableDescription(c.tab), QLatin1String(c.unavailable));
    }
}
