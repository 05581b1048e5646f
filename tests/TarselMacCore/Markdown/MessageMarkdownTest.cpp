/*
 * Checks how Markdown is split into blocks, styled into inline runs and written as Qt rich text,
 * against expected values spelled out by hand. Two tables of named cases feed the fixtures
 * MessageBlocks and MessageInline, and the PrintTo overloads make a failed comparison readable.
 * Later tests use very long texts, a BlockReader fed one growing or edited text, and
 * leadingBlocks, with the one-shot blocks() as the reference for the last two. The final tests
 * follow text through inlineText and toHtml into a QTextDocument, to see what Qt shows and links.
 */
#include "TarselMacCore/Markdown/MessageMarkdown.h"

#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using Block = MarkdownBlock;

namespace TarselMacCore {

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of MarkdownBlock. Moved into the unnamed namespace below, it would no longer be found, and a
// failure would print the block in GoogleTest's fallback form.
void PrintTo(const MarkdownBlock &block, std::ostream *os)
{
    std::visit(
        [os](const auto &b) {
            using B = std::decay_t<decltype(b)>;
            // The branch is picked at compile time for the type the variant holds. The last else
            // has no type test, so a block type added without its own branch would print as
            // "rule".
            if constexpr (std::is_same_v<B, MarkdownBlock::Heading>)
                *os << "heading(" << b.level << ", " << b.text.toStdString() << ")";
            else if constexpr (std::is_same_v<B, MarkdownBlock::Paragraph>)
                *os << "paragraph(" << b.text.toStdString() << ")";
            else if constexpr (std::is_same_v<B, MarkdownBlock::Bullet>)
                *os << "bullet(" << b.items.join(QStringLiteral(" | ")).toStdString() << ")";
            else if constexpr (std::is_same_v<B, MarkdownBlock::Numbered>)
                *os << "numbered(" << b.start << ", " << b.items.join(QStringLiteral(" | ")).toStdString()
                    << ")";
            else if constexpr (std::is_same_v<B, MarkdownBlock::Quote>)
                *os << "quote(" << b.text.toStdString() << ")";
            else if constexpr (std::is_same_v<B, MarkdownBlock::Code>)
                *os << "code(" << b.language.toStdString() << ", " << b.code.toStdString() << ")";
            else if constexpr (std::is_same_v<B, MarkdownBlock::Table>) {
                *os << "table(" << b.header.join(QStringLiteral(" | ")).toStdString() << "; aligned";
                // Alignments print as the numbers of their enum values, one for each column, ahead
                // of the rows.
                for (const MarkdownBlock::Table::Alignment a : b.alignments)
                    *os << " " << int(a);
                for (const QStringList &row : b.rows)
                    *os << "; " << row.join(QStringLiteral(" | ")).toStdString();
                *os << ")";
            } else
                *os << "rule";
        },
        block.value);
}

void PrintTo(const InlineText &text, std::ostream *os)
{
    for (const InlineRun &run : text.runs) {
        *os << "[" << run.text.toStdString() << "]{" << (run.strong ? "b" : "") << (run.emphasis ? "i" : "")
            << (run.strikethrough ? "s" : "") << (run.code ? "c" : "")
            << (run.link ? " " + run.link->toString().toStdString() : "") << "} ";
    }
}

} // namespace TarselMacCore

