#pragma once

#include "TarselMacCore/Board/BoardRecords.h"

#include <QList>
#include <QString>

#include <optional>

namespace TarselMacCore {

// What the pill shows of the board: how many tasks run, how many wait for the user, and the first rows.
struct NotchSummary {
    struct Row {
        QString id; // "task-" + task id, or "need-" + need id
        QString title;
        QString badge; // "Needs review" or "Running"
        std::optional<QString> taskId;
        bool operator==(const Row &) const = default;
    };

    int running = 0;
    int needsReview = 0;
    QList<Row> rows;

    bool operator==(const NotchSummary &) const = default;

    static constexpr int defaultLimit = 5;

    // Review tasks, then pending needs (less those that are a review task's own), then running tasks; each
    // group newest first, ties in the server's order. The counts are not cut by `limit`; the rows are.
    static NotchSummary tasks(const QList<NotchBoardTask> &tasks, const QList<NotchNeed> &needs,
                              int limit = defaultLimit);

    bool isQuiet() const { return running == 0 && needsReview == 0; }
    // "2 running · 3 needs review", or "All clear".
    QString headline() const;
    QString accessibilityLabel() const;
};

} // namespace TarselMacCore
