/*
 * Checks the editable copy of a bot's settings and the list of models that can be picked for it. A
 * draft is filled from a stored bot, then edited, then asked for the first problem it has. It is
 * also compared with the draft as it was opened, which yields JSON with just the keys to send. The
 * last test turns engine instances into choices and flattens those into one labelled route per
 * model.
 */
#include "TarselMacCore/TeammateSettings/BotSettingsDraft.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using namespace TarselMacCore;
using nlohmann::json;
using ZuzodozizOrir::ModelSelection;

// Returns a new draft on each call, so an edit in one case cannot reach the next. The fallback
// cases rely on its main model being "m" on engine "i".
BotSettingsDraft draft()
{
    return BotSettingsDraft::fromBot(StoreFixtures::bot("b", "t"));
}

TEST(BotSettingsDraft, fromABotWithoutOptionalFlags)
{
    const BotSettingsDraft d = draft();
    EXPECT_FALSE(d.pinned || d.hidden || d.speakReplies || d.taskWorktrees);
    EXPECT_TRUE(d.fallbacks.isEmpty());
    EXPECT_EQ(d.instanceId, u"i"_qs);
    EXPECT_EQ(d.model, u"m"_qs);
}

TEST(BotSettingsDraft, problemsInOrder)
{
    const ModelSelection main{u"i"_qs, u"m"_qs};
    const ModelSelection other{u"i"_qs, u"other"_qs};
    struct Case {
        std::function<void(BotSettingsDraft &)> edit;
        // nullopt means the draft has no problem.
        std::optional<QString> problem;
    };
    // The rows fix the limits and also the order of the checks, since just the first problem is
    // reported. The name is trimmed before it is counted, so 100 letters with blanks around them
    // pass.
    const std::vector<Case> cases = {
        {[](auto &d) { d.name = u" \n "_qs; }, u"Give this teammate a name."_qs},
        {[](auto &d) { d.name = u"  "_qs + QString(100, u'n') + u" "_qs; }, std::nullopt},
        {[](auto &d) {
             // Name and title are both too long here, and the name is the one reported.
             d.name = QString(101, u'n');
             d.title = QString(300, u't');
         },
         u"Keep the name under 100 characters."_qs},
        // Emoji with a modifier is one character.
        {[](auto &d) { d.name = u"\U0001F44B\U0001F3FD"_qs.repeated(100); }, std::nullopt},
        {[](auto &d) { d.title = QString(200, u't') + u" "_qs; }, u"Keep the role under 200 characters."_qs},
        {[](auto &d) { d.description = QString(4000, u'd'); }, std::nullopt},
        {[](auto &d) { d.description = QString(4001, u'd'); },
         u"Keep the description under 4000 characters."_qs},
        {[&](auto &d) {
             // Four equal entries break the count and the duplicate rule at once; the count is
             // checked first.
             d.fallbacks = {other, other, other, other};
         },
         u"Keep fallbacks to 3 or fewer."_qs},
        {[&](auto &d) { d.fallbacks = {main}; },
         u"Each fallback must differ from the main model and the other fallbacks."_qs},
        {[&](auto &d) {
             // The third entry has no engine, but the repeated pair before it is reported first.
             d.fallbacks = {other, other, {u""_qs, u"x"_qs}};
         },
         u"Each fallback must differ from the main model and the other fallbacks."_qs},
        {[&](auto &d) {
             d.fallbacks = {{u""_qs, u"x"_qs}};
         },
         u"Choose an engine for each fallback."_qs},
        {[&](auto &d) {
             // An empty model is allowed, unlike an empty engine. Sharing the main model's engine
             // is fine as long as the model differs.
             d.fallbacks = {other, {u"j"_qs, u""_qs}};
         },
         std::nullopt},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        BotSettingsDraft d = draft();
        cases[i].edit(d);
        EXPECT_EQ(d.problem(), cases[i].problem) << i;
    }
}

