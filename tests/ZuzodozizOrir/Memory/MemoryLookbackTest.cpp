// Notes under days, display titles, the daily briefing and the look-back's periods and folded search.
#include "ZuzodozizOrir/Memory/MemoryLookback.h"
#include "ZuzodozizOrir/Json/EnumText.h"
#include "ZuzodozizOrir/Memory/MemoryNoteGrouping.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

QDateTime utc(const char *text)
{
    // The trailing Z in the text makes the result UTC, so these tests do not depend on the time
    // zone of the machine that runs them.
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

MemoryNote note(const char *startedAt, const QString &transcript = QStringLiteral("words"),
                double minutes = 1)
{
    // Each note gets a random id, so two notes with the same start and text still differ. Tests
    // that need a fixed order of ids set them by hand.
    MemoryNote note;
    note.id = QUuid::createUuid();
    note.startedAt = utc(startedAt);
    // The length is cut to whole seconds: 1.5 minutes gives 90 s. The default of one minute keeps
    // the end after the start.
    note.endedAt = note.startedAt.addSecs(qint64(minutes * 60));
    note.transcript = transcript;
    return note;
}

QList<QDateTime> starts(const QList<MemoryNote> &notes)
{
    QList<QDateTime> result;
    for (const auto &n : notes)
        result.append(n.startedAt);
    return result;
}

const QTimeZone berlin("Europe/Berlin");

} // namespace

TEST(MemoryNoteGrouping, DaysInTheGivenZoneNewestFirst)
{
    // 23:50 and 00:10 in Berlin (UTC+1 in March).
    const MemoryNote late = note("2026-03-04T22:50:00Z"), early = note("2026-03-04T23:10:00Z");
    const MemoryNote nine = note("2026-03-04T08:00:00Z"), six = note("2026-03-04T17:00:00Z"),
                     noon = note("2026-03-04T11:00:00Z");
    // This note has the same start as its source but another id. It follows the source in the
    // input and must follow it in the result too, so equal starts keep their input order when
    // grouped by day.
    MemoryNote twin = nine;
    twin.id = QUuid::createUuid();

    const auto days = MemoryNoteGrouping::byDay({late, nine, early, six, twin, noon}, berlin);
    ASSERT_EQ(days.size(), 2);
    // A group's day is local midnight in the given zone. Midnight on 5 March in Berlin is 23:00
    // UTC on the 4th, which is why the note at 23:10 UTC belongs here.
    EXPECT_EQ(days[0].day, QDateTime(QDate(2026, 3, 5), QTime(0, 0), berlin));
    EXPECT_EQ(days[0].notes, QList<MemoryNote>{early});
    EXPECT_EQ(days[1].notes, (QList<MemoryNote>{late, six, noon, nine, twin}));
    // In UTC the two late notes share a day.
    EXPECT_EQ(MemoryNoteGrouping::byDay({late, early}, QTimeZone::utc()).size(), 1);
    // No notes give no groups, not one empty day.
    EXPECT_TRUE(MemoryNoteGrouping::byDay({}, berlin).isEmpty());
}

TEST(MemoryNoteGrouping, DisplayTitles)
{
    // A title is trimmed and used if something is left; otherwise the first words of the
    // transcript are taken. When words are cut off, an ellipsis replaces any punctuation at the
    // cut, so "Hi, there" at one word becomes "Hi" plus the ellipsis. "Call the bank." fits within
    // five words, so it loses its full stop and gets no ellipsis. A limit of zero leaves just the
    // ellipsis, while an empty transcript gives the fixed fallback title.
    const struct {
        std::optional<QString> title;
        QString transcript;
        int words;
        QString expected;
    } cases[] = {
        {QStringLiteral("  Budget  "), "ignored", 4, "Budget"},
        {QStringLiteral(" \n "), "Okay, so the plan for Friday is simple.", 4, "Okay, so the plan\u2026"},
        {std::nullopt, "Call the bank.", 5, "Call the bank"},
        {std::nullopt, "Hi, there", 1, "Hi\u2026"},
        {std::nullopt, "", 3, "Untitled conversation"},
        {std::nullopt, "something said", 0, "\u2026"},
    };
    for (const auto &c : cases) {
        MemoryNote n = note("2026-03-04T08:00:00Z", c.transcript);
        n.title = c.title;
        EXPECT_EQ(MemoryNoteGrouping::displayTitle(n, c.words), c.expected) << c.transcript.toStdString();
    }
}

