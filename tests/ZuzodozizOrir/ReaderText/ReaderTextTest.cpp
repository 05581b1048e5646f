/*
 * Checks the helpers that turn a Markdown reply into plain text, a short preview, a title and a
 * word count. Plain text is the base for the preview, which cuts only after the marks are gone,
 * and the title comes from the first usable heading or else from a fallback given by the caller.
 * Limits count user-perceived characters, and words are split on Unicode white space as well as on
 * ordinary spaces.
 */
#include "ZuzodozizOrir/ReaderText/ReaderText.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

// Holds one of each block: a heading, a two-line paragraph, a bullet, a numbered item, a quote, a
// rule and fenced code.
const QString sampleReply = QStringLiteral("## Release notes\n"
                                           "We shipped the new\n"
                                           "sync engine.\n"
                                           "\n"
                                           "- faster start\n"
                                           "1. fewer crashes\n"
                                           "> thanks to everyone\n"
                                           "***\n"
                                           "```sh\n"
                                           "make\n"
                                           "make test\n"
                                           "```\n");

TEST(ReaderTextPlain, JoinsBlockTextsWithoutMarks)
{
    // Blocks and the lines of a paragraph are joined by one space, but the line break inside the
    // code stays. The rule adds nothing, not even a second space.
    EXPECT_EQ(
        ReaderText::plainText(sampleReply),
        QStringLiteral("Release notes We shipped the new sync engine. faster start fewer crashes thanks to "
                       "everyone make\nmake test"));
    EXPECT_EQ(ReaderText::plainText(QStringLiteral("---")), QString());
    // An empty quote and an empty code block are skipped, so no space is left in front of "end".
    EXPECT_EQ(ReaderText::plainText(QStringLiteral("> \n```\n```\nend")), QStringLiteral("end"));
    EXPECT_EQ(ReaderText::plainText(QString()), QString());
}

TEST(ReaderTextPreview, CutsAtAWordBoundary)
{
    struct Row {
        const char *name;
        QString text;
        int limit;
        QString expected;
    };
    const QString plain = QStringLiteral("Hello brave new world");
    // The 21 characters of plain fit a limit of 21 unchanged. At 13 the cut falls after the "n" of
    // "new", so it moves back to the last space and drops it, giving "Hello brave…". The ellipsis
    // is not counted: a limit of 5 without a space gives "Super…", six characters.
    const Row rows[] = {
        {"LimitAtLength", plain, 21, plain},
        {"LimitAboveLength", plain, 100, plain},
        {"InsideAWord", plain, 13, QStringLiteral("Hello brave…")},
        {"JustAfterASpace", plain, 12, QStringLiteral("Hello brave…")},
        {"SpacesBeforeTheCutAreTrimmed", QStringLiteral("Hello   brave"), 9, QStringLiteral("Hello…")},
        {"ZeroLimit", plain, 0, QStringLiteral("…")},
        {"NegativeLimitCountsAsZero", plain, -5, QStringLiteral("…")},
        {"NoSpaceCutsAtTheLimit", QStringLiteral("Supercalifragilistic"), 5, QStringLiteral("Super…")},
        {"MarkdownIsReadFirst", QStringLiteral("# Title\n- item one"), 100, QStringLiteral("Title item one")},
        // "e" and a combining acute are one character: the cut never splits them.
        {"CountsUserPerceivedCharacters", QStringLiteral("cafe\u0301s"), 4, QStringLiteral("cafe\u0301…")},
        {"AccentedTextWithinLimit", QStringLiteral("cafe\u0301"), 4, QStringLiteral("cafe\u0301")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ReaderText::preview(row.text, row.limit), row.expected);
    }
}

TEST(ReaderTextTitle, TakesTheFirstNonEmptyHeading)
{
    EXPECT_EQ(ReaderText::firstHeading(sampleReply), QStringLiteral("Release notes"));
    // Position decides, not level: "### Second" comes earlier and wins over "# First".
    EXPECT_EQ(ReaderText::firstHeading(QStringLiteral("text\n### Second\n# First")),
              QStringLiteral("Second"));
    // A heading of only a non-breaking space is empty once trimmed; the next one counts.
    EXPECT_EQ(ReaderText::firstHeading(QStringLiteral("# \u00A0\n## Real")), QStringLiteral("Real"));
    EXPECT_EQ(ReaderText::firstHeading(QStringLiteral("#   ")), std::nullopt);
    // A line starting with # inside a code fence is code, so it cannot become the title.
    EXPECT_EQ(ReaderText::firstHeading(QStringLiteral("```\n# in code\n```")), std::nullopt);

    EXPECT_EQ(ReaderText::title(QStringLiteral("#    "), QStringLiteral("Reply")), QStringLiteral("Reply"));
    EXPECT_EQ(ReaderText::title(QStringLiteral("plain words"), QStringLiteral("Reply")),
              QStringLiteral("Reply"));
    EXPECT_EQ(ReaderText::title(sampleReply, QStringLiteral("Reply")), QStringLiteral("Release notes"));
}

TEST(ReaderTextWords, CountsRunsBetweenWhiteSpaceAndLineBreaks)
{
    struct Row {
        QString text;
        int words;
    };
    // The seven-word row separates its words with a different kind of space or break at several
    // places, and the doubled spaces add no empty words. An apostrophe or a hyphen does not split
    // a word.
    const Row rows[] = {
        {QString(), 0},
        {QStringLiteral(" \n\t\u2028 "), 0},
        {QStringLiteral("one"), 1},
        {QStringLiteral("  one  two\nthree\u00A0four\u2029five\u0085six\u3000seven "), 7},
        {QStringLiteral("zero\u200Bwidth"), 1}, // U+200B is not white space
        {QStringLiteral("don't stop-me now"), 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(ReaderText::wordCount(row.text), row.words);
    }
}

TEST(ReaderTextWords, LongFormStartsAfterTwentyWords)
{
    EXPECT_EQ(ReaderText::longFormWordThreshold, 20);
    // The trailing space matters: it makes "more" the twenty-first word below instead of joining
    // it to the twentieth. Exactly twenty words are not yet long form.
    const QString twenty = QStringLiteral("word ").repeated(20);
    EXPECT_FALSE(ReaderText::isLongForm(twenty));
    EXPECT_TRUE(ReaderText::isLongForm(twenty + QStringLiteral("more")));
    EXPECT_FALSE(ReaderText::isLongForm(QString()));
}

} // namespace
