#include "TarselMacCore/Palette/CommandPaletteItems.h"

#include "Platform/PlatformWords.h"
#include "TarselMacCore/Sidebar/FleetRowSubtitle.h"
#include "TarselMacCore/Sidebar/NameCollation.h"

#include <algorithm>

namespace TarselMacCore {

namespace PaletteActions {

QString rawValue(PaletteAction action)
{
    switch (action) {
    case PaletteAction::askTarsel:
        return QStringLiteral("askTarsel");
    case PaletteAction::workspace:
        return QStringLiteral("workspace");
    case PaletteAction::browserPreview:
        return QStringLiteral("browserPreview");
    case PaletteAction::routines:
        return QStringLiteral("routines");
    case PaletteAction::settings:
        return QStringLiteral("settings");
    }
    return {};
}

QString title(PaletteAction action)
{
    switch (action) {
    case PaletteAction::askTarsel:
        return QStringLiteral("Ask Tarsel");
    case PaletteAction::workspace:
        return QStringLiteral("Workspace");
    case PaletteAction::browserPreview:
        return QStringLiteral("Browser preview");
    case PaletteAction::routines:
        return QStringLiteral("Routines");
    case PaletteAction::settings:
        return QStringLiteral("Settings");
    }
    return {};
}

namespace {

// The menu command's shortcut (Ctrl with the key), as this system writes shortcuts.
QString shortcutText(Qt::Key key)
{
    return Platform::PlatformWords::shortcut(QKeySequence(Qt::CTRL | key));
}

} // namespace

QString subtitle(PaletteAction action)
{
    switch (action) {
    case PaletteAction::askTarsel:
        return QStringLiteral("Talk to your assistant · ") + shortcutText(Qt::Key_1);
    case PaletteAction::workspace:
        return QStringLiteral("Fleet and conversations · ") + shortcutText(Qt::Key_2);
    case PaletteAction::browserPreview:
        return QStringLiteral("The selected bot’s browser · ") + shortcutText(Qt::Key_3);
    case PaletteAction::routines:
        return QStringLiteral("Repeating work on a schedule · ") + shortcutText(Qt::Key_4);
    case PaletteAction::settings:
        return QStringLiteral("Account, companion, computer use · ") + shortcutText(Qt::Key_Comma);
    }
    return {};
}

std::optional<PaletteAction> fromRawValue(const QString &text)
{
    for (PaletteAction action : all) {
        if (rawValue(action) == text)
            return action;
    }
    return std::nullopt;
}

} // namespace PaletteActions

namespace CommandPaletteRanker {

QList<PaletteItem> items(const ZuzodozizOrir::Fleet &fleet, const QSet<QString> &waitingBotIds)
{
    // The palette orders digits character by character, unlike the sidebar.
    const QCollator collator = nameCollator(false);
    QList<PaletteItem> bots;
    for (const ZuzodozizOrir::Bot &bot : fleet.bots) {
        if (bot.hidden.value_or(false))
            continue;
        const bool waiting = waitingBotIds.contains(bot.id);
        bots.append({QStringLiteral("bot:") + bot.id, bot.name,
                     waiting ? QStringLiteral("Waiting on you") : sidebarDetail(bot),
                     PaletteItem::Bot{bot.threadId, waiting}});
    }
    std::stable_sort(bots.begin(), bots.end(), [&](const PaletteItem &a, const PaletteItem &b) {
        const bool aWaits = std::get<PaletteItem::Bot>(a.kind).waiting;
        const bool bWaits = std::get<PaletteItem::Bot>(b.kind).waiting;
        if (aWaits != bWaits)
            return aWaits;
        return collator.compare(a.title, b.title) < 0;
    });
    QList<PaletteItem> rooms;
    for (const ZuzodozizOrir::Room &room : fleet.groups)
        rooms.append({QStringLiteral("room:") + room.id, room.name, QStringLiteral("Room"),
                      PaletteItem::Room{room.threadId}});
    std::stable_sort(rooms.begin(), rooms.end(), [&](const PaletteItem &a, const PaletteItem &b) {
        return collator.compare(a.title, b.title) < 0;
    });
    QList<PaletteItem> result = bots + rooms;
    for (PaletteAction action : PaletteActions::all)
        result.append({QStringLiteral("action:") + PaletteActions::rawValue(action),
                       PaletteActions::title(action), PaletteActions::subtitle(action), action});
    return result;
}

} // namespace CommandPaletteRanker

} // namespace TarselMacCore
