// The drawing context that the web bot's browser engine shares with the windows costs a drawing library at
// every start it is asked for: only a live start in the web bot mode, where the engine loads at start
// anyway, asks for it.
#include "TarselMac/Window/TarselMacLaunchMode.h"

#include "Platform/Preferences.h"
#include "TarselMacCore/Shell/AppMode.h"

#include <gtest/gtest.h>

#include <optional>

using namespace TarselMac;

TEST(TarselBotPageModule, sharesDrawingContextsOnlyWhenTheWebBotOpensAtStart)
{
    const struct {
        TarselMacLaunchMode mode;
        std::optional<QString> stored;
        bool shares;
    } cases[] = {
        {TarselMacLaunchMode::live, u"tarsel-bot"_qs, true},
        {TarselMacLaunchMode::live, u"teammates"_qs, false},
        {TarselMacLaunchMode::live, std::nullopt, false},
        // Anything but the exact raw value is the teammates' workspace.
        {TarselMacLaunchMode::live, u"Tarsel-Bot"_qs, false},
        {TarselMacLaunchMode::live, u"tarsel-bot "_qs, false},
        // The demo and the self-check never show the hosted web bot.
        {TarselMacLaunchMode::localDemo, u"tarsel-bot"_qs, false},
        {TarselMacLaunchMode::launchCheck, u"tarsel-bot"_qs, false},
    };
    for (const auto &c : cases) {
        Platform::Preferences preferences;
        if (c.stored)
            preferences.setString(TarselMacCore::AppModes::storageKey, *c.stored);
        EXPECT_EQ(sharesDrawingContextsAtStart(c.mode, preferences), c.shares)
            << int(c.mode) << ' ' << c.stored.value_or(u"(none)"_qs).toStdString();
    }
}
