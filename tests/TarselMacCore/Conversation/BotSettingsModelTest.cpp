// A teammate's settings sheet state over a live session on a fake server: the engine, model and fallback
// pickers' entries, "Add fallback", and saving or deleting with the failures that keep the edits.
#include "TarselMacCore/Conversation/BotSettingsModel.h"

#include "TarselMacCore/Sidebar/SidebarHarness.h"
#include "TarselMacCore/Transport/TarselTransportError.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace SidebarHarness;
using ZuzodozizOrir::ModelSelection;

namespace {

// An empty defaultModel stands for an engine that names no default; the pickers show it as "Engine
// default".
BotModelChoice engine(const char *id, const char *name, bool available,
                      QList<ZuzodozizOrir::ModelOption> models, const char *defaultModel)
{
    return {QString::fromUtf8(id), QString::fromUtf8(name), available, models,
            QString::fromUtf8(defaultModel)};
}

// Together these give three routes in this order: oa with m1, oa with m2, and lo with an empty
// model. An engine without models still counts as one route, and the fallback tests depend on that
// number.
QList<BotModelChoice> engines()
{
    return {engine("oa", "OpenAI", true, {{u"m1"_qs, u"M One"_qs}, {u"m2"_qs, u"M Two"_qs}}, "m1"),
            engine("lo", "Local", false, {}, "")};
}

// Keeps the order of the entries, so comparing the result checks their order as well as their
// text.
QStringList labels(const QList<BotSettingsModel::Entry> &entries)
{
    QStringList result;
    for (const auto &entry : entries)
        result.append(entry.label);
    return result;
}

// The main model is m1 on oa unless extra says otherwise. update() replaces a top-level key as a
// whole, so a test that passes modelSelection must give both its instanceId and its model.
ZuzodozizOrir::Bot teammate(json extra = json::object())
{
    json value = botJson("b10", "Bot 10", {{"modelSelection", {{"instanceId", "oa"}, {"model", "m1"}}}});
    value.update(extra);
    return ZuzodozizOrir::Bot::fromJson(value);
}

} // namespace

TEST(BotSettingsModel, EngineAndModelEntries)
{
    Harness h;
    BotSettingsModel sheet(h.live.get(), teammate(), engines());
    // With the engines handed to the constructor, the entries are there as soon as this returns
    // and no wait is needed.
    sheet.loadChoices();
    EXPECT_EQ(labels(sheet.engineEntries()), (QStringList{u"OpenAI"_qs, u"Local (unavailable)"_qs}));
    EXPECT_EQ(labels(sheet.modelEntries()), (QStringList{u"M One"_qs, u"M Two"_qs}));

    sheet.chooseModel(u"m2"_qs);
    sheet.chooseEngine(u"lo"_qs);
    EXPECT_EQ(sheet.draft().instanceId, u"lo"_qs) << "an unavailable engine can be chosen";
    EXPECT_EQ(sheet.draft().model, QString()) << "its default model replaces one it does not offer";
    EXPECT_EQ(labels(sheet.modelEntries()), QStringList{u"Engine default"_qs});
    sheet.chooseEngine(u"oa"_qs);
    // The earlier choice of m2 is not remembered. The empty model taken over from lo is not one
    // that oa offers, so the default m1 steps in.
    EXPECT_EQ(sheet.draft().model, u"m1"_qs);
    sheet.chooseModel(u"m2"_qs);
    sheet.chooseEngine(u"oa"_qs);
    EXPECT_EQ(sheet.draft().model, u"m2"_qs) << "an engine that offers the model keeps it";

    // An engine and a model the server does not offer stay shown as extra last entries.
    BotSettingsModel elsewhere(
        h.live.get(), teammate({{"modelSelection", {{"instanceId", "gone"}, {"model", "old-model"}}}}),
        engines());
    elsewhere.loadChoices();
    // The unknown engine is listed by its bare id, and its model list holds just the teammate's
    // own model, with no "Engine default" beside it.
    EXPECT_EQ(labels(elsewhere.engineEntries()),
              (QStringList{u"OpenAI"_qs, u"Local (unavailable)"_qs, u"gone"_qs}));
    EXPECT_EQ(labels(elsewhere.modelEntries()), QStringList{u"old-model"_qs});
}