namespace {

// ---- blocks ----

struct BlockCase {
    // Also becomes part of the test's name through the lambda at the end of the table, so it must
    // be unique there and hold ASCII letters and digits, without spaces or dashes.
    const char *name;
    QString text;
    QList<MarkdownBlock> expected;
};

// Prints the name alone, so that test listings and failures don't carry the whole Markdown text
// and its blocks.
void PrintTo(const BlockCase &c, std::ostream *os)
{
    *os << c.name;
}

// Holds no state of its own; the case comes from GetParam().
class MessageBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(MessageBlocks, GroupsTheText)
{
    EXPECT_EQ(MessageMarkdown::blocks(GetParam().text), GetParam().expected);
}

// An indented line after a paragraph keeps its line break but loses its indent ("The deploy
// failed\nat step two."), while one after a list item joins it with a single space ("read the log
// twice over"). A list item goes on with two spaces of indent, not with a tab. In SampleReply "3.
// first" and "4) second" make one list that starts at 3, since a point and a parenthesis both end
// a number and the later numbers are not kept. Inside a fence nothing is trimmed or read as
// Markdown, so "  ./deploy --dry-run" keeps its two spaces.
INSTANTIATE_TEST_SUITE_P(
    Replies, MessageBlocks,
    ::testing::Values(
        BlockCase{"Blank", QStringLiteral(" \n\t\n"), {}},
        BlockCase{
            "SampleReply",
            QStringLiteral("## Findings\n"
                           "The deploy failed\n"
                           "  at step two.\n"
                           "\n"
                           "- [ ] fix the config\n"
                           "- [X] read the log\n"
                           "  twice over\n"
                           "3. first\n"
                           "4) second\n"
                           "> quoted\n"
                           ">   again\n"
                           "after quote\n"
                           "* * *\n"
                           "```bash  \n"
                           "  ./deploy --dry-run\n"
                           "```\n"
                           "Thanks!"),
            {Block::heading(2, QStringLiteral("Findings")),
             Block::paragraph(QStringLiteral("The deploy failed\nat step two.")),
             Block::bullet({QStringLiteral("☐ fix the config"), QStringLiteral("☑ read the log twice over")}),
             Block::numbered(3, {QStringLiteral("first"), QStringLiteral("second")}),
             Block::quote(QStringLiteral("quoted\nagain")), Block::paragraph(QStringLiteral("after quote")),
             Block::rule(), Block::code(QStringLiteral("bash"), QStringLiteral("  ./deploy --dry-run")),
             Block::paragraph(QStringLiteral("Thanks!"))}},
        BlockCase{"BlankLineSplitsParagraphs",
                  QStringLiteral("one\n\ntwo"),
                  {Block::paragraph(QStringLiteral("one")), Block::paragraph(QStringLiteral("two"))}},
        BlockCase{"LoneCarriageReturnStays",
                  QStringLiteral("a\r\nb\rc"),
                  {Block::paragraph(QStringLiteral("a\nb\rc"))}},

        // Lists.
        BlockCase{"ThreeBulletsOneList",
                  QStringLiteral("- a\n- b\n- c"),
                  {Block::bullet({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})}},
        BlockCase{"BlankLineSplitsLists",
                  QStringLiteral("- a\n\n- b"),
                  {Block::bullet({QStringLiteral("a")}), Block::bullet({QStringLiteral("b")})}},
        BlockCase{"NumbersAsWrittenOnTheFirstItemOnly",
                  QStringLiteral("1. a\n1. b\n1) c"),
                  {Block::numbered(1, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})}},
        BlockCase{"BulletAfterNumberedOpensANewList",
                  QStringLiteral("3. a\n4. b\n5. c\n- d"),
                  {Block::numbered(3, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}),
                   Block::bullet({QStringLiteral("d")})}},
        BlockCase{"NumberedAfterBulletOpensANewList",
                  QStringLiteral("- a\n  7. b"),
                  {Block::bullet({QStringLiteral("a")}), Block::numbered(7, {QStringLiteral("b")})}},
        BlockCase{"TwoSpaceContinuation",
                  QStringLiteral("- item\n  more words\n  and more"),
                  {Block::bullet({QStringLiteral("item more words and more")})}},
        BlockCase{"TabIsNoContinuation",
                  QStringLiteral("- item\n\tmore words"),
                  {Block::bullet({QStringLiteral("item")}), Block::paragraph(QStringLiteral("more words"))}},
        BlockCase{"ContinuationOfNumberedItem",
                  QStringLiteral("1. item\n   more"),
                  {Block::numbered(1, {QStringLiteral("item more")})}},
        BlockCase{"IndentedBulletJoinsTheFlatList",
                  QStringLiteral("- a\n    - b"),
                  {Block::bullet({QStringLiteral("a"), QStringLiteral("b")})}},
        BlockCase{
            "TaskBoxNeedsItsSpace",
            QStringLiteral("- [ ]\n- [x]done\n- [y] other"),
            {Block::bullet({QStringLiteral("[ ]"), QStringLiteral("[x]done"), QStringLiteral("[y] other")})}},
        BlockCase{"TenDigitsAreText",
                  QStringLiteral("1234567890. big"),
                  {Block::paragraph(QStringLiteral("1234567890. big"))}},
        BlockCase{"NonAsciiDigitsAreText",
                  QStringLiteral("\u0663. three"),
                  {Block::paragraph(QStringLiteral("\u0663. three"))}},
        BlockCase{"ParagraphAfterListClosesIt",
                  QStringLiteral("- a\nplain"),
                  {Block::bullet({QStringLiteral("a")}), Block::paragraph(QStringLiteral("plain"))}},
        BlockCase{"ListAfterParagraphClosesIt",
                  QStringLiteral("plain\n- a"),
                  {Block::paragraph(QStringLiteral("plain")), Block::bullet({QStringLiteral("a")})}},

        // Rules and headings.
        BlockCase{"SpacedDashesAreARule", QStringLiteral("- - -"), {Block::rule()}},
        BlockCase{"TwoDashesAreText", QStringLiteral("--"), {Block::paragraph(QStringLiteral("--"))}},
        BlockCase{
            "TabbedMarksAreText", QStringLiteral("-\t-\t-"), {Block::paragraph(QStringLiteral("-\t-\t-"))}},
        BlockCase{"NotHeadings",
                  QStringLiteral("#\n#x\n####### seven"),
                  {Block::paragraph(QStringLiteral("#\n#x\n####### seven"))}},
        BlockCase{"HeadingClosesList",
                  QStringLiteral("- a\n# H"),
                  {Block::bullet({QStringLiteral("a")}), Block::heading(1, QStringLiteral("H"))}},

