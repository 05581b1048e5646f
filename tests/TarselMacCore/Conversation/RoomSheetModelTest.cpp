// The two room sheets' state over a live session on a fake server: the footer's hint and buttons as the
// draft changes, creation and its partial success, saving only what changed, and failures that keep the
// draft.
#include "TarselMacCore/Conversation/RoomSheetModel.h"
#include "TarselMacCore/Shell/LiveWindowState.h"

#include "TarselMacCore/Sidebar/SidebarHarness.h"
#include "TarselMacCore/Transport/TarselTransportError.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace SidebarHarness;

namespace {

// Two visible teammates are the minimum a new room accepts; the hidden third shows whether hidden
// ones are kept out of the offer.
json visibleTeam()
{
    return json::array({botJson("a", "Atlas"), botJson("b", "Bea"), botJson("h", "Hid", {{"hidden", true}})});
}

// Builds a room as the server would send it. The extra fields are merged last, so they override
// the defaults: passing an empty "bulletin" replaces "Ship it".
json roomOf(json members, json extra = json::object())
{
    json value = roomJson();
    value["memberIds"] = std::move(members);
    value["name"] = "Launch";
    value["bulletin"] = "Ship it";
    value.update(extra);
    return value;
}

// Runs several rounds of the event loop, because handling one queued event may post another that a
// single round could leave behind.
void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// Passing no room puts the sheet into creation mode; the settings tests below pass an existing
// one. Hints come one at a time, the missing name before the missing members.
TEST(RoomSheetModel, ANewRoomAsksForANameThenTwoAgentsAndTheFirstPickRepliesFirst)
{
    Harness h(visibleTeam(), json::array());
    RoomSheetModel sheet(RoomLinks::of(h.live.get()), std::nullopt);
    RoomSheetFooter footer = sheet.footer();
    EXPECT_EQ(footer.hint, u"Give the group a name."_qs);
    EXPECT_FALSE(footer.isWarning);
    EXPECT_EQ(footer.primaryTitle, u"Create room"_qs);
    EXPECT_TRUE(footer.primaryDisabled);
    EXPECT_TRUE(footer.showsCancel);
    // The click is made on purpose while the button is disabled: the model must guard itself,
    // since the Return key can reach it without the button.
    sheet.primary();
    EXPECT_TRUE(h.transport->calls.isEmpty()) << "a disabled primary (Return) does nothing";

    sheet.setName(u"Launch crew"_qs);
    sheet.toggleMember(u"b"_qs);
    EXPECT_EQ(sheet.footer().hint, u"Choose at least 2 agents."_qs);
    EXPECT_TRUE(sheet.footer().primaryDisabled);
    sheet.toggleMember(u"a"_qs);
    EXPECT_EQ(sheet.footer().hint, std::nullopt);
    EXPECT_FALSE(sheet.footer().primaryDisabled);
    // Member order is the order of picking, not of the fleet, and it carries meaning: the first
    // member replies first.
    EXPECT_EQ(sheet.draft().memberIds, (QStringList{u"b"_qs, u"a"_qs})) << "Bea was picked first";
    // Removing b from {b, a} leaves a in front, so the role passes on without a separate field to
    // keep in step.
    sheet.toggleMember(u"b"_qs);
    EXPECT_EQ(sheet.draft().memberIds.first(), u"a"_qs) << "unticking the first moves \"Replies first\"";
    // Only the visible teammates are offered.
    QStringList offered;
    for (const auto &bot : sheet.candidates())
        offered.append(bot.id);
    EXPECT_EQ(offered, (QStringList{u"a"_qs, u"b"_qs}));
}

// Creation is two server calls, one for the room and one for its goal, so it can fail before the
// room exists or halfway. The first case must allow another try; the second must not, or a second
// room would be made.
TEST(RoomSheetModel, ARefusedCreationKeepsTheDraftAndAGoalWarningLeavesOnlyDone)
{
    Harness h(visibleTeam(), json::array());
    // The window the sheet was opened from.
    LiveWindowState window(h.live.get());
    RoomSheetModel sheet(RoomLinks::of(h.live.get()), std::nullopt);
    QSignalSpy closes(&sheet, &RoomSheetModel::closeRequested);
    sheet.setName(u"Launch"_qs);
    sheet.setGoal(u"Ship it"_qs);
    sheet.toggleMember(u"a"_qs);
    sheet.toggleMember(u"b"_qs);
    // Failures are queued before the action that will meet them, since the fake transport takes
    // them as calls arrive.
    h.transport->failures.push_back(
        std::make_exception_ptr(TarselTransportError::server(409, u"A room with that name exists."_qs)));
    sheet.primary();
    // Saving is asynchronous. Reading the footer before isSaving() turns false would see the state
    // in progress and not the outcome.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sheet.isSaving(); }));
    EXPECT_EQ(sheet.footer().hint, u"A room with that name exists."_qs);
    EXPECT_TRUE(sheet.footer().isWarning);
    EXPECT_TRUE(sheet.footer().showsCancel);
    EXPECT_FALSE(sheet.footer().primaryDisabled);
    // Name, goal and the order of the members all survive the refusal, so nothing has to be typed
    // again.
    EXPECT_EQ(sheet.draft(), (RoomDraft{u"Launch"_qs, u"Ship it"_qs, {u"a"_qs, u"b"_qs}}));
    // The error stays the hint while the draft is edited.
    sheet.setName(u"Launch 2"_qs);
    EXPECT_EQ(sheet.footer().hint, u"A room with that name exists."_qs);
    EXPECT_EQ(closes.count(), 0);

    // The room is made but its goal is not saved: only "Done", the form locked, and Done closes.
    h.transport->nextRoom = ZuzodozizOrir::Room::fromJson(roomOf({"a", "b"}, {{"bulletin", ""}}));
    // A null entry lets one call succeed. The queue therefore reads: creation passes, saving the
    // goal fails with 500.
    h.transport->failures.push_back(nullptr);
    h.transport->failures.push_back(
        std::make_exception_ptr(TarselTransportError::server(500, u"Disk full."_qs)));
    sheet.primary();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sheet.isSaving(); }));
    const RoomSheetFooter footer = sheet.footer();
    // ASSERT and not EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(footer.hint);
    EXPECT_TRUE(footer.hint->startsWith(u"The group was created, but its goal wasn't saved. "_qs))
        << footer.hint->toStdString();
    EXPECT_TRUE(footer.isWarning);
    EXPECT_EQ(footer.primaryTitle, u"Done"_qs);
    EXPECT_FALSE(footer.primaryDisabled);
    EXPECT_FALSE(footer.showsCancel);
    EXPECT_TRUE(sheet.formDisabled());
    sheet.setName(u"Changed"_qs);
    EXPECT_EQ(sheet.draft().name, u"Launch 2"_qs) << "the form is locked";
    EXPECT_EQ(window.selectedThreadId(), u"t-r1"_qs) << "the new room is shown";
    EXPECT_EQ(closes.count(), 0);
    // The sheet did not close by itself after the partial success, so that the warning can be
    // read; this second click asks for the close and creates nothing.
    sheet.primary();
    EXPECT_EQ(closes.count(), 1);
}