TEST(BotSettingsModel, AddFallbackTakesTheFirstUnusedRouteUpToThree)
{
    Harness h;
    BotSettingsModel sheet(h.live.get(), teammate(), engines());
    EXPECT_FALSE(sheet.canAddFallback()) << "no routes before the engines are known";
    sheet.loadChoices();
    ASSERT_TRUE(sheet.canAddFallback());
    sheet.addFallback();
    EXPECT_EQ(sheet.draft().fallbacks, (QList<ModelSelection>{{u"oa"_qs, u"m2"_qs}}))
        << "m1 is the main model";
    // The picker lists each route, including the main model's m1. Only addFallback() skips routes
    // in use; a choice made by hand may repeat one and is reported by fallbackProblem().
    EXPECT_EQ(labels(sheet.fallbackEntries(0)), (QStringList{u"OpenAI · M One"_qs, u"OpenAI · M Two"_qs,
                                                             u"Local · Engine default (unavailable)"_qs}));
    sheet.addFallback();
    // Being unavailable does not keep a route from being added, so lo is taken once both models of
    // oa are in use.
    EXPECT_EQ(sheet.draft().fallbacks.last(), (ModelSelection{u"lo"_qs, QString()}));
    // Every route is used now: pressing again changes nothing.
    const BotSettingsDraft before = sheet.draft();
    sheet.addFallback();
    EXPECT_EQ(sheet.draft(), before);
    // The button goes by the number of fallbacks and not by free routes: two are set, which is
    // below three, so it stays although the last press found nothing to add.
    EXPECT_TRUE(sheet.showsAddFallback());

    // Repeats the main model and at the same time gives up lo, so the next addFallback() has a
    // free route again and can reach three.
    sheet.setFallback(1, {u"oa"_qs, u"m1"_qs});
    EXPECT_EQ(sheet.draft().fallbackProblem(),
              u"Each fallback must differ from the main model and the other fallbacks."_qs);
    sheet.addFallback();
    EXPECT_EQ(sheet.draft().fallbacks.size(), 3);
    EXPECT_FALSE(sheet.showsAddFallback()) << "gone at three";
    sheet.removeFallback(0);
    EXPECT_TRUE(sheet.showsAddFallback());
}

TEST(BotSettingsModel, AFallbackOutsideTheRoutesOffersItsOwnValue)
{
    Harness h;
    BotSettingsModel sheet(
        h.live.get(),
        teammate({{"modelFallbacks",
                   {{{"instanceId", "x"}, {"model", "y"}}, {{"instanceId", "z"}, {"model", ""}}}}}),
        QList<BotModelChoice>{});
    sheet.loadChoices();
    EXPECT_EQ(labels(sheet.fallbackEntries(0)), QStringList{u"x · y"_qs});
    // For an unknown engine an empty model adds nothing to the label, unlike the known engine lo,
    // whose label says "Engine default".
    EXPECT_EQ(labels(sheet.fallbackEntries(1)), QStringList{u"z"_qs});
    EXPECT_FALSE(sheet.canAddFallback());
    // With no engine list to look up a display name, the summary falls back to the model's id.
    EXPECT_EQ(sheet.modelSummary(), u"m1"_qs);
    EXPECT_TRUE(h.transport->calls.isEmpty()) << "an empty preloaded list asks nothing";
    EXPECT_EQ(sheet.modelsError(), std::nullopt);
}

TEST(BotSettingsModel, LoadingTheEnginesAndItsFailure)
{
    Harness h;
    // Queued before loadChoices(), because the request it starts is the one that has to fail.
    h.transport->failures.push_back(std::make_exception_ptr(TarselTransportError::server(500)));
    // Leaving out the third argument makes the sheet ask the server. That is not the same as
    // passing an empty list, which counts as already loaded.
    BotSettingsModel sheet(h.live.get(), teammate());
    sheet.loadChoices();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sheet.modelsError().has_value(); }));
    EXPECT_EQ(sheet.modelSummary(), u"Models unavailable"_qs);
    EXPECT_EQ(h.transport->calls, QStringList{u"modelInstances"_qs});
    // The failed attempt counts as the one load, so a second call neither retries nor clears the
    // error.
    sheet.loadChoices();
    EXPECT_EQ(h.transport->calls.size(), 1) << "loaded once per sheet";
}