        // Fences.
        BlockCase{"UnclosedFence",
                  QStringLiteral("```\n- a\n\n# b"),
                  {Block::code(QString(), QStringLiteral("- a\n\n# b"))}},
        BlockCase{"TildeFenceClosesOnlyOnTildes",
                  QStringLiteral("~~~py\n```\n~~~ trailing\nafter"),
                  {Block::code(QStringLiteral("py"), QStringLiteral("```")),
                   Block::paragraph(QStringLiteral("after"))}},
        BlockCase{"QuoteThenPlainLine",
                  QStringLiteral("> a\n> b\nc"),
                  {Block::quote(QStringLiteral("a\nb")), Block::paragraph(QStringLiteral("c"))}},

        // Pipe tables: the delimiter row sets the columns and their alignment; a row is filled or cut to
        // the header's width; the table ends at a blank line or a line without a pipe.
        BlockCase{
            "Table",
            QStringLiteral("Intro\n| Name | Qty | Price |\n|:--|:-:|--:|\n| **Tea** | 2 | 3.50 |\n"
                           "| Cake | 1 |\n| Jam | 1 | 2 | extra |\nAfter"),
            {Block::paragraph(QStringLiteral("Intro")),
             Block::table({QStringLiteral("Name"), QStringLiteral("Qty"), QStringLiteral("Price")},
                          {MarkdownBlock::Table::Alignment::left, MarkdownBlock::Table::Alignment::center,
                           MarkdownBlock::Table::Alignment::right},
                          {{QStringLiteral("**Tea**"), QStringLiteral("2"), QStringLiteral("3.50")},
                           {QStringLiteral("Cake"), QStringLiteral("1"), QString()},
                           {QStringLiteral("Jam"), QStringLiteral("1"), QStringLiteral("2")}}),
             Block::paragraph(QStringLiteral("After"))}},
        BlockCase{
            "TableWithoutOuterPipesAndAnEscapedPipe",
            QStringLiteral("a | b\n--- | ---\nx \\| y | z\n\nnext"),
            {Block::table({QStringLiteral("a"), QStringLiteral("b")},
                          {MarkdownBlock::Table::Alignment::none, MarkdownBlock::Table::Alignment::none},
                          {{QStringLiteral("x | y"), QStringLiteral("z")}}),
             Block::paragraph(QStringLiteral("next"))}},
        // A header still waiting for its delimiter (a reply streaming in), or a delimiter of another
        // width, is text.
        BlockCase{"PipesWithoutADelimiterAreText",
                  QStringLiteral("| a | b |\n| c | d |"),
                  {Block::paragraph(QStringLiteral("| a | b |\n| c | d |"))}},
        BlockCase{"ADelimiterOfAnotherWidthIsText",
                  QStringLiteral("| a | b |\n| --- |"),
                  {Block::paragraph(QStringLiteral("| a | b |\n| --- |"))}},
        BlockCase{"ATableInAFenceIsCode",
                  QStringLiteral("```\n| a |\n|---|\n```"),
                  {Block::code(QString(), QStringLiteral("| a |\n|---|"))}}),
    [](const ::testing::TestParamInfo<BlockCase> &info) { return std::string(info.param.name); });

// The tables above rest on this equality: were it too loose, wrong blocks would pass there unseen.
TEST(MessageBlockEquality, ComparesListsItemByItem)
{
    // The two spellings differ in code units, one precomposed letter against a letter with a
    // combining accent, but are the same text in Unicode's canonical sense. List items compare by
    // that sense, not by their stored units.
    EXPECT_EQ(Block::bullet({QStringLiteral("caf\u00E9")}), Block::bullet({QStringLiteral("cafe\u0301")}));
    EXPECT_NE(Block::bullet({QStringLiteral("a")}),
              Block::bullet({QStringLiteral("a"), QStringLiteral("b")}));
    // The start number takes part in the comparison even when the items are the same.
    EXPECT_NE(Block::numbered(1, {QStringLiteral("a")}), Block::numbered(2, {QStringLiteral("a")}));
    // The same text in another kind of block is another block.
    EXPECT_NE(Block::paragraph(QStringLiteral("a")), Block::quote(QStringLiteral("a")));
}

// ---- inline ----

// A run: flags "b" strong, "i" emphasis, "s" strikethrough, "c" code; an optional link as written.
InlineRun run(const QString &text, const char *flags = "", const char *link = nullptr)
{
    // Builds one expected run. The order of the letters in flags doesn't matter, and a letter
    // other than these four is ignored, so a typing slip here shows up as a missing style in the
    // comparison.
    InlineRun r;
    r.text = text;
    const std::string f = flags;
    r.strong = f.find('b') != std::string::npos;
    r.emphasis = f.find('i') != std::string::npos;
    r.strikethrough = f.find('s') != std::string::npos;
    r.code = f.find('c') != std::string::npos;
    if (link)
        r.link = QUrl(QString::fromUtf8(link), QUrl::TolerantMode);
    return r;
}

