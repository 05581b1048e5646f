/*
 * Checks that changes in the transcript and fleet stores reach Qt's item models as signals for the
 * exact rows touched. Each model test changes a store, records the model's signals with spies and
 * compares row ranges and roles with the expected ones, while Qt's own model tester watches the
 * same model for broken contracts. Spies are created before the changes they count, since they
 * hear nothing earlier. One further test looks at the transcript store's row lookup without a
 * model.
 */
#include "TarselMacCore/LiveSession/FleetListModel.h"
#include "TarselMacCore/LiveSession/FleetStore.h"
#include "TarselMacCore/LiveSession/TranscriptListModel.h"
#include "TarselMacCore/LiveSession/TranscriptStore.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace TarselMacCore;
using StoreFixtures::bot;
using StoreFixtures::message;
using StoreFixtures::room;

// Fits rowsInserted and rowsRemoved, whose arguments are the parent, the first row and the last.
// Both ends are inclusive, so a single row 2 reads as {2, 2}.
QList<std::pair<int, int>> ranges(const QSignalSpy &spy)
{
    QList<std::pair<int, int>> result;
    for (const auto &arguments : spy)
        result.append({arguments.at(1).toInt(), arguments.at(2).toInt()});
    return result;
}

TEST(TranscriptListModel, translatesStoreChangesIntoPreciseRows)
{
    TranscriptStore store(u"t1"_qs);
    TranscriptListModel model;
    // In Fatal mode a broken model contract aborts the test run at the signal that shows it, so it
    // does not depend on the expectations below.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setStore(&store);
    // The spies start after setStore, so the one model reset counted below comes from the store's
    // own reset.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    store.reset({message("a", "user", "text", 1, {{"text", "one"}}), message("b", "bot", "text", 2)});
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.rowCount(), 2);

    EXPECT_TRUE(store.appendIfAbsent(message("c", "bot", "text", 3)));
    // The id is already held, so the new text is dropped and no row signal follows. The next call,
    // with the same id, is the one that edits row 0.
    EXPECT_FALSE(store.appendIfAbsent(message("a", "user", "text", 1, {{"text", "other"}})));
    store.replaceOrAppend(message("a", "user", "text", 1, {{"text", "edited"}}));
    store.replaceOrAppend(message("d", "bot", "text", 4));

    EXPECT_EQ(ranges(inserted), (QList<std::pair<int, int>>{{2, 2}, {3, 3}}));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 0);
    EXPECT_EQ(model.index(0).data(TranscriptListModel::TextRole).toString(), u"edited"_qs);
    EXPECT_EQ(model.index(0).data(TranscriptListModel::RoleRole).toString(), u"user"_qs);
    EXPECT_EQ(store.rowOf(u"d"_qs), 3);

    // A store that goes away leaves an empty model, not a dangling one.
    auto *temporary = new TranscriptStore(u"t2"_qs);
    // Filled before it is attached, so the count of 1 shows that the model takes up rows a store
    // already has.
    temporary->reset({message("x", "bot", "text", 1)});
    model.setStore(temporary);
    EXPECT_EQ(model.rowCount(), 1);
    delete temporary;
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(TranscriptStore, firstRowOfARepeatedIdIsIndexed)
{
    TranscriptStore store(u"t"_qs);
    // Id a stands at rows 0 and 2. Lookup has to give 0, and an id that is absent gives an empty
    // result, not a row number.
    store.reset(
        {message("a", "bot", "text", 1), message("b", "bot", "text", 2), message("a", "bot", "text", 3)});
    EXPECT_EQ(store.rowOf(u"a"_qs), 0);
    EXPECT_EQ(store.rowOf(u"b"_qs), 1);
    EXPECT_FALSE(store.rowOf(u"z"_qs).has_value());
}

TEST(FleetListModel, teammatesThenRoomsWithPreciseRows)
{
    FleetStore store;
    FleetListModel model(&store);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy assigned(&store, &FleetStore::assigned);

    // Gives b1, b2 and g1 the rows 0, 1 and 2. The expected insertions leave this step out, so a
    // whole assignment is not reported as inserted rows.
    store.assign({{bot("b1", "t1"), bot("b2", "t2")}, {room("g1", "tg")}});
    EXPECT_EQ(model.rowCount(), 3);
    store.upsertBot(bot("b3", "t3"));                    // inserted at row 2, before the room
    store.upsertRoom(room("g2", "tg2"));                 // row 4
    store.upsertBot(bot("b1", "t1", {{"name", "Ada"}})); // in place
    EXPECT_TRUE(store.removeBot(u"b2"_qs));
    EXPECT_FALSE(store.removeRoom(u"nope"_qs));
    EXPECT_TRUE(store.removeRoom(u"g1"_qs));

    EXPECT_EQ(ranges(inserted), (QList<std::pair<int, int>>{{2, 2}, {4, 4}}));
    // Each range is in the numbering of its moment: b2 leaves row 1 of b1, b2, b3, g1, g2, which
    // moves g1 from row 3 to row 2 before it goes too.
    EXPECT_EQ(ranges(removed), (QList<std::pair<int, int>>{{1, 1}, {2, 2}}));
    // One assign, three upserts and three removals make 7, with the removal of the unknown room
    // included.
    EXPECT_EQ(assigned.count(), 7) << "every change of the fleet value, even one that finds nothing";
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.index(row).data(FleetListModel::IdRole).toString());
    EXPECT_EQ(names, QStringList({u"b1"_qs, u"b3"_qs, u"g2"_qs}));
    // Without a role, data asks for the display role, which here is the name that the in-place
    // upsert set.
    EXPECT_EQ(model.index(0).data().toString(), u"Ada"_qs);
    EXPECT_TRUE(model.index(2).data(FleetListModel::IsRoomRole).toBool());
}

} // namespace
