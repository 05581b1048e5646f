// The schedule and webhook rows kept by id over their stores: each reload announces only the rows that
// went, came, moved or changed (checked by the item model tester, attached before the first load), a busy
// mark or a renamed teammate touches only its row, and the rows always read as the store's list.
#include "TarselMacCore/Routines/RoutineListModel.h"
#include "TarselMacCore/Routines/FakeRoutines.h"
#include "TarselMacCore/Webhooks/FakeWebhooks.h"
#include "TarselMacCore/Webhooks/WebhookListModel.h"
#include "support/TaskRunner.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using TestSupport::runTask;

namespace {

// "a3 b1" lists routine "a" with its next run at 3 and "b" at 1 (the store puts b first); a capital
// letter renames that routine.
QList<RoutineItem> routinesOf(const QString &listing)
{
    // The first letter is the id, lowercased, and the rest is the next run: "C3" gives id "c",
    // name "Renamed" and 3, where "c3" gives "Routine c". Skipping empty parts makes an empty
    // listing an empty list; otherwise word.at(0) would read past the end of an empty word.
    QList<RoutineItem> items;
    for (const QString &word : listing.split(u' ', Qt::SkipEmptyParts)) {
        const QString id = word.left(1).toLower();
        RoutineItem item = RoutinesTest::routine(
            id, word.at(0).isUpper() ? u"Renamed"_qs : QString(u"Routine "_qs + id), word.mid(1).toDouble());
        items.append(item);
    }
    return items;
}

// What a model announced while it was watched: ids removed, inserted, moved and changed.
struct Announced {
    QStringList removed, inserted, moved, changed;
};

// Collects ids, not row numbers, because rows shift while a reload is under way. The lists keep
// growing for as long as the watch lives.
template <typename Model> struct Watch {
    Model &model;
    Announced seen;
    QList<QMetaObject::Connection> links;

    explicit Watch(Model &m)
        : model(m)
    {
        const auto idAt = [this](int row) { return model.index(row).data(Model::IdRole).toString(); };
        // Read before the removal, while the rows still have their ids; insertions are read
        // afterwards, once the new rows exist.
        links << QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, &model,
                                  [this, idAt](const QModelIndex &, int first, int last) {
                                      for (int i = first; i <= last; ++i)
                                          seen.removed << idAt(i);
                                  });
        links << QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                                  [this, idAt](const QModelIndex &, int first, int last) {
                                      for (int i = first; i <= last; ++i)
                                          seen.inserted << idAt(i);
                                  });
        // Takes the id before the move, when the row is still at its old place, and records just
        // the first row of a moved block.
        links << QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeMoved, &model,
                                  [this, idAt](const QModelIndex &, int first, int, const QModelIndex &,
                                               int) { seen.moved << idAt(first); });
        // Both ends of the range belong to it, so a change to one row has first equal to last.
        links << QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                                  [this, idAt](const QModelIndex &first, const QModelIndex &last) {
                                      for (int i = first.row(); i <= last.row(); ++i)
                                          seen.changed << idAt(i);
                                  });
        // A reset could leave the right rows in the right order, so the order check alone would
        // not catch it.
        links << QObject::connect(&model, &QAbstractItemModel::modelReset, &model,
                                  [] { ADD_FAILURE() << "a reset rebuilds every row"; });
    }
    // The lambdas hold this watch, and the model can outlive it, as in the busy-mark test; without
    // disconnecting, a later signal would write to a dead object.
    ~Watch()
    {
        for (const auto &link : links)
            QObject::disconnect(link);
    }
};

template <typename Model> QStringList idsOf(const Model &model)
{
    QStringList ids;
    for (int i = 0; i < model.rowCount(); ++i)
        ids << model.index(i).data(Model::IdRole).toString();
    return ids;
}

// Order is the rows after the second load. The other lists hold the ids in the order in which they
// are announced.
struct ReloadCase {
    const char *what;
    QString before, after;
    QStringList order, removed, inserted, moved, changed;
};