struct InlineCase {
    const char *name;
    QString text;
    // The runs in reading order, split wherever a style or the link changes. Text whose neighbours
    // have the same style belongs in one run.
    QList<InlineRun> expected;
};

// As with the block cases, the name is enough to find the case in the table.
void PrintTo(const InlineCase &c, std::ostream *os)
{
    *os << c.name;
}

class MessageInline : public ::testing::TestWithParam<InlineCase> {};

// Compares whole run lists, so a styled word split into two runs of the same style would fail even
// though it reads the same.
TEST_P(MessageInline, StylesRunsAndKeepsOnlySafeLinks)
{
    EXPECT_EQ(MessageMarkdown::inlineText(GetParam().text), InlineText{GetParam().expected});
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MessageInline,
    ::testing::Values(
        InlineCase{"Plain", QStringLiteral("just words"), {run(QStringLiteral("just words"))}},
        InlineCase{"Empty", QString(), {}},
        InlineCase{"Styles",
                   QStringLiteral("**bold**, *it*, _it_, ~~gone~~, ~one~ and `co*de`"),
                   {run(QStringLiteral("bold"), "b"), run(QStringLiteral(", ")),
                    run(QStringLiteral("it"), "i"), run(QStringLiteral(", ")), run(QStringLiteral("it"), "i"),
                    run(QStringLiteral(", ")), run(QStringLiteral("gone"), "s"), run(QStringLiteral(", ")),
                    run(QStringLiteral("one"), "s"), run(QStringLiteral(" and ")),
                    run(QStringLiteral("co*de"), "c")}},
        InlineCase{"StrongAndEmphasis",
                   QStringLiteral("***both*** *outer **inner** outer*"),
                   {run(QStringLiteral("both"), "bi"), run(QStringLiteral(" ")),
                    run(QStringLiteral("outer "), "i"), run(QStringLiteral("inner"), "bi"),
                    run(QStringLiteral(" outer"), "i")}},
        InlineCase{"IntrawordUnderscoresStay",
                   QStringLiteral("snake_case_name and 2*3*4"),
                   {run(QStringLiteral("snake_case_name and 2")), run(QStringLiteral("3"), "i"),
                    run(QStringLiteral("4"))}},
        InlineCase{"UnclosedMarksStay",
                   QStringLiteral("**not closed and `tick"),
                   {run(QStringLiteral("**not closed and `tick"))}},
        InlineCase{"ThreeTildesAreText", QStringLiteral("~~~x~~~"), {run(QStringLiteral("~~~x~~~"))}},
        InlineCase{"WhiteSpaceAndLineBreaksKept",
                   QStringLiteral("line one\n  line two  \nthree\t end"),
                   {run(QStringLiteral("line one\n  line two  \nthree\t end"))}},
        InlineCase{"BlockSyntaxIsText",
                   QStringLiteral("# not a heading\n- not an item\n===\n> nor a quote"),
                   {run(QStringLiteral("# not a heading\n- not an item\n===\n> nor a quote"))}},
        InlineCase{"EscapesAndReferences",
                   QStringLiteral("\\*a\\* \\q &amp; &copy; &#65;&#x263A; &bogus;"),
                   {run(QStringLiteral("*a* \\q & © A☺ &bogus;"))}},
        InlineCase{"RawHtmlStaysText",
                   QStringLiteral("<b>hi</b> <a href=\"javascript:x\">y</a>"),
                   {run(QStringLiteral("<b>hi</b> <a href=\"javascript:x\">y</a>"))}},

        // Links that stay.
        InlineCase{"WebLink",
                   QStringLiteral("see [the site](https://example.com/a?b=1) now"),
                   {run(QStringLiteral("see ")),
                    run(QStringLiteral("the site"), "", "https://example.com/a?b=1"),
                    run(QStringLiteral(" now"))}},
        InlineCase{"UpperCaseScheme",
                   QStringLiteral("[x](HTTP://Example.com)"),
                   {run(QStringLiteral("x"), "", "HTTP://Example.com")}},
        InlineCase{"MailLink",
                   QStringLiteral("[write](mailto:team@example.com \"Mail us\")"),
                   {run(QStringLiteral("write"), "", "mailto:team@example.com")}},
        InlineCase{"StyledLinkText",
                   QStringLiteral("**[bold *link*](<https://example.com/a b>)**"),
                   {run(QStringLiteral("bold "), "b", "https://example.com/a b"),
                    run(QStringLiteral("link"), "bi", "https://example.com/a b")}},
        InlineCase{"Autolinks",
                   QStringLiteral("<https://example.com/x> or <me@example.com>"),
                   {run(QStringLiteral("https://example.com/x"), "", "https://example.com/x"),
                    run(QStringLiteral(" or ")),
                    run(QStringLiteral("me@example.com"), "", "mailto:me@example.com")}},
        InlineCase{"BalancedParenthesesInTarget",
                   QStringLiteral("[w](https://en.wikipedia.org/wiki/C_(language))"),
                   {run(QStringLiteral("w"), "", "https://en.wikipedia.org/wiki/C_(language)")}},

        // Links that go; their text stays.
        InlineCase{"AppScheme", QStringLiteral("[open](tarsel://invite/abc)"), {run(QStringLiteral("open"))}},
        InlineCase{"FileLocation",
                   QStringLiteral("[passwords](file:///etc/passwd)"),
                   {run(QStringLiteral("passwords"))}},
        InlineCase{"Script", QStringLiteral("[click](javascript:alert(1))"), {run(QStringLiteral("click"))}},
        InlineCase{"MixedCaseScript",
                   QStringLiteral("[click](JaVaScRiPt:alert(1))"),
                   {run(QStringLiteral("click"))}},
        InlineCase{"ScriptBehindAReference",
                   QStringLiteral("[click](&#106;avascript:alert(1))"),
                   {run(QStringLiteral("click"))}},
        InlineCase{"DataUrl",
                   QStringLiteral("[img](data:text/html;base64,PHNjcmlwdD4=)"),
                   {run(QStringLiteral("img"))}},
        InlineCase{"NoScheme",
                   QStringLiteral("[rel](/settings) [host](//example.com) [none]()"),
                   {run(QStringLiteral("rel host none"))}},
        InlineCase{"ScriptAutolink",
                   QStringLiteral("<javascript:alert(1)>"),
                   {run(QStringLiteral("javascript:alert(1)"))}},
        InlineCase{"StyleSurvivesRemoval",
                   QStringLiteral("[**bold**](vbscript:x)"),
                   {run(QStringLiteral("bold"), "b")}},

        // Other link forms.
        InlineCase{"ImageBecomesItsDescription",
                   QStringLiteral("![a chart](https://example.com/c.png)"),
                   {run(QStringLiteral("a chart"))}},
        InlineCase{"LinksDoNotNest",
                   QStringLiteral("[a [b](https://x.example)](https://y.example)"),
                   {run(QStringLiteral("[a ")), run(QStringLiteral("b"), "", "https://x.example"),
                    run(QStringLiteral("](https://y.example)"))}},
        InlineCase{"LinkAfterAClosedOuterBracket",
                   QStringLiteral("[a [b](https://x.example)] [c](https://y.example)"),
                   {run(QStringLiteral("[a ")), run(QStringLiteral("b"), "", "https://x.example"),
                    run(QStringLiteral("] ")), run(QStringLiteral("c"), "", "https://y.example")}},
        InlineCase{"CodeSpanHidesLink",
                   QStringLiteral("`[x](https://example.com)`"),
                   {run(QStringLiteral("[x](https://example.com)"), "c")}},
        InlineCase{"ReferenceLinksAreText",
                   QStringLiteral("[x][ref] and [y]"),
                   {run(QStringLiteral("[x][ref] and [y]"))}},
        InlineCase{"UnclosedTarget",
                   QStringLiteral("[x](https://example.com"),
                   {run(QStringLiteral("[x](https://example.com"))}}),
    [](const ::testing::TestParamInfo<InlineCase> &info) { return std::string(info.param.name); });

