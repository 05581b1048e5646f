/*
 * Answers questions about past notes: a briefing for one day, groups by day, week or month, and a
 * word search. Every calendar decision goes through the given MemoryCalendar and looks at a note's
 * start only, so a note that runs past midnight belongs to the day it began. Groups and search
 * results share one newest-first order, while the briefing runs from the earliest note to the
 * latest. The functions keep no state, and only sortNewestFirst changes its argument.
 */
#include "ZuzodozizOrir/Memory/MemoryLookback.h"

#include "ZuzodozizOrir/Memory/MemoryText.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QMap>
#include <QSet>

#include <algorithm>

namespace ZuzodozizOrir {

namespace {

QString trimmedOrEmpty(const std::optional<QString> &text)
{
    return text ? UnicodeText::trimmed(*text) : QString();
}

} // namespace

std::optional<MemoryDailyBriefing> MemoryDailyBriefing::make(const QList<MemoryNote> &notes, const QDate &day,
                                                             const MemoryCalendar &calendar)
{
    QList<MemoryNote> dayNotes;
    for (const MemoryNote &note : notes) {
        if (calendar.dayOf(note.startedAt) == day)
            dayNotes.append(note);
    }
    if (dayNotes.isEmpty())
        return std::nullopt;
    // Stable, so notes with equal starts keep their input order and the same input gives the same
    // highlights.
    std::stable_sort(dayNotes.begin(), dayNotes.end(),
                     [](const MemoryNote &a, const MemoryNote &b) { return a.startedAt < b.startedAt; });

    MemoryDailyBriefing briefing;
    briefing.conversationCount = int(dayNotes.size());
    const QLocale locale;
    QSet<QString> taken;
    for (const MemoryNote &note : dayNotes) {
        QString highlight = trimmedOrEmpty(note.summary);
        // The title stands in when the summary is missing or blank; a note with neither still
        // counts as a conversation.
        if (highlight.isEmpty())
            highlight = trimmedOrEmpty(note.title);
        if (!highlight.isEmpty() && briefing.highlights.size() < 3)
            briefing.highlights.append(highlight);
        for (const MemoryTodo &todo : note.todos) {
            const QString text = UnicodeText::trimmed(todo.text);
            if (todo.done || text.isEmpty() || briefing.openTodos.size() == 5)
                continue;
            // Compared in lower case but kept as first written: "Call Ann" followed by "call ann"
            // leaves just "Call Ann".
            const QString key = locale.toLower(text);
            if (taken.contains(key))
                continue;
            taken.insert(key);
            briefing.openTodos.append(text);
        }
    }
    return briefing;
}

namespace MemoryLookback {

double Group::totalDuration() const
{
    double total = 0;
    for (const MemoryNote &note : notes)
        total += std::max(0.0, note.duration());
    return total;
}

int Group::openTodos() const
{
    int count = 0;
    for (const MemoryNote &note : notes)
        count += int(
            std::count_if(note.todos.begin(), note.todos.end(), [](const MemoryTodo &t) { return !t.done; }));
    return count;
}

QDateTime start(Period period, const QDateTime &containing, const MemoryCalendar &calendar)
{
    QDate date = calendar.dayOf(containing);
    switch (period) {
    case Period::day:
        break;
    case Period::week:
        // Steps back to the first day of the week. Qt counts Monday as 1 and Sunday as 7, so a
        // Wednesday in a week starting on Sunday gives (3 - 7 + 7) % 7 = 3 days back. Adding 7
        // keeps the remainder from going negative.
        date = date.addDays(-((date.dayOfWeek() - int(calendar.firstDayOfWeek) + 7) % 7));
        break;
    case Period::month:
        date = QDate(date.year(), date.month(), 1);
        break;
    }
    // Gives the first moment that exists on that date, which is later than midnight where a clock
    // change skips it.
    return date.startOfDay(calendar.zone);
}

void sortNewestFirst(QList<MemoryNote> &notes)
{
    std::sort(notes.begin(), notes.end(), [](const MemoryNote &a, const MemoryNote &b) {
        if (a.startedAt != b.startedAt)
            return a.startedAt > b.startedAt;
        // std::sort is not stable, so the id settles equal starts and keeps the order independent
        // of the input.
        return a.id.toString(QUuid::WithoutBraces).toUpper() < b.id.toString(QUuid::WithoutBraces).toUpper();
    });
}

QList<Group> groups(const QList<MemoryNote> &notes, Period period, const MemoryCalendar &calendar)
{
    QMap<QDateTime, QList<MemoryNote>> keyed;
    for (const MemoryNote &note : notes)
        keyed[start(period, note.startedAt, calendar)].append(note);
    QList<Group> result;
    for (auto it = keyed.begin(); it != keyed.end(); ++it) {
        QList<MemoryNote> groupNotes = it.value();
        sortNewestFirst(groupNotes);
        // QMap runs from the oldest start to the newest, so prepending puts the newest group
        // first. Periods without notes get no group.
        result.prepend({it.key(), period, groupNotes});
    }
    return result;
}

QString searchableText(const MemoryNote &note)
{
    QStringList parts;
    if (note.title)
        parts.append(*note.title);
    if (note.summary)
        parts.append(*note.summary);
    parts.append(note.transcript);
    for (const MemoryTodo &todo : note.todos)
        parts.append(todo.text);
    return parts.join(u'\n');
}

QList<MemoryNote> search(const QList<MemoryNote> &notes, QStringView query)
{
    QStringList pieces;
    for (const QString &word : MemoryText::words(query)) {
        if (QString folded = MemoryText::folded(word); !folded.isEmpty())
            pieces.append(folded);
    }
    // Needed because all_of over an empty list is true: without this return, a blank query would
    // match every note.
    if (pieces.isEmpty())
        return {};
    QList<MemoryNote> found;
    for (const MemoryNote &note : notes) {
        // Folded the same way as the query words, or the two would not compare. The words may
        // match in different parts of the note, in any order.
        const QString text = MemoryText::folded(searchableText(note));
        if (std::all_of(pieces.begin(), pieces.end(),
                        [&](const QString &piece) { return text.contains(piece); }))
            found.append(note);
    }
    sortNewestFirst(found);
    return found;
}

} // namespace MemoryLookback

} // namespace ZuzodozizOrir
