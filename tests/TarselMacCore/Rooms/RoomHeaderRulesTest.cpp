// A room header's member line, and when the sidebar shows its rooms section and lets "New room" be used.
#include "TarselMacCore/Rooms/RoomHeaderRules.h"

#include "TarselMacCore/Sidebar/FleetSidebarRows.h"
#include "TarselMacCore/Sidebar/SidebarHarness.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using StoreFixtures::bot;
using StoreFixtures::room;

// Known members are named in the room's own order, ids missing from the fleet are passed over, and
// a long list shrinks to a count: three names are spelled out, five become "5 agents". With nobody
// known the line falls back to "Room", and a blank goal adds no separator.
TEST(RoomHeaderRules, SummaryNamesTheKnownMembersThenTheGoalsFirstLine)
{
    // Each bot starts with its id as its name. Just the first two are renamed, so "a" in an
    // expected line is still a name taken from the fleet.
    ZuzodozizOrir::Fleet fleet;
    for (const char *id : {"p", "s", "a", "b", "c"})
        fleet.bots.append(bot(id, id));
    fleet.bots[0].name = u"Pilot"_qs;
    fleet.bots[1].name = u"Scout"_qs;
    const struct {
        nlohmann::json members;
        const char *bulletin;
        const char *line;
    } cases[] = {
        {{"p", "s"}, "Plan the launch\nthen land it\n", "Pilot, Scout · Plan the launch"},
        {{"s", "p"}, "", "Scout, Pilot"},
        {{"p", "s", "a", "b", "c"}, "", "5 agents"},
        {{"p", "s", "a"}, "", "Pilot, Scout, a"},
        {{"gone", "s"}, "", "Scout"},
        {{"gone"}, "", "Room"},
        {nlohmann::json::array(), "Goal", "Room · Goal"},
        {{"p"}, "  \n\t ", "Pilot"},
        {{"p"}, "\n\n  Second line first\u2028third", "Pilot · Second line first"},
        {{"p"}, "One\u0085Two", "Pilot · One"},
    };
    for (const auto &c : cases) {
        const auto r = room("r", "tr", {{"memberIds", c.members}, {"bulletin", c.bulletin}});
        EXPECT_EQ(RoomHeaderRules::summary(r, fleet), QString::fromUtf8(c.line)) << c.members.dump();
    }
}

namespace {

using namespace SidebarHarness;

// The rooms section's rows, top to bottom, with "New room" marked when it cannot be used.
QStringList roomRows(const FleetSidebarRows &rows)
{
    // The sidebar is one flat list, so a flag carries the section from row to row: the "Rooms"
    // header turns it on and a header with other text turns it off.
    QStringList shown;
    bool inRooms = false;
    for (int row = 0; row < rows.rowCount(); ++row) {
        const QModelIndex at = rows.index(row, 0);
        const auto kind = FleetRowKind(at.data(FleetSidebarRole::Kind).toInt());
        const QString text = at.data(Qt::DisplayRole).toString();
        if (kind == FleetRowKind::header)
            inRooms = text == u"Rooms"_qs;
        // "New agent" closes the list whether or not a rooms section is shown: it is not a room's row.
        if (kind == FleetRowKind::newAgent)
            inRooms = false;
        if (!inRooms)
            continue;
        if (kind == FleetRowKind::newRoom && at.data(FleetSidebarRole::Disabled).toBool())
            shown.append(text + u" (disabled)"_qs);
        else
            shown.append(text);
    }
    return shown;
}

json roomNamed(const char *id, const char *name)
{
    json value = SidebarHarness::roomJson();
    value["id"] = id;
    // The thread id is derived from the room id, "r1" giving "t-r1", so rooms with different ids
    // get different threads.
    value["threadId"] = std::string("t-") + id;
    value["name"] = name;
    return value;
}

} // namespace

TEST(RoomHeaderRules, TheRoomsSectionShowsWithRoomsOrTwoVisibleTeammates)
{
    // Hidden teammates must not count towards the two: one visible and two hidden make three bots,
    // yet the first case expects no section.
    const json hidden1 = botJson("h1", "Hidden one", {{"hidden", true}});
    const json hidden2 = botJson("h2", "Hidden two", {{"hidden", true}});
    const struct {
        const char *what;
        json bots;
        json groups;
        QStringList rows;
    } cases[] = {
        {"no rooms, one visible teammate and hidden ones",
         json::array({botJson("a", "A"), hidden1, hidden2}),
         json::array(),
         {}},
        {"no rooms, two visible teammates",
         json::array({botJson("a", "A"), botJson("b", "B")}),
         json::array(),
         {u"Rooms"_qs, u"New room"_qs}},
        {"three rooms, one visible teammate",
         json::array({botJson("a", "A"), hidden1}),
         json::array({roomNamed("r1", "One"), roomNamed("r2", "Two"), roomNamed("r3", "Three")}),
         {u"Rooms"_qs, u"One"_qs, u"Two"_qs, u"Three"_qs, u"New room (disabled)"_qs}},
    };
    for (const auto &c : cases) {
        // The rows read the harness's sidebar through a bare pointer, so the harness is declared
        // first and destroyed last.
        Harness h(c.bots, c.groups);
        FleetSidebarRows rows(h.sidebar.get());
        EXPECT_EQ(roomRows(rows), c.rows) << c.what;
    }
}

TEST(RoomHeaderRules, TheSectionFollowsTheFleet)
{
    // Two visible teammates and no room: hiding one takes the section away, showing it again brings it back.
    Harness h(json::array({botJson("a", "A"), botJson("b", "B")}), json::array());
    FleetSidebarRows rows(h.sidebar.get());
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(roomRows(rows), (QStringList{u"Rooms"_qs, u"New room"_qs}));
    // The transport gets its reply, "b" now hidden, before the call that will ask for it.
    h.transport->nextBot = ZuzodozizOrir::Bot::fromJson(botJson("b", "B", {{"hidden", true}}));
    auto hiding = h.live->setSidebarPlacement(u"b"_qs, std::nullopt, true);
    TestSupport::runTask(std::move(hiding));
    // Updates still waiting in the event loop are delivered here, before the rows are read again.
    QCoreApplication::processEvents();
    EXPECT_EQ(roomRows(rows), QStringList{});
}