// The primary button compares the trimmed draft with the room as it was opened, and the request
// then holds just the fields that differ.
TEST(RoomSheetModel, RoomSettingsSaveOnlyARealChange)
{
    Harness h(visibleTeam(), json::array({roomOf({"a", "b"})}));
    const ZuzodozizOrir::Room room = h.live->fleet().groups.first();
    RoomSheetModel sheet(RoomLinks::of(h.live.get()), room);
    EXPECT_EQ(sheet.footer().primaryTitle, u"Save"_qs);
    EXPECT_TRUE(sheet.footer().primaryDisabled) << "untouched";
    sheet.setName(u"launch"_qs);
    EXPECT_FALSE(sheet.footer().primaryDisabled) << "a change of case is a change";
    sheet.setName(u"  Launch  "_qs);
    EXPECT_TRUE(sheet.footer().primaryDisabled) << "blanks around the name are not";
    sheet.setGoal(u"Ship it\n"_qs);
    EXPECT_TRUE(sheet.footer().primaryDisabled);
    // Unticking both members shows that an existing room needs one agent, where a new one needs
    // two. Ticking b again leaves {b}, a valid change from {a, b}.
    sheet.toggleMember(u"a"_qs);
    sheet.toggleMember(u"b"_qs);
    EXPECT_EQ(sheet.footer().hint, u"A group needs at least one agent."_qs);
    EXPECT_TRUE(sheet.footer().primaryDisabled);
    sheet.toggleMember(u"b"_qs);
    EXPECT_FALSE(sheet.footer().primaryDisabled);

    QSignalSpy closes(&sheet, &RoomSheetModel::closeRequested);
    h.transport->nextRoom = ZuzodozizOrir::Room::fromJson(roomOf({"b"}));
    sheet.primary();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return closes.count() == 1; }));
    // Name and goal still hold their extra blanks at this point, yet neither is sent: after
    // trimming they equal the stored values. Only memberIds goes out, in a single call.
    EXPECT_EQ(h.transport->calls, QStringList{u"updateRoom r1 {\"memberIds\":[\"b\"]}"_qs});
}

