/*
 * Exercises reading, editing, archiving and searching a bot's Markdown memory, along with the
 * name, version and size rules around it. The text itself is the state: the readers pull facts and
 * the profile out of it, and the editing functions take a text and return a new one, so the tests
 * compare whole strings, blank lines included. A fact is addressed by its line number, which the
 * editing function for single lines also takes. Forgotten facts go from entries to archive text
 * and back, and their age is measured against a time passed in, not the clock. Search is checked
 * first by the grade of one fact, then by the order of several.
 */
#include "TarselMacCore/TeammateMemory/MemoryFacts.h"
#include "TarselMacCore/TeammateMemory/BotMemoryRecords.h"
#include "TarselMacCore/TeammateMemory/BotMemoryRules.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace TarselMacCore;

namespace {

// Fixes the zone to UTC, so the archive window cases give the same result on a machine in any time
// zone.
QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

const QString worked = QStringLiteral("# Memory\n\n## Profile\nPrefers short replies.\n\n## Facts\n"
                                      "- Deploys on Fridays (learned 2025-01-04)\n* Uses metric units\n"
                                      "Some note that is not a bullet.\n");

} // namespace

TEST(BotMemoryRules, TopicNamesVersionIdsAndSizes)
{
    // The first character is held to a stricter rule than the rest: a blank, a dot or a dash is
    // refused in front but a blank or a dot passes later on. The ending must be lower-case ".md",
    // and the 200-character limit counts the stem without it.
    const struct {
        QString name;
        bool valid;
    } names[] = {{u"a.md"_qs, true},
                 {u"_x.md"_qs, true},
                 {u"my notes 2.md"_qs, true},
                 {u"a..md"_qs, true},
                 {u".md"_qs, false},
                 {u"-a.md"_qs, false},
                 {u".a.md"_qs, false},
                 {u" a.md"_qs, false},
                 {u"a.MD"_qs, false},
                 {u"a.txt"_qs, false},
                 {u"a/b.md"_qs, false},
                 {u"caf\u00e9.md"_qs, false},
                 {u"a+b.md"_qs, false},
                 {QString(200, u'a') + u".md", true},
                 {QString(201, u'a') + u".md", false}};
    for (const auto &c : names)
        EXPECT_EQ(BotMemoryRules::isTopicName(c.name), c.valid) << c.name.toStdString();

    // The accepted shape is eight digits, "T", nine digits, a known origin, four lower-case hex
    // digits and ".md". The refused ids below each break one part of it, such as a date one digit
    // short or a doubled dash.
    const QString id = u"20250304T210712345-user-edit-0f3a.md"_qs;
    const struct {
        QString id;
        bool valid;
    } ids[] = {{id, true},
               {u"20250304T210712345-agent-0f3a.md"_qs, true},
               {u"20250304T210712345-rollback-0f3a.md"_qs, true},
               {u"20250304T210712345-user-edit-0F3A.md"_qs, false},
               {u"20250304t210712345-user-edit-0f3a.md"_qs, false},
               {u"20250304T210712345-user-edit-0f3ab.md"_qs, false},
               {u"20250304T210712345-user-edit-0f3a"_qs, false},
               {u"20250304T210712345-editor-0f3a.md"_qs, false},
               {u"20250304T210712345-useredit-0f3a.md"_qs, false},
               {u"20250304T210712345--agent-0f3a.md"_qs, false},
               {u"2025030T210712345-agent-0f3a.md"_qs, false}};
    for (const auto &c : ids)
        EXPECT_EQ(BotMemoryRules::isVersionId(c.id), c.valid) << c.id.toStdString();

    // The limit is 262,144 bytes of UTF-8, inclusive, not a number of characters.
    EXPECT_TRUE(BotMemoryRules::fitsFile(QString(262'144, u'x')));
    EXPECT_FALSE(BotMemoryRules::fitsFile(QString(262'145, u'x')));
    EXPECT_FALSE(BotMemoryRules::fitsFile(QString(131'073, QChar(0x00e9)))) << "two bytes each";
    // 131,072 characters of two bytes make exactly 262,144 bytes and still fit; one more makes
    // 262,146 and does not.
    EXPECT_TRUE(BotMemoryRules::fitsFile(QString(131'072, QChar(0x00e9))));

    // Origins are matched by case, so "Agent" is treated as unknown and gets the general label
    // instead of an error.
    const struct {
        const char *origin;
        const char16_t *label;
    } origins[] = {{"user-edit", u"Replaced by an editor save"},
                   {"agent", u"Replaced by bot activity"},
                   {"rollback", u"Replaced by a restore"},
                   {"Agent", u"Earlier version"}};
    for (const auto &c : origins)
        EXPECT_EQ((BotMemoryVersion{u"v"_qs, u"at"_qs, QString::fromLatin1(c.origin), {}}).originLabel(),
                  QString::fromUtf16(c.label));
    EXPECT_EQ(BotMemoryError::invalidName().sentence(), u"That memory note can\u2019t be opened.");
}

TEST(MemoryFactsDocument, WorkedExample)
{
    const QList<MemoryFact> facts = MemoryFacts::facts(worked);
    ASSERT_EQ(facts.size(), 2);
    // The "(learned …)" ending is cut from the text and kept as the date. The second bullet has no
    // such ending, so its date is nullopt, not an empty string.
    EXPECT_EQ(facts[0], (MemoryFact{6, u"Deploys on Fridays"_qs, u"2025-01-04"_qs}));
    EXPECT_EQ(facts[1], (MemoryFact{7, u"Uses metric units"_qs, std::nullopt}));
    // The id joins line number and text, so two facts with the same wording stay apart, but a fact
    // that moves to another line gets another id.
    EXPECT_EQ(facts[1].id(), u"7:Uses metric units");
    EXPECT_EQ(MemoryFacts::profile(worked), u"Prefers short replies.");
}

TEST(MemoryFactsDocument, FactLines)
{
    // A bullet needs a dash or star followed by a blank. Just the final "(learned …)" is taken as
    // the date, so an earlier one, or one with words after it, stays in the text. The date is
    // matched by its digits and not against a calendar, which is why 2025-99-99 is kept. A bare "-
    // " is no fact, while a bullet holding nothing but a date is a fact with empty text.
    const struct {
        QString line;
        std::optional<MemoryFact> fact;
    } cases[] = {
        {u"   - Indented bullet"_qs, MemoryFact{0, u"Indented bullet"_qs, std::nullopt}},
        {u"-No space"_qs, std::nullopt},
        {u"+ Plus"_qs, std::nullopt},
        {u"- "_qs, std::nullopt},
        {u"- (learned 2025-01-04)"_qs, MemoryFact{0, QString(), u"2025-01-04"_qs}},
        {u"- Tea (learned 2025-01-04) daily"_qs,
         MemoryFact{0, u"Tea (learned 2025-01-04) daily"_qs, std::nullopt}},
        {u"- Tea (learned 2025-01-04) (learned 2025-02-05)"_qs,
         MemoryFact{0, u"Tea (learned 2025-01-04)"_qs, u"2025-02-05"_qs}},
        {u"- Odd (learned 2025-99-99)"_qs, MemoryFact{0, u"Odd"_qs, u"2025-99-99"_qs}},
    };
    for (const auto &c : cases) {
        const QList<MemoryFact> facts = MemoryFacts::facts(c.line);
        // No facts is folded into nullopt, so one comparison covers both the accepted and the
        // refused lines.
        EXPECT_EQ(facts.isEmpty() ? std::nullopt : std::optional(facts.front()), c.fact)
            << c.line.toStdString();
    }
    // Bullets in a second profile section are neither facts nor the profile; a heading with blanks before it
    // is no heading to the readers.
    const QString twoProfiles = u"## Profile\nFirst\n## Other\n- a\n## Profile\n- b\n  ## Profile\n- c"_qs;
    const QList<MemoryFact> facts = MemoryFacts::facts(twoProfiles);
    // "- a" counts although its heading is "## Other": a fact need not stand under "## Facts". "-
    // c" does not, because the indented heading above it leaves the second profile section open.
    ASSERT_EQ(facts.size(), 1);
    EXPECT_EQ(facts[0].text, u"a");
    EXPECT_EQ(MemoryFacts::profile(twoProfiles), u"First");
}

TEST(MemoryFactsDocument, SettingTheProfile)
{
    // The bullet follows the title with no heading of its own. Without the added "## Facts" it
    // would fall inside the new profile section and stop being a fact.
    EXPECT_EQ(
        MemoryFacts::settingProfile(u"Prefers short replies."_qs,
                                    u"# Memory\n\n- Likes tea (learned 2025-01-04)\n"_qs),
        u"# Memory\n\n## Profile\nPrefers short replies.\n\n## Facts\n\n- Likes tea (learned 2025-01-04)\n");
    // An empty text gets the section alone, without a "# Memory" title, and the profile is trimmed
    // first.
    EXPECT_EQ(MemoryFacts::settingProfile(u" Prefers short replies.\n"_qs, QString()),
              u"## Profile\nPrefers short replies.\n\n");
    const QString noProfile = u"# Memory\n- a\n"_qs;
    // A blank profile means removal: with no section to remove the text comes back unchanged, and
    // with one, as below, the heading goes together with its body.
    EXPECT_EQ(MemoryFacts::settingProfile(u"  "_qs, noProfile), noProfile);
    EXPECT_EQ(MemoryFacts::settingProfile(QString(), worked),
              u"# Memory\n\n## Facts\n"
              "- Deploys on Fridays (learned 2025-01-04)\n"
              "* Uses metric units\nSome note that is not a bullet.\n");
    // Unlike the readers, the writer does accept an indented profile heading. It replaces that
    // section where it stands and writes the heading without the indent, so the readers find it
    // afterwards.
    EXPECT_EQ(MemoryFacts::settingProfile(u"New"_qs, u"x\n  ## Profile\nold\n## Facts\n"_qs),
              u"x\n## Profile\nNew\n\n## Facts\n");
    // The section brings its own closing blank line, and the blank line that followed the title
    // stays after it, hence two blank lines before "## Facts".
    EXPECT_EQ(MemoryFacts::settingProfile(u"P"_qs, u"# Memory\n\n## Facts\n- a"_qs),
              u"# Memory\n\n## Profile\nP\n\n\n## Facts\n- a")
        << "a heading after the title: no second \"## Facts\"";
    EXPECT_EQ(MemoryFacts::settingProfile(u"P"_qs, u"# Memory\n\n"_qs), u"# Memory\n\n## Profile\nP\n\n\n");
}

TEST(MemoryFactsDocument, AppendingReplacingAndNormalising)
{
    // An empty text gets the title first. Below, a last line without a line break is closed before
    // the bullet is added, so "- a" and "- a\n" give the same result.
    EXPECT_EQ(MemoryFacts::appending(u"Likes tea"_qs, u"2025-03-04"_qs, QString()),
              u"# Memory\n\n- Likes tea (learned 2025-03-04)\n");
    EXPECT_EQ(MemoryFacts::appending(u"b"_qs, u"2025-03-04"_qs, u"- a\n"_qs),
              u"- a\n- b (learned 2025-03-04)\n");
    EXPECT_EQ(MemoryFacts::appending(u"b"_qs, u"2025-03-04"_qs, u"- a"_qs),
              u"- a\n- b (learned 2025-03-04)\n");
    // After a profile set on a text without facts, the new line opens a facts section, so it is a fact and
    // the profile stays as it was.
    const QString profiled = MemoryFacts::settingProfile(u"Short replies."_qs, QString());
    const QString added = MemoryFacts::appending(u"Likes tea"_qs, u"2025-03-04"_qs, profiled);
    EXPECT_EQ(added, u"## Profile\nShort replies.\n\n## Facts\n- Likes tea (learned 2025-03-04)\n");
    EXPECT_EQ(MemoryFacts::profile(added), u"Short replies.");
    ASSERT_EQ(MemoryFacts::facts(added).size(), 1);
    // The line is added as given, with no date. The profile here lacks its final line break, yet
    // just one blank line ends up before the new heading.
    EXPECT_EQ(MemoryFacts::appendingLine(u"- x"_qs, u"## Profile\nP"_qs),
              u"## Profile\nP\n\n## Facts\n- x\n");

    // Line numbers count from 0, and nullopt deletes the line. A number outside the text, such as
    // 3 for three lines or -1, returns the text unchanged.
    EXPECT_EQ(MemoryFacts::replacing(1, u"- new"_qs, u"a\nb\nc"_qs), u"a\n- new\nc");
    EXPECT_EQ(MemoryFacts::replacing(1, std::nullopt, u"a\nb\nc"_qs), u"a\nc");
    EXPECT_EQ(MemoryFacts::replacing(3, std::nullopt, u"a\nb\nc"_qs), u"a\nb\nc");
    EXPECT_EQ(MemoryFacts::replacing(-1, u"x"_qs, u"a"_qs), u"a");

    // Runs of blanks, tabs, line breaks, no-break spaces and line separators become one blank, and
    // the ends are trimmed. Invisible format and control characters vanish without leaving a
    // blank. A combining accent is left as it is, not merged with its letter.
    const struct {
        QString raw;
        const char16_t *normal;
    } texts[] = {{u"  Likes\t\ttea \n daily  "_qs, u"Likes tea daily"},
                 {u"a\u200Bb\u202Ec\uFEFFd\u0007e"_qs, u"abcde"},
                 {u"\u200B\u200B"_qs, u""},
                 {u"caf\u0065\u0301\u00A0bar\u2028baz"_qs, u"cafe\u0301 bar baz"}};
    for (const auto &c : texts)
        EXPECT_EQ(MemoryFacts::normalise(c.raw), QString::fromUtf16(c.normal));
    // The text is normalised before it is wrapped, so a line break in it cannot split the bullet
    // in two.
    EXPECT_EQ(MemoryFacts::format(u" a  b "_qs, u"2025-01-04"_qs), u"- a b (learned 2025-01-04)");
}

TEST(MemoryFactsArchive, TextAndWindow)
{
    // One entry has a learned date and one has none, which covers both forms of the bracket: two
    // parts joined by a semicolon, or the reason alone.
    const QList<ForgottenFact> entries = {
        {u"Deploys on Thursdays"_qs, u"2025-01-04"_qs, ForgottenFact::Reason::replaced, u"2025-02-10"_qs},
        {u"Likes tabs"_qs, std::nullopt, ForgottenFact::Reason::forgotten, u"2025-02-11"_qs}};
    const QString text = MemoryFacts::archiveText(entries);
    EXPECT_EQ(text, u"# Forgotten facts\n\nKept 30 days so a forget can be undone. Not loaded into turns.\n\n"
                    "- Deploys on Thursdays (learned 2025-01-04; replaced 2025-02-10)\n- Likes tabs "
                    "(forgotten 2025-02-11)\n");
    EXPECT_EQ(MemoryFacts::forgotten(text), entries);
    EXPECT_EQ(entries[1].id(), u"2025-02-11:forgotten:Likes tabs");
    EXPECT_TRUE(MemoryFacts::archiveText({}).endsWith(u"turns.\n\n"));
    // A line with an unknown reason word, or a date without two-digit month and day, is skipped
    // and does not fail the rest.
    EXPECT_TRUE(MemoryFacts::forgotten(u"- a (lost 2025-01-01)\n- b (forgotten 2025-1-01)\n"_qs).isEmpty());

    const ForgottenFact filed{u"x"_qs, std::nullopt, ForgottenFact::Reason::forgotten, u"2025-03-01"_qs};
    // Days left are 30 minus the whole days elapsed, rounded towards zero: on 30 March at noon
    // 29.5 days have passed, giving 30 - 29 = 1, and on 27 February at noon -1.5 becomes -1,
    // giving 31. Pruning compares the exact time instead. At 30 days to the second the entry stays
    // and a second later it goes, though both show 0 days left.
    const struct {
        QDateTime today;
        int left;
        bool kept;
    } window[] = {{utc(2025, 3, 1), 30, true},           {utc(2025, 3, 1, 23, 59, 59), 30, true},
                  {utc(2025, 3, 30, 12), 1, true},       {utc(2025, 3, 31), 0, true},
                  {utc(2025, 3, 31, 0, 0, 1), 0, false}, {utc(2025, 2, 27, 12), 31, true}};
    for (const auto &c : window) {
        EXPECT_EQ(MemoryFacts::daysLeft(filed, c.today), c.left)
            << c.today.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(MemoryFacts::pruned({filed}, c.today).size(), c.kept ? 1 : 0)
            << c.today.toString(Qt::ISODate).toStdString();
    }
    // A date that cannot be read gives the full 30 days and is kept however late it is, so a
    // damaged entry is not dropped for its age.
    const ForgottenFact unreadable{u"x"_qs, std::nullopt, ForgottenFact::Reason::forgotten, u"someday"_qs};
    EXPECT_EQ(MemoryFacts::daysLeft(unreadable, utc(2030, 1, 1)), 30);
    EXPECT_EQ(MemoryFacts::pruned({unreadable}, utc(2030, 1, 1)).size(), 1);
    // The day is taken in UTC: 23:30 in New York on 4 March is 04:30 on 5 March.
    EXPECT_EQ(MemoryFacts::day(QDateTime(QDate(2025, 3, 4), QTime(23, 30), QTimeZone("America/New_York"))),
              u"2025-03-05");
}

TEST(MemoryFactsSearch, GradesAndOrder)
{
    // A query word earns 4 for a whole word, 3 for a prefix, 2 for a match inside a word and 1 for
    // a near miss. The grades are added up, so "likse tea" gives 1 + 4 = 5, and one query word
    // without a match refuses the fact. Case is ignored, for accented letters too.
    const struct {
        const char *query;
        const char *fact;
        // nullopt means no match, while 0 means the query held no words to look for. The two must
        // stay apart, because a query of blanks or punctuation lists the facts and does not hide
        // them.
        std::optional<int> score;
    } cases[] = {
        {"tea", "Likes tea", 4},
        {"te", "Likes tea", 3},
        {"ike", "Likes tea", 2},
        {"teas", "Likes tea", 1},  // one edit away, 4 characters
        {"lkies", "Likes tea", 1}, // one swap
        {"likse tea", "Likes tea", 1 + 4},
        {"deploymnet", "Deployment on Fridays", 1},         // 10 characters, a swap
        {"deploymt", "Deployment on Fridays", 1},           // 8 characters, two edits
        {"deplomt", "Deployment on Fridays", std::nullopt}, // 7 characters: only one edit allowed
        {"tex", "Likes tea", std::nullopt},                 // 3 characters never match by edits
        {"tea coffee", "Likes tea", std::nullopt},
        {"...", "Likes tea", 0},
        {"tea", "!!!", std::nullopt},
        {"CAFÉ", "Café au lait", 4},
    };
    for (const auto &c : cases) {
        const QString query = QString::fromUtf8(c.query);
        const QString fact = QString::fromUtf8(c.fact);
        EXPECT_EQ(MemoryFacts::score(query, fact), c.score) << c.query << " / " << c.fact;
    }
    // Grapheme clusters compare canonically: "café" written with a combining accent is one edit from "cafés".
    EXPECT_EQ(MemoryFacts::score(u"cafe\u0301s"_qs, u"Un caf\u00e9"_qs), 1);

    const QList<MemoryFact> facts = {{1, u"Likes tea"_qs, {}},
                                     {2, u"Tea at noon"_qs, {}},
                                     {3, u"teapot collector"_qs, {}},
                                     {4, u"Coffee"_qs, {}}};
    auto lines = [](const QList<MemoryFact> &list) {
        QList<qint64> result;
        for (const MemoryFact &fact : list)
            result.append(fact.line);
        return result;
    };
    EXPECT_EQ(lines(MemoryFacts::search(u"tea"_qs, facts)), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(lines(MemoryFacts::search(u"teap"_qs, facts)), (QList<qint64>{3, 1, 2}))
        << "prefix, then edits";
    EXPECT_EQ(lines(MemoryFacts::search(u"  "_qs, facts)), (QList<qint64>{1, 2, 3, 4}));
    EXPECT_EQ(lines(MemoryFacts::search(u"?!"_qs, facts)), (QList<qint64>{1, 2, 3, 4}));
}
