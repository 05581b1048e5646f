#pragma once

#include "ZuzodozizOrir/Models/TaskWorktree.h"

#include <QHash>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace ZuzodozizOrir {
struct Bot;
}

namespace TarselMacCore {

// The review of a task's git worktree. Unlike most server records these are decoded strictly: every key
// must be there with its type, and one malformed file or commit fails the whole reply (a review that
// silently drops a changed file would misstate what Keep and Discard act on). Other keys are ignored.

// One changed file. `path` is the form that follows " b/" in the diff's headers; `status` is git's
// short-status code, of which only the first character means anything here.
struct WorktreeFileChange {
    QString path;
    QString status;

    bool operator==(const WorktreeFileChange &) const = default;
    static WorktreeFileChange fromJson(const nlohmann::json &json);

    const QString &id() const { return path; }
    // "Modified", "Added", "Deleted", "Renamed" or "New" by the first character (case matters), else
    // `status` unchanged.
    QString statusLabel() const;
};

// One commit on the task's branch; `date` is shown as sent and never parsed.
struct WorktreeCommit {
    QString sha;
    QString subject;
    QString author;
    QString date;

    bool operator==(const WorktreeCommit &) const = default;
    static WorktreeCommit fromJson(const nlohmann::json &json);

    const QString &id() const { return sha; }
    // The first 7 characters of `sha`, or all of it when shorter.
    QString shortSha() const;
};

struct WorktreeReview {
    ZuzodozizOrir::TaskWorktree worktree;
    QList<WorktreeFileChange> files; // the server's order
    QString diff;                    // one unified diff with "\n" line ends, possibly cut short
    bool truncated = false;          // the server cut `diff` short
    QList<WorktreeCommit> commits;   // the server's order

    bool operator==(const WorktreeReview &other) const;
    static WorktreeReview fromJson(const nlohmann::json &json);

    // Each file's part of `diff`, keyed by the path after the last " b/" of its "diff --git " header:
    // from its header line to the line before the next header, every line ending in "\n". Lines before
    // the first header belong to no file; a path with two headers gets both parts in order. Computed once
    // for a given `diff` text and kept with the value (the diff can be large and is read on every render).
    const QHash<QString, QString> &diffByFile() const;
    // The same table computed afresh.
    static QHash<QString, QString> splitDiff(const QString &diff);

private:
    struct Split {
        QString diff; // the text split, shared with `diff` while that is unchanged
        QHash<QString, QString> byFile;
    };
    mutable std::shared_ptr<const Split> m_split;
};

// The worktree of the teammate's task for its current thread: the first task whose thread is the
// teammate's own decides (even when it has no worktree); none without such a task.
std::optional<ZuzodozizOrir::TaskWorktree> activeTaskWorktree(const ZuzodozizOrir::Bot &bot);

} // namespace TarselMacCore
