// The palette's list: shown teammates (waiting ones first, then by name, digits as characters), the rooms
// by name, then the five fixed actions.
#include "TarselMacCore/Palette/CommandPaletteItems.h"

#include "Platform/PlatformWords.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace TarselMacCore;

namespace {

nlohmann::json bot(const char *id, const char *name, nlohmann::json extra = nlohmann::json::object())
{
    nlohmann::json value = {{"id", id},          {"threadId", std::string("t-") + id},
                            {"name", name},      {"title", ""},
                            {"description", ""}, {"notifications", false},
                            {"color", "blue"},   {"unread", false},
                            {"createdAt", 1},    {"modelSelection", {{"instanceId", "i"}, {"model", "gpt"}}}};
    value.update(extra);
    return value;
}

nlohmann::json room(const char *id, const char *name)
{
    return {{"id", id},        {"threadId", std::string("t-") + id},
            {"name", name},    {"memberIds", nlohmann::json::array()},
            {"bulletin", ""},  {"defaultResponder", {{"kind", "chief"}}},
            {"unread", false}, {"createdAt", 1}};
}

// The menu command's shortcut as this system writes it ("Ctrl+1" on Linux, "⌘1" on macOS).
QString key(Qt::Key key)
{
    return Platform::PlatformWords::shortcut(QKeySequence(Qt::CTRL | key));
}

TEST(CommandPaletteItems, TeammatesRoomsThenActions)
{
    const auto fleet =
        ZuzodozizOrir::Fleet::fromJson({{"bots",
                                         {bot("b2", "bot 2", {{"title", "Researcher"}}), bot("b10", "Bot 10"),
                                          bot("z", "Zed"), bot("h", "Hidden", {{"hidden", true}})}},
                                        {"groups", {room("r2", "beta"), room("r1", "Alpha")}}});
    const QList<PaletteItem> items = CommandPaletteRanker::items(fleet, {QStringLiteral("z")});
    QStringList rows;
    for (const PaletteItem &item : items)
        rows.append(item.id + QStringLiteral(" | ") + item.title + QStringLiteral(" | ") + item.subtitle);
    EXPECT_EQ(rows,
              (QStringList{
                  "bot:z | Zed | Waiting on you",
                  "bot:b10 | Bot 10 | gpt",
                  "bot:b2 | bot 2 | Researcher",
                  "room:r1 | Alpha | Room",
                  "room:r2 | beta | Room",
                  "action:askTarsel | Ask Tarsel | Talk to your assistant · " + key(Qt::Key_1),
                  "action:workspace | Workspace | Fleet and conversations · " + key(Qt::Key_2),
                  "action:browserPreview | Browser preview | The selected bot’s browser · " + key(Qt::Key_3),
                  "action:routines | Routines | Repeating work on a schedule · " + key(Qt::Key_4),
                  "action:settings | Settings | Account, companion, computer use · " + key(Qt::Key_Comma),
              }));
    EXPECT_EQ(items[0].kind, PaletteItem::Kind(PaletteItem::Bot{QStringLiteral("t-z"), true}));
    EXPECT_EQ(items[3].kind, PaletteItem::Kind(PaletteItem::Room{QStringLiteral("t-r1")}));
    EXPECT_EQ(items[9].kind, PaletteItem::Kind(PaletteAction::settings));
    EXPECT_EQ(PaletteActions::fromRawValue(QStringLiteral("browserPreview")), PaletteAction::browserPreview);
    EXPECT_FALSE(PaletteActions::fromRawValue(QStringLiteral("Settings")));
}

} // namespace
