/*
 * Sorts notes under calendar days and picks a heading for each note. Both functions are pure: they
 * read what they are given and return copies. A note's day comes from its start instant converted
 * to the caller's zone, so the same list can group differently in another zone.
 */
#include "ZuzodozizOrir/Memory/MemoryNoteGrouping.h"

#include "ZuzodozizOrir/Memory/MemoryText.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QHash>

#include <algorithm>

namespace ZuzodozizOrir::MemoryNoteGrouping {

QList<Day> byDay(const QList<MemoryNote> &notes, const QTimeZone &zone)
{
    QHash<QDate, qsizetype> index;
    QList<Day> days;
    for (const MemoryNote &note : notes) {
        const QDate date = note.startedAt.toTimeZone(zone).date();
        auto found = index.find(date);
        // The index holds positions in days, which stay right only while days are appended; the
        // sort below reorders them, so the index must not be used after it.
        if (found == index.end()) {
            found = index.insert(date, days.size());
            days.append({date.startOfDay(zone), {}});
        }
        days[*found].notes.append(note);
    }
    std::sort(days.begin(), days.end(), [](const Day &a, const Day &b) { return a.day > b.day; });
    for (Day &day : days) {
        std::stable_sort(day.notes.begin(), day.notes.end(),
                         [](const MemoryNote &a, const MemoryNote &b) { return a.startedAt > b.startedAt; });
    }
    return days;
}

QString displayTitle(const MemoryNote &note, int maximumWords)
{
    if (maximumWords < 0)
        qFatal("MemoryNoteGrouping::displayTitle: a negative word count");
    if (note.title) {
        if (QString title = UnicodeText::trimmed(*note.title); !title.isEmpty())
            return title;
    }
    const QStringList words = MemoryText::words(note.transcript);
    if (words.isEmpty())
        return QStringLiteral("Untitled conversation");
    // The cut ends are trimmed before the ellipsis is added, so the trim never sees it.
    QString title =
        MemoryText::trimmedWhere(words.mid(0, maximumWords).join(u' '), MemoryText::isPunctuation);
    if (words.size() > maximumWords)
        title += u'\u2026';
    return title;
}

} // namespace ZuzodozizOrir::MemoryNoteGrouping