// The "dm" flag makes the room a channel, whose member list cannot be edited while its name can.
TEST(RoomSheetModel, AChannelKeepsItsMembersAndAHiddenMemberIsListedLast)
{
    Harness h(visibleTeam(), json::array({roomOf({"h", "a"}, {{"dm", true}})}));
    RoomSheetModel sheet(RoomLinks::of(h.live.get()), h.live->fleet().groups.first());
    EXPECT_TRUE(sheet.membersLocked());
    sheet.toggleMember(u"a"_qs);
    EXPECT_EQ(sheet.draft().memberIds, (QStringList{u"h"_qs, u"a"_qs})) << "locked members do not change";
    QStringList offered;
    for (const auto &bot : sheet.candidates())
        offered.append(bot.id);
    // Hidden teammates are normally not offered, but a current member must be listed or it could
    // not be unticked. It comes last even though it is first in the room.
    EXPECT_EQ(offered, (QStringList{u"a"_qs, u"b"_qs, u"h"_qs}))
        << "the hidden member after the visible ones";
    EXPECT_EQ(sheet.footer().hint, u"One of the chosen agents is no longer in your fleet."_qs);
    sheet.setName(u"Pair"_qs);
    EXPECT_EQ(sheet.draft().name, u"Pair"_qs) << "the name stays editable";

    // In a room that is not a channel, unticking the hidden member clears the sentence.
    Harness other(visibleTeam(), json::array({roomOf({"h", "a"})}));
    RoomSheetModel open(RoomLinks::of(other.live.get()), other.live->fleet().groups.first());
    // Leaves {a}, which is enough for an existing room, so both the hint and the block on saving
    // go away.
    open.toggleMember(u"h"_qs);
    EXPECT_EQ(open.footer().hint, std::nullopt);
    EXPECT_FALSE(open.footer().primaryDisabled);
}

TEST(RoomSheetModel, AFailedDeletionShowsItsSentenceAndASuccessCloses)
{
    Harness h(visibleTeam(), json::array({roomOf({"a", "b"})}));
    RoomSheetModel sheet(RoomLinks::of(h.live.get()), h.live->fleet().groups.first());
    QSignalSpy closes(&sheet, &RoomSheetModel::closeRequested);
    // One failure is queued, so the first deletion meets it and the second, made from the same
    // sheet, goes through.
    h.transport->failures.push_back(
        std::make_exception_ptr(TarselTransportError::server(403, u"Not yours."_qs)));
    sheet.deleteRoom();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sheet.isSaving(); }));
    EXPECT_EQ(sheet.footer().hint, u"Not yours."_qs);
    EXPECT_TRUE(sheet.footer().isWarning);
    EXPECT_EQ(closes.count(), 0);
    sheet.deleteRoom();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return closes.count() == 1; }));
    // The fleet is read after the close, and pending events are run first so that the removal has
    // reached it.
    settle();
    EXPECT_TRUE(h.live->fleet().groups.isEmpty());
}