TEST(MessageInlineRefusal, UnreadableTextComesBackAsWritten)
{
    // A high surrogate without its partner is not valid UTF-16. The text then comes back as one
    // plain run, marks and all, though its bold part and its link would read well alone.
    const QString loneSurrogate =
        QStringLiteral("**bold** ") + QChar(0xD800) + QStringLiteral(" [x](https://a.b)");
    EXPECT_EQ(MessageMarkdown::inlineText(loneSurrogate), InlineText{{run(loneSurrogate)}});

    // With 200 stars on both sides the pairs could nest a hundred strong styles deep. The expected
    // result is the text as written, with none of the stars taken away.
    const QString deep = QString(200, u'*') + u'a' + QString(200, u'*');
    EXPECT_EQ(MessageMarkdown::inlineText(deep), InlineText{{run(deep)}});
}

// The marks in this text stand after a space (the first at the very start) and before a letter, so
// they can open a style or a link but never close one. With 20000 repeats that is 60000 openers in
// 180000 characters, a text on which a search for a partner from each opener would take far too
// long.
TEST(MessageInlineRefusal, LongUnmatchedMarksStayText)
{
    const QString marks = QStringLiteral("*a _b [c ").repeated(20000);
    // Compares the characters alone and doesn't check how they are divided into runs.
    EXPECT_EQ(MessageMarkdown::inlineText(marks).plainText(), marks);
}

