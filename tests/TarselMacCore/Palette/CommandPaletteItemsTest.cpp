// The palette's list: shown teammates (waiting ones first, then by name, digits as characters), the rooms
// by name, then the fixed actions.
#include "TarselMacCore/Palette/CommandPaletteItems.h"

#include "Platform/PlatformWords.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace TarselMacCore;

namespace {

// Builds the JSON for one teammate. The thread id is "t-" plus the id, so "z" gives the "t-z" that
// the kind checks expect. The extra argument must be a JSON object, because update throws on other
// types, hence the explicit object default.
nlohmann::json bot(const char *id, const char *name, nlohmann::json extra = nlohmann::json::object())
{
    nlohmann::json value = {{"id", id},          {"threadId", std::string("t-") + id},
                            {"name", name},      {"title", ""},
                            {"description", ""}, {"notifications", false},
                            {"color", "blue"},   {"unread", false},
                            {"createdAt", 1},    {"modelSelection", {{"instanceId", "i"}, {"model", "gpt"}}}};
    // Keys in extra replace the defaults above, so {"title", "Researcher"} overwrites the empty
    // title, while {"hidden", true} adds a key.
    value.update(extra);
    return value;
}

nlohmann::json room(const char *id, const char *name)
{
    // memberIds needs the explicit array(), since empty braces would not produce a JSON array.
    return {{"id", id},        {"threadId", std::string("t-") + id},
            {"name", name},    {"memberIds", nlohmann::json::array()},
            {"bulletin", ""},  {"defaultResponder", {{"kind", "chief"}}},
            {"unread", false}, {"createdAt", 1}};
}

// The menu command's shortcut as this system writes it ("Ctrl+1" on Linux, "⌘1" on macOS).
QString key(QKeyCombination key)
{
    // Control is merged with the modifiers passed in, so callers name just the rest: Qt::SHIFT |
    // Qt::Key_N becomes Control+Shift+N. Qt maps ControlModifier to the Command key on macOS.
    return Platform::PlatformWords::shortcut(
        QKeySequence(QKeyCombination(Qt::ControlModifier | key.keyboardModifiers(), key.key())));
}

TEST(CommandPaletteItems, TeammatesRoomsThenActions)
{
    // The input is deliberately out of order, so the expected order has to come from sorting. "Bot
    // 10" precedes "bot 2" because '1' sorts before '2'; comparing the numbers would reverse them.
    // "Hidden" must leave no row.
    const auto fleet =
        ZuzodozizOrir::Fleet::fromJson({{"bots",
                                         {bot("b2", "bot 2", {{"title", "Researcher"}}), bot("b10", "Bot 10"),
                                          bot("z", "Zed"), bot("h", "Hidden", {{"hidden", true}})}},
                                        {"groups", {room("r2", "beta"), room("r1", "Alpha")}}});
    // The waiting set holds bot ids, not thread ids: "z" lifts Zed above both names that sort
    // before it.
    const QList<PaletteItem> items = CommandPaletteRanker::items(fleet, {QStringLiteral("z")});
    QStringList rows;
    for (const PaletteItem &item : items)
        rows.append(item.id + QStringLiteral(" | ") + item.title + QStringLiteral(" | ") + item.subtitle);
    // Comparing the joined rows checks order, count and text together. Subtitles show the
    // fallback: waiting text for Zed, the title for bot 2, and the model name for Bot 10, whose
    // title is empty.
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
                  "action:newAgent | New agent | Another teammate with its own conversation · " +
                      key(Qt::SHIFT | Qt::Key_N),
              }));
    // The rows leave out the kind, so one entry of each sort is checked here. Indexes follow the
    // list above: bots at 0 to 2, rooms at 3 and 4, actions from 5, which puts settings at 9.
    EXPECT_EQ(items[0].kind, PaletteItem::Kind(PaletteItem::Bot{QStringLiteral("t-z"), true}));
    EXPECT_EQ(items[3].kind, PaletteItem::Kind(PaletteItem::Room{QStringLiteral("t-r1")}));
    EXPECT_EQ(items[9].kind, PaletteItem::Kind(PaletteAction::settings));
    EXPECT_EQ(PaletteActions::fromRawValue(QStringLiteral("browserPreview")), PaletteAction::browserPreview);
    // Raw values are matched with case, so the displayed title "Settings" is not accepted for
    // settings.
    EXPECT_FALSE(PaletteActions::fromRawValue(QStringLiteral("Settings")));
}

TEST(CommandPaletteRanker, ScoresByHowTheQueryMeetsTheTitle)
{
    struct Case {
        const char *query;
        const char *title;
        // From best to worst: 4 when the title starts with the query, 3 when a later word does, 2
        // when the query is contained elsewhere, 1 when its letters merely appear in order. No
        // match is nullopt rather than a low score.
        std::optional<int> score;
    };
    const Case cases[] = {
        {"pre", "browser preview", 3},
        {"rowser", "browser preview", 2},
        {"bp", "browser preview", 1},
        {"xyz", "browser preview", std::nullopt},
        {"ask", "ask tarsel", 4},
        {"tars", "ask tarsel", 3},
        {"pre", "q3-preview", 3},
        {"3-p", "q3-preview", 2},                // a separator is no part of a word
        {"jose\u0301", "jos\u00e9 ops", 4},      // decomposed query, precomposed title
        {"jos\u00e9", "jose ops", std::nullopt}, // an accented letter never matches a plain one
        {"jose", "jos\u00e9 ops", std::nullopt},
        {"\U0001F600a", "x\U0001F600a", 2},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CommandPaletteRanker::score(QString::fromUtf8(c.query), QString::fromUtf8(c.title)),
                  c.score)
            << c.query << " / " << c.title;
    }
}

TEST(CommandPaletteRanker, RanksBestFirstKeepingTiesInOrder)
{
    const auto fleet =
        ZuzodozizOrir::Fleet::fromJson({{"bots", {bot("a1", "Ada"), bot("a2", "Adam"), bot("w", "Bad Ad")}},
                                        {"groups", nlohmann::json::array()}});
    // Nobody is waiting, so the list is the three bots by name followed by the fixed actions. Ties
    // in the rankings below fall back to this order.
    const QList<PaletteItem> items = CommandPaletteRanker::items(fleet, {});
    auto titles = [](const QList<PaletteItem> &list) {
        QStringList result;
        for (const PaletteItem &item : list)
            result.append(item.title);
        return result;
    };
    // Ada and Adam both begin with "ad" and keep their order; "Bad Ad" has a word that begins with it.
    EXPECT_EQ(titles(CommandPaletteRanker::rank(QStringLiteral("  AD\n"), items)),
              (QStringList{"Ada", "Adam", "Bad Ad"}));
    // "Browser preview" has its "o" before its first "w", so it fails even the letters-in-order
    // match and Workspace stands alone.
    EXPECT_EQ(titles(CommandPaletteRanker::rank(QStringLiteral(" Wo "), items)), (QStringList{"Workspace"}));
    // "se": a prefix, then two contained (in building order), then letters in order; "Routines" drops.
    EXPECT_EQ(titles(CommandPaletteRanker::rank(QStringLiteral("se"), items)),
              (QStringList{"Settings", "Ask Tarsel", "Browser preview", "Workspace"}));
    // A blank query keeps every entry in building order.
    EXPECT_EQ(CommandPaletteRanker::rank(QStringLiteral(" \t"), items), items);
}

} // namespace