TEST(BotSettingsModel, SaveFollowsRealChangesAndAFailureStaysUntilReplaced)
{
    Harness h;
    BotSettingsModel sheet(h.live.get(), teammate(), QList<BotModelChoice>{});
    // Attached before any save, since a spy records only signals sent after it is set up.
    QSignalSpy closes(&sheet, &BotSettingsModel::closeRequested);
    EXPECT_FALSE(sheet.canSave()) << "nothing changed yet";
    // This is a copy: edits to it reach the sheet only through setDraft().
    BotSettingsDraft draft = sheet.draft();
    draft.title = u"Scout"_qs;
    sheet.setDraft(draft);
    EXPECT_TRUE(sheet.canSave());
    // canSave() compares the draft with the original by value, so putting the old title back is
    // enough to disable saving again.
    draft.title = sheet.original().title;
    sheet.setDraft(draft);
    EXPECT_FALSE(sheet.canSave()) << "an edit undone is no change";
    // A name of blanks is a change, yet it also raises a problem, and saving needs a change
    // without a problem.
    draft.name = u"   "_qs;
    sheet.setDraft(draft);
    EXPECT_EQ(sheet.problem(), u"Give this teammate a name."_qs);
    EXPECT_FALSE(sheet.canSave());

    draft.name = u"Pilot"_qs;
    sheet.setDraft(draft);
    h.transport->failures.push_back(
        std::make_exception_ptr(TarselTransportError::server(404, u"This teammate no longer exists."_qs)));
    sheet.save();
    // The request finishes later in the event loop. The wait relies on save() having set
    // isSaving() before it returns; otherwise the checks below would run too early.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sheet.isSaving(); }));
    EXPECT_EQ(sheet.error(), u"This teammate no longer exists."_qs);
    EXPECT_EQ(sheet.draft().name, u"Pilot"_qs) << "the edits are kept";
    EXPECT_EQ(closes.count(), 0);
    draft.title = u"Lead"_qs;
    sheet.setDraft(draft);
    EXPECT_EQ(sheet.error(), u"This teammate no longer exists."_qs) << "edits do not clear the error";

    // The teammate that the server returns for the next update, which lets the second save
    // succeed.
    h.transport->nextBot = ZuzodozizOrir::Bot::fromJson(botJson("b10", "Pilot"));
    sheet.save();
    EXPECT_EQ(sheet.error(), u"This teammate no longer exists."_qs) << "nor does the next save";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return closes.count() == 1; }));
    // Only the changed fields are sent. The name comes from the edit before the failed save and
    // the title from the one after it, so both survived the failure; the untouched model is left
    // out.
    EXPECT_EQ(h.transport->calls.last(), u"updateBot b10 {\"name\":\"Pilot\",\"title\":\"Lead\"}"_qs);
}

// Deleting shares isSaving() and error() with saving, and the sheet asks to be closed only after
// the server has agreed.
TEST(BotSettingsModel, DeletingAndItsFailure)
{
    Harness h;
    BotSettingsModel sheet(h.live.get(), teammate(), QList<BotModelChoice>{});
    QSignalSpy closes(&sheet, &BotSettingsModel::closeRequested);
    h.transport->failures.push_back(
        std::make_exception_ptr(TarselTransportError::server(500, u"Try later."_qs)));
    sheet.deleteBot();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sheet.isSaving(); }));
    EXPECT_EQ(sheet.error(), u"Try later."_qs);
    EXPECT_EQ(closes.count(), 0);
    // Just one failure was queued, so this second attempt goes through. A failed delete must
    // therefore leave the sheet able to try again.
    sheet.deleteBot();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return closes.count() == 1; }));
    // Handles events still waiting after the close request, so that the fleet is read in its
    // settled state.
    QCoreApplication::processEvents();
    for (const auto &bot : h.live->fleet().bots)
        EXPECT_NE(bot.id, u"b10"_qs);
}