// Long crafted texts keep their meaning: marks that pair up again and again, styles nested as deep as
// the text goes, and "<" or "&" that never close.
TEST(MessageInlineLongInput, CraftedTextsReadAsShortOnesDo)
{
    // The pointer to member names the style to look for, so one loop body serves both emphasis and
    // strikethrough.
    struct Alternating {
        const char *name;
        QString text;
        bool InlineRun::*style;
    };
    // Both texts hold 160000 marks, an even number, so each mark finds a partner and none is left
    // over as text.
    for (const Alternating &c :
         {Alternating{"*a", QStringLiteral("*a").repeated(160000), &InlineRun::emphasis},
          Alternating{"~~a", QStringLiteral("~~a").repeated(160000), &InlineRun::strikethrough}}) {
        // "*a*" styles an "a", the next "a" stays plain, and so on to the end.
        const InlineText read = MessageMarkdown::inlineText(c.text);
        // The 160000 marks make 80000 pairs. A pair styles the one "a" inside it and leaves the
        // one after it plain, which gives 80000 styled and 80000 plain runs in turn.
        ASSERT_EQ(read.runs.size(), 160000) << c.name;
        EXPECT_EQ(read.plainText(), QString(160000, u'a')) << c.name;
        // Mismatches are counted and checked once, since a check inside the loop could print as
        // many as 160000 failures.
        qsizetype wrong = 0;
        // Runs at even positions must carry the style and runs at odd positions must not: for
        // "*a*a" the first is emphasized and the second plain.
        for (qsizetype i = 0; i < read.runs.size(); ++i)
            wrong += read.runs.at(i).*c.style != (i % 2 == 0);
        EXPECT_EQ(wrong, 0) << c.name;
    }

    // Each side of the "a" has 40000 marks. The expected remainder is 6666 times two and one more,
    // 13333 marks a side, so 26667 of them vanish from each. The run has emphasis but is not
    // strong, although the styles were nested thousands deep.
    const QString nested = QStringLiteral("*_").repeated(20000) + u'a' + QStringLiteral("_*").repeated(20000);
    // Most of the marks pair up and go; what is left of them is text in one emphasis.
    const QString left = QStringLiteral("_*").repeated(6666) + u'_';
    EXPECT_EQ(MessageMarkdown::inlineText(nested), InlineText{{run(left + u'a' + left, "i")}});

    // In each line "<worker-3" looks like the start of a tag and "&c" like the start of a
    // reference, but neither is ever finished, so they must stay as text. A scan to the end of the
    // text from each of them would grow with the square of its length.
    const QString log = QStringLiteral("09:00:01 <worker-3 path=/a?b&c=1 if x < y && y > 0\n").repeated(8000);
    EXPECT_EQ(MessageMarkdown::inlineText(log), InlineText::plain(log));
    // The lines have no blank one between them and so form one paragraph. The final newline ends
    // the last line and is not part of the block, hence chopped(1).
    EXPECT_EQ(MessageMarkdown::blocks(log), QList<Block>{Block::paragraph(log.chopped(1))});
}

// The texts have 100000 short lines apiece that all go into one block. Adding a line must not copy
// or scan again what the block already holds, or these would take very long.
TEST(MessageBlocksLongInput, ManyShortLinesGroupAsFewDo)
{
    const QStringList items(100000, QStringLiteral("a"));
    EXPECT_EQ(MessageMarkdown::blocks(QStringLiteral("- a\n").repeated(100000)),
              QList<Block>{Block::bullet(items)});
    // The number 1 on each line is read as the next item of the same list, so the block starts at
    // 1 and has 100000 items.
    EXPECT_EQ(MessageMarkdown::blocks(QStringLiteral("1. a\n").repeated(100000)),
              QList<Block>{Block::numbered(1, items)});
    // Quote lines are joined by newlines into one text, unlike list items, which stay apart.
    EXPECT_EQ(MessageMarkdown::blocks(QStringLiteral("> a\n").repeated(100000)),
              QList<Block>{Block::quote(items.join(u'\n'))});
    // The fence is never closed, so the list marks stay as code. The final newline stays too,
    // unlike in a paragraph, because the empty line after it still belongs to the open fence.
    EXPECT_EQ(MessageMarkdown::blocks(QStringLiteral("```\n") + QStringLiteral("- a\n").repeated(100000)),
              QList<Block>{Block::code(QString(), QStringLiteral("- a\n").repeated(100000))});
}

