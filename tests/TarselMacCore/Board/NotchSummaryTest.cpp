// The pill's summary of the board: counts, rows in their order, the headline and the spoken label.
#include "TarselMacCore/Board/NotchSummary.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using Row = NotchSummary::Row;

namespace {

// The title is derived from the id, so a row for task v2 must read "Task v2".
NotchBoardTask task(const QString &id, const QString &status, double updatedAt)
{
    return {id, u"bot-1"_qs, u"Task "_qs + id, status, updatedAt};
}

// A need without a taskId concerns no task; one with a taskId may match a task on the board or
// name one that is not there.
NotchNeed need(const QString &id, std::optional<QString> taskId, double at)
{
    return {id, u"approval"_qs, u"Need "_qs + id, std::move(taskId), at};
}

} // namespace

TEST(NotchSummary, anEmptyBoardIsQuiet)
{
    // With nothing to count, the result must equal a default-constructed summary, which ties the
    // two together.
    const NotchSummary summary = NotchSummary::tasks({}, {});
    EXPECT_EQ(summary, NotchSummary());
    EXPECT_TRUE(summary.isQuiet());
    EXPECT_EQ(summary.headline(), u"All clear"_qs);
    EXPECT_EQ(summary.accessibilityLabel(), u"Tarsel: nothing running, nothing to review"_qs);
}

TEST(NotchSummary, rowsGoReviewThenNeedsThenRunningEachNewestFirst)
{
    // The input is deliberately out of order. The done and queued tasks must add neither a row nor
    // a count, even though "done" has the latest time. The limit of 10 leaves room for all seven
    // expected rows.
    const NotchSummary summary =
        NotchSummary::tasks({task(u"r1"_qs, u"in_progress"_qs, 100), task(u"v1"_qs, u"needs_review"_qs, 5),
                             task(u"done"_qs, u"done"_qs, 500), task(u"v2"_qs, u"needs_review"_qs, 9),
                             task(u"r2"_qs, u"in_progress"_qs, 200), task(u"q"_qs, u"queued"_qs, 1)},
                            {need(u"n1"_qs, std::nullopt, 1), need(u"n2"_qs, u"r1"_qs, 3),
                             need(u"dup"_qs, u"v1"_qs, 50), need(u"n3"_qs, u"gone"_qs, 2)},
                            10);
    EXPECT_EQ(summary.running, 2);
    // Two review tasks and three needs; the need about review task v1 is that task, counted once.
    EXPECT_EQ(summary.needsReview, 5);
    // Times order each group: review tasks 9, 5; needs 3, 2, 1; running tasks 200, 100. Need n2 is
    // about r1, which is running rather than in review, so both get a row. Need n3 names a task
    // that is not on the board and is still kept.
    const QList<Row> expected = {
        {u"task-v2"_qs, u"Task v2"_qs, u"Needs review"_qs, u"v2"_qs},
        {u"task-v1"_qs, u"Task v1"_qs, u"Needs review"_qs, u"v1"_qs},
        {u"need-n2"_qs, u"Need n2"_qs, u"Needs review"_qs, u"r1"_qs},
        {u"need-n3"_qs, u"Need n3"_qs, u"Needs review"_qs, u"gone"_qs},
        {u"need-n1"_qs, u"Need n1"_qs, u"Needs review"_qs, std::nullopt},
        // A running task updated a moment ago still comes after every review row.
        {u"task-r2"_qs, u"Task r2"_qs, u"Running"_qs, u"r2"_qs},
        {u"task-r1"_qs, u"Task r1"_qs, u"Running"_qs, u"r1"_qs},
    };
    EXPECT_EQ(summary.rows, expected);
}

TEST(NotchSummary, equalTimesKeepTheServersOrderAndTheLimitCutsRowsNotCounts)
{
    // All ten tasks share the time 10, so sorting by time must leave their input order alone.
    QList<NotchBoardTask> tasks;
    for (int i = 0; i < 7; ++i)
        tasks << task(u"v"_qs + QString::number(i), u"needs_review"_qs, 10);
    for (int i = 0; i < 3; ++i)
        tasks << task(u"r"_qs + QString::number(i), u"in_progress"_qs, 10);
    const NotchSummary summary = NotchSummary::tasks(tasks, {});
    EXPECT_EQ(summary.running, 3);
    EXPECT_EQ(summary.needsReview, 7);
    // Also keeps the indexing below in bounds. The loop expects review rows only, which holds
    // while the default limit is at most seven.
    ASSERT_EQ(summary.rows.size(), NotchSummary::defaultLimit);
    for (int i = 0; i < NotchSummary::defaultLimit; ++i)
        EXPECT_EQ(summary.rows[i].id, u"task-v"_qs + QString::number(i));

    // Ties between running tasks get their own check, because the rows compared above are all
    // review rows.
    const NotchSummary running =
        NotchSummary::tasks({task(u"a"_qs, u"in_progress"_qs, 4), task(u"b"_qs, u"in_progress"_qs, 4)}, {});
    ASSERT_EQ(running.rows.size(), 2);
    EXPECT_EQ(running.rows[0].id, u"task-a"_qs);
    EXPECT_EQ(running.rows[1].id, u"task-b"_qs);
}

TEST(NotchSummary, headlinesAndLabels)
{
    // The headline leaves out a side that is zero, while the spoken label gives both numbers.
    const struct {
        int running;
        int review;
        QString headline;
        QString label;
    } cases[] = {
        {1, 0, u"1 running"_qs, u"Tarsel: 1 running, 0 waiting for your review"_qs},
        {0, 1, u"1 needs review"_qs, u"Tarsel: 0 running, 1 waiting for your review"_qs},
        {0, 2, u"2 needs review"_qs, u"Tarsel: 0 running, 2 waiting for your review"_qs},
        {4, 1, u"4 running \u00b7 1 needs review"_qs, u"Tarsel: 4 running, 1 waiting for your review"_qs},
    };
    for (const auto &c : cases) {
        // Only the counts are set and the rows stay empty, so quietness, headline and label must
        // follow from the counts alone.
        NotchSummary summary;
        summary.running = c.running;
        summary.needsReview = c.review;
        EXPECT_FALSE(summary.isQuiet());
        EXPECT_EQ(summary.headline(), c.headline);
        EXPECT_EQ(summary.accessibilityLabel(), c.label);
    }
}