TEST(MemoryDailyBriefing, CondensesOneDay)
{
    const MemoryCalendar calendar{berlin, Qt::Monday};
    // The fifth note starts at 23:59 in Berlin and runs 30 minutes into the next day. It still
    // counts for the 4th, because the start alone decides the day.
    MemoryNote a = note("2026-03-04T08:00:00Z"), b = note("2026-03-04T09:00:00Z"),
               c = note("2026-03-04T10:00:00Z"), d = note("2026-03-04T11:00:00Z"),
               e = note("2026-03-04T22:59:00Z", "late", 30), other = note("2026-03-05T12:00:00Z");
    // A summary of only spaces counts as missing, so the trimmed title becomes the highlight. The
    // third note has neither, so it is counted as a conversation but gives no highlight.
    a.summary = QStringLiteral("   ");
    a.title = QStringLiteral(" Title A ");
    b.summary = QStringLiteral("Summary B");
    d.summary = QStringLiteral("Summary D");
    e.summary = QStringLiteral("Summary E");
    other.summary = QStringLiteral("Other day");
    // The finished item must not reach the briefing, whatever its place in the list.
    a.todos = {{"  Call Sam ", MemoryOrigin::heuristic, false, std::nullopt},
               {"Done thing", MemoryOrigin::heuristic, true, std::nullopt}};
    // The first item repeats "Call Sam" apart from case and outer spaces, so it is dropped and the
    // earlier spelling is kept.
    b.todos = {{"call sam", MemoryOrigin::user, false, std::nullopt},
               {"T2", MemoryOrigin::user, false, std::nullopt},
               {"T3", MemoryOrigin::user, false, std::nullopt}};
    d.todos = {{"T4", MemoryOrigin::user, false, std::nullopt},
               {"T5", MemoryOrigin::user, false, std::nullopt},
               {"T6", MemoryOrigin::user, false, std::nullopt}};

    // The notes go in out of order, yet the highlights and to-dos come out oldest first, so the
    // briefing sorts for itself. The limits apply after that: three highlights, which leaves out
    // "Summary E", and five to-dos, which leaves out "T6".
    const auto briefing = MemoryDailyBriefing::make({e, d, other, c, b, a}, QDate(2026, 3, 4), calendar);
    ASSERT_TRUE(briefing);
    EXPECT_EQ(briefing->conversationCount, 5); // 23:59 local still belongs to the 4th
    EXPECT_EQ(briefing->highlights, (QStringList{"Title A", "Summary B", "Summary D"}));
    EXPECT_EQ(briefing->openTodos, (QStringList{"Call Sam", "T2", "T3", "T4", "T5"}));
    // A day without notes gives no briefing at all, so callers have to handle the empty optional.
    EXPECT_EQ(MemoryDailyBriefing::make({a, b}, QDate(2026, 3, 6), calendar), std::nullopt);
}