// A text read as it streams in, a few characters a time, by a reader that reads on from the last blank line
// it shares with the text before: at every step the blocks are those of the whole text read at once.
TEST(MessageBlockReader, ReadsEveryStepOfAGrowingTextAsTheWholeTextReads)
{
    // The texts are chosen for steps where a block seen earlier turns into something else. "| h |
    // i |" is a paragraph until its delimiter row arrives and makes it a table, so a reader that
    // had kept the paragraph would go wrong. With carriage returns a step can also end between
    // "\r" and "\n": the twelfth character of that text is the "\r" after "Two".
    const QList<std::pair<const char *, QString>> texts = {
        {"sections",
         QStringLiteral("## Step 1\n\nA paragraph with **bold** words.\n\n- one\n- two\n  more\n\n"
                        "| a | b |\n|---|:-:|\n| 1 | 2 |\n\n1. first\n2. second\n\n> quoted\n> on\n\n"
                        "---\n\nThe end, growing")},
        // Blank lines inside code end nothing: a fence still open when a step ends holds the rest.
        {"code with blank lines", QStringLiteral("Before.\n\n```cpp\nint a;\n\n\nint b;\n```\n\nAfter.\n\n"
                                                 "~~~\nopen\n\nstill open")},
        {"carriage returns", QStringLiteral("One.\r\n\r\nTwo\r\nlines.\r\n\r\n```\r\ncode\r\n\r\n```\r\n")},
        {"a table's header before its delimiter", QStringLiteral("Text.\n\n| h | i |\n|--|--|\n| r | s |\n")},
    };
    for (const auto &[name, text] : texts) {
        SCOPED_TRACE(name);
        // One reader serves all steps of a text, because what it carries from step to step is what
        // is being tested. The next text gets a new one.
        MessageMarkdown::BlockReader reader;
        // Starts with the empty text. When the length is not a multiple of three, the loop stops
        // one or two characters short, which is why the full text is read once more after it.
        for (qsizetype size = 0; size <= text.size(); size += 3) {
            const QString step = text.left(size);
            // Stops at the first wrong step, since the reader builds on what it kept and later
            // steps would mostly repeat the same failure.
            ASSERT_EQ(reader.read(step), MessageMarkdown::blocks(step)) << "at " << size;
        }
        EXPECT_EQ(reader.read(text), MessageMarkdown::blocks(text));
    }
}

// A text that changes before its end (an earlier paragraph edited, the text cut short, another text) is
// read from the last blank line both share; one growing at its end keeps every block above its last blank
// line.
TEST(MessageBlockReader, ReadsOnlyFromWhereTheTextChanged)
{
    // The blank line between "make a" and "make b" is inside the fence, so it splits no block and
    // is no place to start reading again.
    const QString sections =
        QStringLiteral("## A\n\nFirst paragraph.\n\n```sh\nmake a\n\nmake b\n```\n\n- x\n- y\n\nLast one");
    MessageMarkdown::BlockReader reader;
    // Gives the reader a text to compare the next one with; its result is not needed here.
    reader.read(sections);
    EXPECT_EQ(reader.read(sections + QStringLiteral(" grows")), MessageMarkdown::blocks(sections + " grows"));
    // The growth falls in "Last one grows", below the last blank line, so that paragraph alone is
    // read again and the four blocks above it stay.
    EXPECT_EQ(reader.keptBlocks(), 4) << "heading, paragraph, code and list are kept";

    // The change comes right after the heading's blank line, the last one both texts share before
    // they differ. The code and the lists below are the same as before but still have to be read
    // again.
    const QString edited = QString(sections).replace(QStringLiteral("First"), QStringLiteral("The first"));
    EXPECT_EQ(reader.read(edited), MessageMarkdown::blocks(edited));
    EXPECT_EQ(reader.keptBlocks(), 1) << "only the heading is above the change";

    // Cuts the text inside the fence, just after its blank line. The code block that was closed
    // before is open now, so the block kept from the longer text can't be used as it was.
    const QString cut = sections.left(sections.indexOf(u"make b"));
    EXPECT_EQ(reader.read(cut), MessageMarkdown::blocks(cut));
    EXPECT_EQ(reader.read(QStringLiteral("Other.\n\nText")), MessageMarkdown::blocks("Other.\n\nText"));
    // The new text differs from its first character, so there is no shared blank line and nothing
    // to keep.
    EXPECT_EQ(reader.keptBlocks(), 0);
    // An empty text must drop the blocks of the text before it.
    EXPECT_EQ(reader.read(QString()), QList<Block>{});
}

TEST(MessageLeadingBlocks, AreTheFirstBlocksOfTheWholeText)
{
    // Holds four blocks: the rule, the "# " line, the words and the code. The fence is left open,
    // so the blank line in it doesn't begin a fifth.
    const QString text = QStringLiteral("---\n\n# \n\nWords at last.\n\n```\nopen code\n\nmore");
    const QList<Block> all = MessageMarkdown::blocks(text);
    ASSERT_EQ(all.size(), 4);
    // Runs from no blocks to one more than the text has. For a count of 5 the result is the four
    // there are, since mid() stops at the end of the list.
    for (qsizetype count = 0; count <= 5; ++count)
        EXPECT_EQ(MessageMarkdown::leadingBlocks(text, count), all.mid(0, std::max<qsizetype>(count, 0)))
            << count << " blocks";
}

