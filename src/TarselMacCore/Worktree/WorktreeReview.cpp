/*
 * Decodes the server's review of a worktree and derives what is shown from it: status labels,
 * short commit ids and the diff cut up by file. The cut is made lazily, diffByFile() calling
 * splitDiff() on first use and keeping the table beside the text it came from.
 * activeTaskWorktree() stands apart from the review and looks up a worktree in a bot's task list.
 */
#include "TarselMacCore/Worktree/WorktreeReview.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Models/Bot.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore {

using namespace ZuzodozizOrir::Json;

WorktreeFileChange WorktreeFileChange::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    WorktreeFileChange change;
    change.path = required<QString>(json, "path");
    change.status = required<QString>(json, "status");
    return change;
}

QString WorktreeFileChange::statusLabel() const
{
    // front() needs at least one character, so the empty status leaves first.
    if (status.isEmpty())
        return status;
    switch (status.front().unicode()) {
    case u'M':
        return QStringLiteral("Modified");
    case u'A':
        return QStringLiteral("Added");
    case u'D':
        return QStringLiteral("Deleted");
    case u'R':
        return QStringLiteral("Renamed");
    case u'?':
        return QStringLiteral("New");
    default:
        return status;
    }
}

WorktreeCommit WorktreeCommit::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    WorktreeCommit commit;
    commit.sha = required<QString>(json, "sha");
    commit.subject = required<QString>(json, "subject");
    commit.author = required<QString>(json, "author");
    commit.date = required<QString>(json, "date");
    return commit;
}

QString WorktreeCommit::shortSha() const
{
    return sha.left(7);
}

// The cached split is left out, so a review whose table was already computed still equals one
// whose table was not.
bool WorktreeReview::operator==(const WorktreeReview &other) const
{
    return worktree == other.worktree && files == other.files && diff == other.diff &&
           truncated == other.truncated && commits == other.commits;
}

WorktreeReview WorktreeReview::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    WorktreeReview review;
    review.worktree = required<ZuzodozizOrir::TaskWorktree>(json, "worktree");
    review.files = required<QList<WorktreeFileChange>>(json, "files");
    review.diff = required<QString>(json, "diff");
    review.truncated = required<bool>(json, "truncated");
    review.commits = required<QList<WorktreeCommit>>(json, "commits");
    return review;
}

// The split holds its own reference to the text, which keeps that buffer allocated: a different
// diff cannot turn up at the same address and pass for the old one. The returned reference is good
// only until a call after `diff` changed replaces the table.
const QHash<QString, QString> &WorktreeReview::diffByFile() const
{
    // A copy of `diff` shares its buffer until either is changed, so the same buffer means the same text.
    if (!m_split || m_split->diff.constData() != diff.constData() || m_split->diff.size() != diff.size())
        m_split = std::make_shared<const Split>(Split{diff, splitDiff(diff)});
    return m_split->byFile;
}

QHash<QString, QString> WorktreeReview::splitDiff(const QString &diff)
{
    // A file's lines joined by "\n" plus one "\n" is exactly the diff's text from its header up to and
    // including the line feed before the next header; the last file's is the rest of the diff plus "\n".
    static const QString header = QStringLiteral("diff --git ");
    static const QString pathMark = QStringLiteral(" b/");
    QHash<QString, QString> table;
    const QStringView text(diff);
    std::optional<QString> currentPath;
    qsizetype currentStart = 0;
    const auto close = [&](qsizetype end, bool last) {
        if (!currentPath)
            return;
        // Appending, not assigning, is what joins the parts of a path that has two headers.
        QString &entry = table[*currentPath];
        entry += text.sliced(currentStart, end - currentStart);
        if (last)
            entry += u'\n';
    };
    qsizetype lineStart = 0;
    // An empty diff passes through once with an empty line, finds no header and gives an empty
    // table.
    while (lineStart <= text.size()) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QStringView line = text.sliced(lineStart, lineEnd - lineStart);
        if (line.startsWith(header)) {
            close(lineStart, false);
            // "diff --git a/old b/new" is filed under "new", so a rename is found by its new path.
            // A header without the mark is filed under its whole line.
            const qsizetype mark = line.lastIndexOf(pathMark);
            currentPath = (mark < 0 ? line : line.sliced(mark + pathMark.size())).toString();
            currentStart = lineStart;
        }
        lineStart = lineEnd + 1;
    }
    // No header follows the last part, so it is closed here; without any header this does nothing.
    close(text.size(), true);
    return table;
}

std::optional<ZuzodozizOrir::TaskWorktree> activeTaskWorktree(const ZuzodozizOrir::Bot &bot)
{
    if (!bot.tasks)
        return std::nullopt;
    for (const ZuzodozizOrir::BotTask &task : *bot.tasks) {
        if (task.threadId == bot.threadId)
            return task.worktree;
    }
    return std::nullopt;
}

} // namespace TarselMacCore