TEST(BotSettingsDraft, changesHoldOnlyWhatDiffers)
{
    const BotSettingsDraft opened = draft();
    // A draft compared with itself gives an empty object, not null.
    EXPECT_EQ(opened.changes(opened), json::object());

    BotSettingsDraft edited = opened;
    // Blanks around an otherwise equal name are trimmed before the comparison, so no "name" key is
    // expected below.
    edited.name = u"  "_qs + opened.name + u" "_qs;
    edited.pinned = true;
    // Engine and model travel as a pair: changing the model alone still sends the unchanged engine
    // "i".
    edited.model = u"m2"_qs;
    edited.fallbacks = {{u"j"_qs, u"a"_qs}, {u"k"_qs, u""_qs}};
    EXPECT_EQ(edited.changes(opened),
              (json{{"pinned", true},
                    {"modelSelection", {{"instanceId", "i"}, {"model", "m2"}}},
                    {"modelFallbacks",
                     {{{"instanceId", "j"}, {"model", "a"}}, {{"instanceId", "k"}, {"model", ""}}}}}));

    // A stored name with blanks around it, untouched, is sent trimmed; removing every fallback sends [].
    BotSettingsDraft spaced = opened;
    spaced.name = u" Ada "_qs;
    spaced.fallbacks = {{u"j"_qs, u"a"_qs}};
    BotSettingsDraft untouched = spaced;
    untouched.fallbacks.clear();
    // The trimmed new name is compared with the opened name as it was stored, so "Ada" differs
    // from " Ada " even though nobody edited it. The empty list is sent explicitly, because a
    // missing key would read as no change.
    EXPECT_EQ(untouched.changes(spaced), (json{{"name", "Ada"}, {"modelFallbacks", json::array()}}));

    // Swapped fallbacks are a change; a flag set back is none.
    BotSettingsDraft swapped = spaced;
    // Removes the blanks, so that the name does not show up as a second change in the count below.
    swapped.name = u"Ada"_qs;
    swapped.fallbacks = {{u"k"_qs, u"b"_qs}, {u"j"_qs, u"a"_qs}};
    BotSettingsDraft base = swapped;
    base.fallbacks = {{u"j"_qs, u"a"_qs}, {u"k"_qs, u"b"_qs}};
    // Both drafts carry the flag, so it must not appear among the changes.
    base.hidden = true;
    swapped.hidden = true;
    EXPECT_EQ(swapped.changes(base).size(), 1u);
    EXPECT_TRUE(swapped.changes(base).contains("modelFallbacks"));
}

TEST(BotModelChoice, choicesAndRoutes)
{
    // Builds a valid instance and lets a case replace parts of it. The update swaps top-level keys
    // whole and does not merge inside them, so a case that changes "models" has to give both
    // "default" and "options".
    const auto instance = [](json extra) {
        json value = {{"instanceId", "local"},
                      {"driverKind", "openai"},
                      {"snapshot", {{"state", "available"}}},
                      {"models", {{"default", "llama"}, {"options", json::array()}}}};
        value.update(extra);
        return ZuzodozizOrir::Instance::fromJson(value);
    };
    const QList<ZuzodozizOrir::Instance> instances = {
        instance({{"displayName", "Local"}}),
        instance({{"instanceId", "blank"},
                  {"displayName", ""},
                  {"models", {{"default", ""}, {"options", json::array()}}}}),
        instance({{"instanceId", "cloud"},
                  {"snapshot", {{"state", "signed-out"}}},
                  {"models",
                   {{"default", "a"},
                    {"options", {{{"id", "a"}, {"label", "Alpha"}}, {{"id", "b"}, {"label", "Beta"}}}}}}}),
    };
    const auto choices = BotModelChoice::from(instances);
    ASSERT_EQ(choices.size(), 3);
    // The three instances differ in their display name: given, empty and absent. Just the absent
    // one falls back to the instance id.
    EXPECT_EQ(choices[0].name, u"Local"_qs);
    EXPECT_EQ(choices[1].name, u""_qs) << "an empty display name is kept";
    EXPECT_EQ(choices[2].name, u"cloud"_qs);
    EXPECT_FALSE(choices[2].available);

    using Route = BotModelChoice::Route;
    // Without listed options an instance gives one route from its default model, and an empty
    // default is shown as "Engine default" while the route's model stays empty. With options there
    // is one route for each, named by its label, and the default is not listed twice. A signed-out
    // engine keeps its routes, marked as unavailable.
    EXPECT_EQ(BotModelChoice::routes(choices),
              (QList<Route>{{{u"local"_qs, u"llama"_qs}, u"Local \u00B7 llama"_qs},
                            {{u"blank"_qs, u""_qs}, u" \u00B7 Engine default"_qs},
                            {{u"cloud"_qs, u"a"_qs}, u"cloud \u00B7 Alpha (unavailable)"_qs},
                            {{u"cloud"_qs, u"b"_qs}, u"cloud \u00B7 Beta (unavailable)"_qs}}));
    EXPECT_TRUE(BotModelChoice::routes({}).isEmpty());
}

} // namespace