TEST(MessageLinks, OnlyWebAndMailSchemesAreSafe)
{
    // Schemes match whatever their case, as the upper and mixed case spellings show.
    for (const char *safe : {"http://example.com", "https://example.com", "HTTPS://EXAMPLE.COM",
                             "mailto:a@b.c", "MailTo:a@b.c"}) {
        SCOPED_TRACE(safe);
        EXPECT_TRUE(MessageMarkdown::isSafeLink(QUrl(QString::fromUtf8(safe))));
    }
    // "httpx" begins with an allowed scheme, so a test of the first letters alone would let it
    // through. "/relative", "//example.com" and the empty text have no scheme, and that counts as
    // a refusal.
    for (const char *unsafe :
         {"ftp://example.com", "file:///etc/hosts", "javascript:alert(1)", "tarsel://x", "data:text/plain,hi",
          "/relative", "//example.com", "", "httpx://example.com"}) {
        SCOPED_TRACE(unsafe);
        EXPECT_FALSE(MessageMarkdown::isSafeLink(QUrl(QString::fromUtf8(unsafe))));
    }
}

// ---- rendering as Qt rich text ----

TEST(MessageRichText, EscapesEveryRun)
{
    // Puts markup in the three places text can come from: a plain run, a strong run and the text
    // of a link. The raw tags must come out as characters, while the bold and the link written in
    // Markdown become real tags.
    const InlineText text = MessageMarkdown::inlineText(QStringLiteral(
        "<script>alert(1)</script> & \"q\" 'a' **<img src=x>**\n[<b>t</b>](https://e.com/?a=1&b=2)"));
    const QString html = text.toHtml();
    // These three look for tags that came through unescaped. "<b>t" is looked for with its letter
    // because the strong run rightly writes a "<b>" of its own.
    EXPECT_FALSE(html.contains(QStringLiteral("<script"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<img"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<b>t"))) << html.toStdString();
    EXPECT_TRUE(html.contains(
        QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;q&quot; &#39;a&#39; ")))
        << html.toStdString();
    // The line break after the strong run becomes "<br/>", since HTML would otherwise show a
    // newline as a space.
    EXPECT_TRUE(html.contains(QStringLiteral("<b>&lt;img src=x&gt;</b><br/>"))) << html.toStdString();
    // The ampersand is escaped inside the address as well, so that Qt reads "&b" as part of the
    // link and not as a reference.
    EXPECT_TRUE(
        html.contains(QStringLiteral("<a href=\"https://e.com/?a=1&amp;b=2\">&lt;b&gt;t&lt;/b&gt;</a>")))
        << html.toStdString();
}

TEST(MessageRichText, WritesAnchorsOnlyForSafeLinks)
{
    // Built by hand, past inlineText() and its refusal of such links, so this shows that toHtml()
    // checks the scheme itself.
    InlineText text;
    text.append(run(QStringLiteral("bad"), "", "javascript:alert(1)"));
    // A raw quote in the address would end the href attribute and turn the rest into an attribute
    // of its own.
    text.append(run(QStringLiteral(" good"), "", "https://example.com/\"onmouseover=\"x"));
    const QString html = text.toHtml();
    EXPECT_EQ(html.count(QStringLiteral("<a ")), 1) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("javascript"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("\"onmouseover"))) << html.toStdString();
    // The refused link loses its anchor, not its text.
    EXPECT_TRUE(html.contains(QStringLiteral(">bad<"))) << html.toStdString();
}

} // namespace

namespace {

// Keeps what is seen apart from what can be clicked, so that a test can check both against one
// rendering.
struct Shown {
    QString text;
    QStringList anchors;
};

// What Qt's rich text makes of the HTML: the characters shown and the anchors a click could open.
Shown showAsRichText(const QString &html)
{
    // Uses Qt's own HTML reader, so the result shows how the markup is understood and not merely
    // how it is spelled.
    QTextDocument document;
    document.setHtml(html);
    Shown shown;
    shown.text = document.toPlainText();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // A fragment is a stretch of text with one format, so a link whose text changes style
        // would be listed once for each stretch.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // Either sign is enough, so an anchor without an address is listed too, as an empty
            // string, and would fail the comparison.
            if (format.isAnchor() || !format.anchorHref().isEmpty())
                shown.anchors.append(format.anchorHref());
        }
    }
    return shown;
}

TEST(MessageRichText, QtShowsTheTextAsWrittenWithOnlySafeAnchors)
{
    const QString source =
        QStringLiteral("<a href=\"javascript:x\">raw</a>  two  spaces\n"
                       "[web](https://example.com/p?q=1&r=2) [app](tarsel://x) <b>&amp;</b>");
    const Shown shown = showAsRichText(MessageMarkdown::inlineText(source).toHtml());
    // HTML folds a row of spaces into one, so the two double spaces show that toHtml() writes them
    // in a way that keeps them. "&amp;" is decoded by the Markdown reader, escaped again for HTML
    // and shown as "&", while the "<b>" around it stays visible text.
    EXPECT_EQ(shown.text, QStringLiteral("<a href=\"javascript:x\">raw</a>  two  spaces\nweb app <b>&</b>"));
    // One anchor is left of three candidates: the raw "<a" is text and the app link lost its
    // target. The address comes back with a plain "&", so the escaping didn't change where it
    // leads.
    EXPECT_EQ(shown.anchors, QStringList{QStringLiteral("https://example.com/p?q=1&r=2")});
}

} // namespace
