// The deliverables page's rows: a new list changes them one by one, so every kept row keeps its index
// (a view's selection and scroll position stay on it) and the rows end equal to the new list.
#include "TarselMacCore/Deliverables/DeliverableListModel.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>

#include <gtest/gtest.h>

using namespace TarselMacCore;

namespace {

// Compares a list model's rows before and after setItems, counting the signals it sends on the
// way. Each table case starts from its own model, filled before any listener is connected, so the
// counts cover the second setItems alone. Persistent indexes taken in between show which rows
// survived. The last test watches dataChanged instead, the signal for a row whose id stays while a
// value changes.
Deliverable item(const char *name, double at = 1, const char *bot = "b1")
{
    return {Deliverable::Kind::link, QStringLiteral("https://example.com/") + QLatin1String(name),
            QLatin1String(name),     QLatin1String(bot),
            QStringLiteral("Ana"),   QStringLiteral("t1"),
            QStringLiteral("m1"),    at};
}

QList<Deliverable> items(std::initializer_list<const char *> names)
{
    QList<Deliverable> list;
    for (const char *name : names)
        list.append(item(name));
    return list;
}

QStringList titles(const DeliverableListModel &model)
{
    QStringList shown;
    for (int r = 0; r < model.rowCount(); ++r)
        shown.append(model.index(r, 0).data(DeliverableListModel::TitleRole).toString());
    return shown;
}

TEST(DeliverableListModel, aNewListChangesOnlyTheRowsThatDiffer)
{
    struct Case {
        const char *what;
        QList<Deliverable> before;
        QList<Deliverable> after;
        int inserted;
        int removed;
        int moved;
    };
    // botName is not part of the id, so this is the same row with a new value: nothing is
    // inserted, removed or moved.
    QList<Deliverable> renamed = items({"a", "b", "c"});
    renamed[1].botName = QStringLiteral("Milo");
    QList<Deliverable> twice = items({"a", "b", "a"});
    const Case cases[] = {
        {"a newer item on top", items({"a", "b", "c"}), items({"n", "a", "b", "c"}), 1, 0, 0},
        {"one in the middle goes", items({"a", "b", "c"}), items({"a", "c"}), 0, 1, 0},
        {"an older one moves up", items({"a", "b", "c"}), items({"c", "a", "b"}), 0, 0, 1},
        {"a value changes in place", items({"a", "b", "c"}), renamed, 0, 0, 0},
        {"from nothing", {}, items({"a", "b"}), 2, 0, 0},
        {"to nothing", items({"a", "b"}), {}, 0, 2, 0},
        {"everything new", items({"a", "b"}), items({"x", "y"}), 2, 2, 0},
        // A key listed twice (never from a library, which merges by id) still ends equal to the list.
        {"a repeated key shrinks", twice, items({"a", "b"}), 0, 1, 0},
    };
    for (const Case &c : cases) {
        DeliverableListModel model;
        model.setItems(c.before);
        // The tester checks each announcement against the rows as they are at that moment.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Qt keeps a persistent index on its row through inserts and moves, and invalidates it
        // when the row is removed.
        QList<QPersistentModelIndex> kept;
        for (int r = 0; r < model.rowCount(); ++r)
            kept.append(model.index(r, 0));
        // Inserts and removals are counted in rows, not signals, so one signal for rows 0 to 1
        // adds 2. Moves are counted per signal.
        int resets = 0, inserted = 0, removed = 0, moved = 0;
        QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [&](const QModelIndex &, int first, int last) { inserted += last - first + 1; });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                         [&](const QModelIndex &, int first, int last) { removed += last - first + 1; });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, [&] { ++moved; });

        model.setItems(c.after);
        EXPECT_EQ(model.items(), c.after) << c.what;
        EXPECT_EQ(model.rowCount(), c.after.size()) << c.what;
        // A reset would also end with equal rows, but it would lose the view's place, so it is
        // ruled out separately.
        EXPECT_EQ(resets, 0) << c.what;
        EXPECT_EQ(inserted, c.inserted) << c.what;
        EXPECT_EQ(removed, c.removed) << c.what;
        EXPECT_EQ(moved, c.moved) << c.what;
        // Every row that stayed is still found under the same index object, now pointing at its new place.
        for (const QPersistentModelIndex &index : kept) {
            // Removed rows are skipped here; the number of surviving ones is checked below.
            if (!index.isValid())
                continue;
            EXPECT_EQ(c.after.value(index.row()).id(), index.data(DeliverableListModel::IdRole).toString())
                << c.what;
        }
        int stillThere = 0;
        for (const QPersistentModelIndex &index : kept)
            stillThere += index.isValid();
        QSet<QString> afterIds;
        for (const Deliverable &d : c.after)
            afterIds.insert(d.id());
        int keptIds = 0;
        for (const Deliverable &d : c.before)
            keptIds += afterIds.contains(d.id());
        // The list size caps the count for the repeated key: a, b, a has three rows whose id is in
        // the new list, but only two rows remain.
        EXPECT_EQ(stillThere, std::min<int>(keptIds, int(c.after.size()))) << c.what;
    }
}

TEST(DeliverableListModel, aChangedValueIsAnnouncedForItsRowOnly)
{
    DeliverableListModel model;
    model.setItems(items({"a", "b", "c"}));
    // Each range is spread out to single rows, so one signal covering 0 to 2 would show up as 0,
    // 1, 2 and fail.
    QList<int> rows;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &from, const QModelIndex &to) {
                         for (int r = from.row(); r <= to.row(); ++r)
                             rows.append(r);
                     });
    QList<Deliverable> next = items({"a", "b", "c"});
    // The title is not part of the id, so the row stays and only its data changes.
    next[1].title = QStringLiteral("B, renamed");
    model.setItems(next);
    EXPECT_EQ(rows, QList<int>{1});
    EXPECT_EQ(titles(model), (QStringList{u"a"_qs, u"B, renamed"_qs, u"c"_qs}));
    // Row 1 from the first change must go, or it would be mistaken for an announcement of the
    // second call.
    rows.clear();
    model.setItems(next);
    EXPECT_TRUE(rows.isEmpty()) << "the same list announces nothing";
}

} // namespace