TEST(MemoryLookback, PeriodsAndGroups)
{
    // Sunday 8 March and Monday 9 March 2026.
    const MemoryNote sunday = note("2026-03-08T12:00:00Z"), monday = note("2026-03-09T12:00:00Z");
    // The calendar's first weekday sets the week boundary. With Monday first, the two days fall
    // into different weeks; with Sunday first, they share one.
    EXPECT_EQ(
        MemoryLookback::groups({sunday, monday}, MemoryLookback::Period::week, {berlin, Qt::Monday}).size(),
        2);
    EXPECT_EQ(
        MemoryLookback::groups({sunday, monday}, MemoryLookback::Period::week, {berlin, Qt::Sunday}).size(),
        1);
    EXPECT_EQ(MemoryLookback::start(MemoryLookback::Period::month, monday.startedAt, {berlin, Qt::Monday}),
              QDateTime(QDate(2026, 3, 1), QTime(0, 0), berlin));

    MemoryNote morning = note("2026-03-09T07:00:00Z", "x", 10), backwards = note("2026-03-09T09:00:00Z");
    // This note ends ten minutes before it starts, as could happen if the clock was set back while
    // it was recorded.
    backwards.endedAt = backwards.startedAt.addSecs(-600);
    morning.todos = {{"a", MemoryOrigin::user, false, std::nullopt},
                     {"b", MemoryOrigin::heuristic, true, std::nullopt}};
    backwards.todos = {{"c", MemoryOrigin::heuristic, false, std::nullopt}};
    const auto groups = MemoryLookback::groups({morning, sunday, backwards}, MemoryLookback::Period::day,
                                               {berlin, Qt::Monday});
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(starts(groups[0].notes), (QList<QDateTime>{backwards.startedAt, morning.startedAt}));
    // The backwards note must count as zero. The other note gives 600 s, and adding -600 would
    // bring the total to 0.
    EXPECT_DOUBLE_EQ(groups[0].totalDuration(), 600);
    // Items "a" and "c" are open and "b" is done, so the count runs across the notes of the group.
    EXPECT_EQ(groups[0].openTodos(), 2);
    EXPECT_EQ(groups[1].notes, QList<MemoryNote>{sunday});

    // Equal starts: by the ids' upper-case text.
    MemoryNote first = note("2026-03-09T07:00:00Z"), second = first;
    first.id = QUuid("{0a000000-0000-0000-0000-000000000000}");
    second.id = QUuid("{0b000000-0000-0000-0000-000000000000}");
    // The input is in the reverse of the expected order, so a sort that merely kept ties in place
    // would fail here.
    QList<MemoryNote> tied{second, first};
    MemoryLookback::sortNewestFirst(tied);
    EXPECT_EQ(tied, (QList<MemoryNote>{first, second}));
}

TEST(MemoryLookback, SearchFoldsCaseAccentsAndWidth)
{
    MemoryNote cafe = note("2026-03-09T07:00:00Z", "we met at the cafe");
    MemoryNote budget = note("2026-03-09T08:00:00Z", "budget planning for spring");
    MemoryNote onlyBudget = note("2026-03-09T09:00:00Z", "the budget");
    MemoryNote byTodo = note("2026-03-09T10:00:00Z", "nothing");
    byTodo.todos = {{"Phone the Plumber", MemoryOrigin::user, false, std::nullopt}};
    MemoryNote byTitle = note("2026-03-09T11:00:00Z", "nothing");
    byTitle.title = QStringLiteral("Rosé tasting");
    const QList<MemoryNote> all{cafe, budget, onlyBudget, byTodo, byTitle};

    // Every word of the query must be found in the note, but part of a word is enough: "plan"
    // matches "planning", while "budget zebra" finds nothing. Transcripts, titles and to-dos are
    // all searched. Folding applies to both sides, so "Café" finds "cafe" and "rose" finds "Rosé".
    // Hits come newest first, although the list is given oldest first. A blank query finds nothing
    // instead of everything.
    const struct {
        const char16_t *query;
        QList<MemoryNote> found;
    } cases[] = {
        {u"Café", {cafe}},
        {u"plan budget", {budget}},
        {u"BUDGET", {onlyBudget, budget}},
        {u"\uFF30\uFF4C\uFF55\uFF4D\uFF42\uFF45\uFF52", {byTodo}}, // fullwidth "Plumber"
        {u"rose", {byTitle}},
        {u"", {}},
        {u"   \n", {}},
        {u"budget zebra", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MemoryLookback::search(all, QString::fromUtf16(c.query)), c.found)
            << QString::fromUtf16(c.query).toStdString();
    // Period names are matched with exact case, unlike the search text.
    EXPECT_EQ(fromString<MemoryLookback::Period>(u"week"), MemoryLookback::Period::week);
    EXPECT_FALSE(fromString<MemoryLookback::Period>(u"Week"));
}
