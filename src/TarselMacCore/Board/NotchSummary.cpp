/*
 * Condenses board tasks and needs into counts, a short list of rows and two texts. tasks() filters
 * and sorts each group, drops needs already covered by a review task, and fills the summary;
 * headline() and accessibilityLabel() then read only its counts.
 */
#include "TarselMacCore/Board/NotchSummary.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace TarselMacCore {

namespace {

const QString runningStatus = QStringLiteral("in_progress");
const QString reviewStatus = QStringLiteral("needs_review");
const QString reviewBadge = QStringLiteral("Needs review");
const QString runningBadge = QStringLiteral("Running");

// The strict comparison with a stable sort keeps tasks of equal updatedAt in their incoming order.
// Tasks with any other status are left out.
QList<NotchBoardTask> newestFirst(const QList<NotchBoardTask> &tasks, const QString &status)
{
    QList<NotchBoardTask> chosen;
    for (const NotchBoardTask &task : tasks) {
        if (task.status == status)
            chosen << task;
    }
    std::stable_sort(chosen.begin(), chosen.end(), [](const NotchBoardTask &a, const NotchBoardTask &b) {
        return a.updatedAt > b.updatedAt;
    });
    return chosen;
}

} // namespace

NotchSummary NotchSummary::tasks(const QList<NotchBoardTask> &tasks, const QList<NotchNeed> &needs, int limit)
{
    const QList<NotchBoardTask> running = newestFirst(tasks, runningStatus);
    const QList<NotchBoardTask> review = newestFirst(tasks, reviewStatus);
    QSet<QString> reviewIds;
    for (const NotchBoardTask &task : review)
        reviewIds.insert(task.id);
    // A need about a task that already waits for review is the same work: counted once.
    QList<NotchNeed> pending;
    for (const NotchNeed &need : needs) {
        // A need without a task id cannot be matched and so is kept. With two review tasks and
        // three needs, one of them about a review task, two needs remain and needsReview becomes
        // 4.
        if (!need.taskId || !reviewIds.contains(*need.taskId))
            pending << need;
    }
    std::stable_sort(pending.begin(), pending.end(),
                     [](const NotchNeed &a, const NotchNeed &b) { return a.at > b.at; });

    NotchSummary summary;
    summary.running = int(running.size());
    summary.needsReview = int(review.size() + pending.size());
    QList<Row> rows;
    for (const NotchBoardTask &task : review)
        rows << Row{u"task-"_qs + task.id, task.title, reviewBadge, task.id};
    for (const NotchNeed &need : pending)
        rows << Row{u"need-"_qs + need.id, need.title, reviewBadge, need.taskId};
    for (const NotchBoardTask &task : running)
        rows << Row{u"task-"_qs + task.id, task.title, runningBadge, task.id};
    // The clamp matters because mid() takes a length of -1 as "everything to the end"; a negative
    // limit gives no rows instead.
    summary.rows = rows.mid(0, std::max(limit, 0));
    return summary;
}

// A zero count is left out together with its separator, so 0 running and 3 to review reads "3
// needs review".
QString NotchSummary::headline() const
{
    QStringList parts;
    if (running > 0)
        parts << QString::number(running) + u" running";
    if (needsReview > 0)
        parts << QString::number(needsReview) + u" needs review";
    return parts.isEmpty() ? u"All clear"_qs : parts.join(u" \u00b7 "_qs);
}

// Unlike the headline, this names both counts even when one of them is zero.
QString NotchSummary::accessibilityLabel() const
{
    if (isQuiet())
        return u"Tarsel: nothing running, nothing to review"_qs;
    return u"Tarsel: "_qs + QString::number(running) + u" running, " + QString::number(needsReview) +
           u" waiting for your review";
}

} // namespace TarselMacCore