TEST(RoutineListModelTest, ReloadsAnnounceOnlyWhatDiffers)
{
    // In "all at once" the next runs put the rows in the order e, d, a, c. b goes, e comes and d
    // moves above a. d and a also change through their new times, 4 to 1 and 1 to 2, and c through
    // its name. "emptied" expects "b" before "a": removal runs from the bottom up.
    const QList<ReloadCase> cases = {
        {"first fill", u""_qs, u"a1 b2 c3"_qs, {"a", "b", "c"}, {}, {"a", "b", "c"}, {}, {}},
        {"the same list again", u"a1 b2 c3"_qs, u"a1 b2 c3"_qs, {"a", "b", "c"}, {}, {}, {}, {}},
        {"one gone from the middle", u"a1 b2 c3"_qs, u"a1 c3"_qs, {"a", "c"}, {"b"}, {}, {}, {}},
        {"one renamed", u"a1 b2 c3"_qs, u"a1 B2 c3"_qs, {"a", "b", "c"}, {}, {}, {}, {"b"}},
        {"one new at the top", u"a1 b2"_qs, u"c0 a1 b2"_qs, {"c", "a", "b"}, {}, {"c"}, {}, {}},
        // c's next run moved forward: c moves to the top and changes; a and b keep their rows.
        {"the last moved to the top", u"a1 b2 c3"_qs, u"a1 b2 c0"_qs, {"c", "a", "b"}, {}, {}, {"c"}, {"c"}},
        {"all at once",
         u"a1 b2 c3 d4"_qs,
         u"e0 d1 a2 C3"_qs,
         {"e", "d", "a", "c"},
         {"b"},
         {"e"},
         {"d"},
         {"d", "a", "c"}},
        {"emptied", u"a1 b2"_qs, u""_qs, {}, {"b", "a"}, {}, {}, {}},
    };
    for (const ReloadCase &c : cases) {
        SCOPED_TRACE(c.what);
        auto fake = std::make_shared<RoutinesTest::FakeRoutines>();
        RoutinesModel store(fake);
        RoutineListModel rows(&store, [](const QString &botId) { return QString(u"Mate "_qs + botId); });
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
        fake->state->listing.routines = routinesOf(c.before);
        runTask(store.load());
        // Watching begins after the first load, so what it records is the second load's doing
        // alone.
        Watch watch(rows);
        fake->state->listing.routines = routinesOf(c.after);
        runTask(store.load());
        EXPECT_EQ(idsOf(rows), c.order);
        EXPECT_EQ(watch.seen.removed, c.removed);
        EXPECT_EQ(watch.seen.inserted, c.inserted);
        EXPECT_EQ(watch.seen.moved, c.moved);
        EXPECT_EQ(watch.seen.changed, c.changed);
        // Unchanged rows are compared too: a difference that was not announced would leave a stale
        // row here.
        for (int i = 0; i < rows.rowCount(); ++i)
            EXPECT_EQ(rows.at(i).routine, store.routines().at(i));
    }
}

TEST(RoutineListModelTest, RunsBusyMarksAndNamesReachOnlyTheirRow)
{
    auto fake = std::make_shared<RoutinesTest::FakeRoutines>();
    RoutinesModel store(fake);
    // Captured by reference, so names changed later in the test reach the lookup. "b2" is absent
    // at first and reads as "Removed teammate".
    QHash<QString, QString> names{{u"b1"_qs, u"Ada"_qs}};
    RoutineListModel rows(
        &store, [&names](const QString &botId) { return names.value(botId, u"Removed teammate"_qs); });
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    RoutineItem other = RoutinesTest::routine("o", "Other", 2);
    other.botId = u"b2"_qs;
    fake->state->listing.routines = {RoutinesTest::routine("r", "Report", 1), other};
    // r's runs are due at 10, 30, 20 and 5, and the row keeps three: 30, 20, 10. x4 at 5 drops
    // out.
    fake->state->listing.runs = {RoutinesTest::run("x1", "r", 10), RoutinesTest::run("x2", "r", 30),
                                 RoutinesTest::run("x3", "r", 20), RoutinesTest::run("x4", "r", 5)};
    runTask(store.load());
    ASSERT_EQ(rows.rowCount(), 2);
    QStringList runIds;
    for (const RoutineRunItem &run : rows.at(0).runs)
        runIds << run.id;
    EXPECT_EQ(runIds, (QStringList{"x2", "x3", "x1"})); // the latest three, newest first
    EXPECT_EQ(rows.at(0).teammate, u"Ada");
    EXPECT_EQ(rows.at(1).teammate, u"Removed teammate");
    EXPECT_EQ(rows.index(0).data(Qt::AccessibleTextRole).toString(), u"Report, Ada, Every weekday at 09:00");

    // A run now marks the routine busy while its call is out: that row changes, twice (on and off).
    {
        Watch watch(rows);
        // Without the delay the call could finish before runNow() returned, and the busy mark
        // would not be seen.
        fake->state->delay = std::chrono::milliseconds(50);
        auto running = store.runNow(store.routines().at(0));
        EXPECT_EQ(rows.at(0).busy, QSet<QString>{u"r"_qs});
        runTask(std::move(running));
        EXPECT_TRUE(rows.at(0).busy.isEmpty());
        EXPECT_EQ(watch.seen.changed, (QStringList{"r", "r"}));
        EXPECT_TRUE(watch.seen.inserted.isEmpty() && watch.seen.removed.isEmpty());
    }

    // The fleet renamed one teammate and brought back the other: each row reads its new name.
    Watch watch(rows);
    // The model gets no word of a change in the map, so sync() has to be called for the names to
    // be looked up again.
    names.insert(u"b1"_qs, u"Ada Lovelace"_qs);
    rows.sync();
    EXPECT_EQ(watch.seen.changed, QStringList{"r"});
    names.insert(u"b2"_qs, u"Grace"_qs);
    rows.sync();
    // The watch was not cleared: "r" is from the first sync and "o" from the second.
    EXPECT_EQ(watch.seen.changed, (QStringList{"r", "o"}));
    EXPECT_EQ(rows.at(0).teammate, u"Ada Lovelace");
    EXPECT_EQ(rows.at(1).teammate, u"Grace");
    rows.sync(); // nothing changed
    EXPECT_EQ(watch.seen.changed.size(), 2);
}

TEST(RoutineListModelTest, WebhookRowsFollowTheOverviewById)
{
    auto fake = std::make_shared<WebhooksTest::FakeWebhooks>();
    WebhooksModel store(fake);
    WebhookListModel rows(&store, [](const QString &) { return u"Ada"_qs; });
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    fake->state->overview.webhooks = {WebhooksTest::webhook("w1", "Intake"),
                                      WebhooksTest::webhook("w2", "Orders")};
    // w1 has attempts at 100, 300, 200 and 400, so its latest three are a5, a2 and a4; a1 drops
    // out and a3 belongs to w2.
    fake->state->overview.attempts = {
        WebhooksTest::attempt("a1", "w1", 100), WebhooksTest::attempt("a2", "w1", 300),
        WebhooksTest::attempt("a3", "w2", 200), WebhooksTest::attempt("a4", "w1", 200),
        WebhooksTest::attempt("a5", "w1", 400)};
    runTask(store.load());
    ASSERT_EQ(idsOf(rows), (QStringList{"w1", "w2"}));
    QStringList attemptIds;
    for (const WebhookAttemptItem &attempt : rows.at(0).attempts)
        attemptIds << attempt.id;
    EXPECT_EQ(attemptIds, (QStringList{"a5", "a2", "a4"}));

    // A new attempt on w2 and a third webhook: w1 keeps its row untouched.
    Watch watch(rows);
    fake->state->overview.webhooks.append(WebhooksTest::webhook("w3", "Forms"));
    // The attempt changes w2's row although the webhook itself is the same.
    fake->state->overview.attempts.append(WebhooksTest::attempt("a6", "w2", 500));
    runTask(store.load());
    EXPECT_EQ(idsOf(rows), (QStringList{"w1", "w2", "w3"}));
    EXPECT_EQ(watch.seen.changed, QStringList{"w2"});
    EXPECT_EQ(watch.seen.inserted, QStringList{"w3"});
    EXPECT_TRUE(watch.seen.removed.isEmpty());

    // Deleting the first moves nothing else.
    fake->state->overview.webhooks.removeFirst();
    runTask(store.load());
    EXPECT_EQ(idsOf(rows), (QStringList{"w2", "w3"}));
    EXPECT_EQ(watch.seen.removed, QStringList{"w1"});
    // Still the one change from the reload before, since the watch keeps its lists: the deletion
    // added none.
    EXPECT_EQ(watch.seen.changed, QStringList{"w2"});
}

} // namespace
