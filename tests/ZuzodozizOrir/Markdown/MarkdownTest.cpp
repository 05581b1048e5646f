/*
 * Checks how reply text is cut into Markdown blocks and when two blocks count as equal. A table of
 * named texts runs through Markdown::blocks, and the whole returned list is compared with the
 * expected one, so order, count and content matter together. Those comparisons rest on
 * MarkdownBlock's own equality, which has a test of its own because it is looser than a plain
 * string comparison. A last test runs the same cutting on 100,000 lines.
 */
#include "ZuzodozizOrir/Markdown/Markdown.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using Block = MarkdownBlock;

namespace ZuzodozizOrir {

// GoogleTest finds this by argument-dependent lookup, so it has to be in MarkdownBlock's own
// namespace; in the anonymous one below it would not be found. The elements of a QList in a failed
// comparison are printed through it as well.
void PrintTo(const MarkdownBlock &block, std::ostream *os)
{
    // One generic lambda is compiled once per alternative of the variant. A new kind of block
    // without its own branch would still compile and print as a rule, so the chain has to grow
    // along with the variant.
    std::visit(
        [os](const auto &b) {
            using B = std::decay_t<decltype(b)>;
            // Branches that don't match are dropped at compile time; with a plain if, b.indent
            // would have to exist in a Paragraph too.
            if constexpr (std::is_same_v<B, MarkdownBlock::Paragraph>)
                *os << "paragraph(" << b.text.toStdString() << ")";
            else if constexpr (std::is_same_v<B, MarkdownBlock::Bullet>)
                *os << "bullet(" << b.indent << ", " << b.text.toStdString() << ")";
            else if constexpr (std::is_same_v<B, MarkdownBlock::Ordered>)
                *os << "ordered(" << b.indent << ", " << b.number << ", " << b.text.toStdString() << ")";
            else if constexpr (std::is_same_v<B, MarkdownBlock::Heading>)
                *os << "heading(" << b.level << ", " << b.text.toStdString() << ")";
            else if constexpr (std::is_same_v<B, MarkdownBlock::Code>)
                *os << "code(" << (b.language ? b.language->toStdString() : "<none>") << ", "
                    << b.text.toStdString() << ")";
            else if constexpr (std::is_same_v<B, MarkdownBlock::Quote>)
                *os << "quote(" << b.text.toStdString() << ")";
            else
                *os << "rule";
        },
        block.value);
}

} // namespace ZuzodozizOrir

namespace {

// One row of the table. The name becomes part of the test's name, so it must be unique among the
// rows and hold only letters, digits or underscores.
struct Case {
    const char *name;
    QString text;
    QList<MarkdownBlock> expected;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class ReadingBlocks : public ::testing::TestWithParam<Case> {};

TEST_P(ReadingBlocks, CutsTheText)
{
    EXPECT_EQ(Markdown::blocks(GetParam().text), GetParam().expected);
}

// Indent is the number of leading spaces halved, rounded down and capped at 4: 3 spaces give 1, 4
// give 2 and 10 give 4, while a tab counts for nothing. Paragraph lines are trimmed and joined
// with one space, but quote lines stay separate blocks. A fence closes on a line starting with its
// own mark, even with text after it, and an unclosed one takes the rest. Ordered numbers run to
// nine digits, which fit a 32-bit int; ten digits read as text, and non-ASCII numerals as 1.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReadingBlocks,
    ::testing::Values(
        Case{"Empty", QString(), {}}, Case{"OnlyBlankLines", QStringLiteral("\n  \n\t\n"), {}},
        Case{"SampleReply",
             QStringLiteral("# Plan for today\n"
                            "Here is what I found\n"
                            "  in the logs.\n"
                            "\n"
                            "- check the cache\n"
                            "  - clear it\n"
                            "2. restart\n"
                            "> the server said no\n"
                            ">\n"
                            "---\n"
                            "```swift\n"
                            "    let x = 1\n"
                            "print(x)\n"
                            "```\n"
                            "Done."),
             {Block::heading(1, QStringLiteral("Plan for today")),
              Block::paragraph(QStringLiteral("Here is what I found in the logs.")),
              Block::bullet(0, QStringLiteral("check the cache")),
              Block::bullet(1, QStringLiteral("clear it")), Block::ordered(0, 2, QStringLiteral("restart")),
              Block::quote(QStringLiteral("the server said no")), Block::quote(QString()), Block::rule(),
              Block::code(QStringLiteral("swift"), QStringLiteral("    let x = 1\nprint(x)")),
              Block::paragraph(QStringLiteral("Done."))}},
        Case{"BlankLineSplitsParagraphs",
             QStringLiteral("one\n\ntwo"),
             {Block::paragraph(QStringLiteral("one")), Block::paragraph(QStringLiteral("two"))}},
        Case{"CarriageReturnsAreLineEnds",
             QStringLiteral("one\r\ntwo\rthree\r\n\r\nfour"),
             {Block::paragraph(QStringLiteral("one two three")), Block::paragraph(QStringLiteral("four"))}},
        Case{"TrimsSpaceSeparatorsOnly",
             QStringLiteral("\u00A0\tword\u3000"),
             {Block::paragraph(QStringLiteral("word"))}},

        // Fences.
        Case{"FenceWithoutLanguage",
             QStringLiteral("~~~\ncode\n~~~"),
             {Block::code(std::nullopt, QStringLiteral("code"))}},
        Case{"FenceLanguageTrimmed",
             QStringLiteral("```  js  \nx\n```"),
             {Block::code(QStringLiteral("js"), QStringLiteral("x"))}},
        Case{"UnclosedFenceSwallowsTheRest",
             QStringLiteral("text\n```\n# not a heading\n\n- nor an item"),
             {Block::paragraph(QStringLiteral("text")),
              Block::code(std::nullopt, QStringLiteral("# not a heading\n\n- nor an item"))}},
        Case{"OtherFenceKindDoesNotClose",
             QStringLiteral("```\n~~~\n```after\nnext"),
             {Block::code(std::nullopt, QStringLiteral("~~~")), Block::paragraph(QStringLiteral("next"))}},
        Case{"IndentedClosingFence",
             QStringLiteral("   ```\na\n   ```"),
             {Block::code(std::nullopt, QStringLiteral("a"))}},
        Case{"EmptyCodeBlock", QStringLiteral("```\n```"), {Block::code(std::nullopt, QString())}},
        Case{"FenceClosesParagraph",
             QStringLiteral("para\n```\nx"),
             {Block::paragraph(QStringLiteral("para")), Block::code(std::nullopt, QStringLiteral("x"))}},
        Case{"AccentedBacktickIsNoFence",
             QStringLiteral("``\u0300`x"),
             {Block::paragraph(QStringLiteral("``\u0300`x"))}},

        // Rules and headings.
        Case{"Rules", QStringLiteral("***\n___\n-----"), {Block::rule(), Block::rule(), Block::rule()}},
        Case{"TwoDashesAreText", QStringLiteral("--"), {Block::paragraph(QStringLiteral("--"))}},
        Case{"SpacedDashesAreABullet", QStringLiteral("- - -"), {Block::bullet(0, QStringLiteral("- -"))}},
        Case{"MixedMarksAreText", QStringLiteral("-*-"), {Block::paragraph(QStringLiteral("-*-"))}},
        Case{"HeadingLevels",
             QStringLiteral("###### six\n## two  "),
             {Block::heading(6, QStringLiteral("six")), Block::heading(2, QStringLiteral("two"))}},
        Case{"NotHeadings",
             QStringLiteral("#nospace\n#\n####### seven"),
             {Block::paragraph(QStringLiteral("#nospace # ####### seven"))}},
        Case{"HeadingMarkThenTabIsText", QStringLiteral("#\tx"), {Block::paragraph(QStringLiteral("#\tx"))}},

        // Quotes.
        Case{"QuoteLinesStaySeparate",
             QStringLiteral(">a\n>  b"),
             {Block::quote(QStringLiteral("a")), Block::quote(QStringLiteral("b"))}},

        // List items.
        Case{"BulletMarkers",
             QStringLiteral("- a\n* b\n+  c"),
             {Block::bullet(0, QStringLiteral("a")), Block::bullet(0, QStringLiteral("b")),
              Block::bullet(0, QStringLiteral(" c"))}},
        Case{"Indents",
             QStringLiteral("    - four\n          - ten\n\t- tab\n   - three"),
             {Block::bullet(2, QStringLiteral("four")), Block::bullet(4, QStringLiteral("ten")),
              Block::bullet(0, QStringLiteral("tab")), Block::bullet(1, QStringLiteral("three"))}},
        Case{"OrderedMarkers",
             QStringLiteral("3. three\n4) four\n  12. twelve"),
             {Block::ordered(0, 3, QStringLiteral("three")), Block::ordered(0, 4, QStringLiteral("four")),
              Block::ordered(1, 12, QStringLiteral("twelve"))}},
        Case{"NineDigitsAreANumber",
             QStringLiteral("123456789. big"),
             {Block::ordered(0, 123456789, QStringLiteral("big"))}},
        Case{"TenDigitsAreText",
             QStringLiteral("1234567890. big"),
             {Block::paragraph(QStringLiteral("1234567890. big"))}},
        Case{"DecimalNumberIsText",
             QStringLiteral("3.14 is pi"),
             {Block::paragraph(QStringLiteral("3.14 is pi"))}},
        Case{"NonAsciiNumeralsReadAsOne",
             QStringLiteral("\u0663. three\n\u4E94. five"),
             {Block::ordered(0, 1, QStringLiteral("three")), Block::ordered(0, 1, QStringLiteral("five"))}},
        Case{"MarkerAloneIsText", QStringLiteral("-\n1."), {Block::paragraph(QStringLiteral("- 1."))}},
        Case{"ItemClosesParagraph",
             QStringLiteral("intro\n- item\nafter"),
             {Block::paragraph(QStringLiteral("intro")), Block::bullet(0, QStringLiteral("item")),
              Block::paragraph(QStringLiteral("after"))}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(ReadingBlockEquality, ComparesTextsAsCanonicallyEquivalent)
{
    // The first text has 4 code units with a composed é, the second has 5 with an e and a
    // combining acute; QString's own == would call them different.
    EXPECT_EQ(Block::paragraph(QStringLiteral("caf\u00E9")), Block::paragraph(QStringLiteral("cafe\u0301")));
    EXPECT_NE(Block::paragraph(QStringLiteral("a")), Block::quote(QStringLiteral("a")));
    // A missing language and an empty one are different values, and PrintTo keeps them apart too.
    EXPECT_NE(Block::code(std::nullopt, QString()), Block::code(QString(), QString()));
    // Indent takes part in equality; otherwise the Indents row would pass with wrong levels.
    EXPECT_NE(Block::bullet(0, QStringLiteral("a")), Block::bullet(1, QStringLiteral("a")));
}

// Each of many short lines is read on its own, as few would be.
TEST(ReadingBlocksLongInput, ManyShortLinesReadOneByOne)
{
    // The five lines are 21 characters together, so the text has 420,000. None of them is a
    // paragraph, because neighbouring paragraph lines would be joined and there would no longer be
    // one block per line.
    const QString lines = QStringLiteral("- a\n1. b\n# c\n> d\n---\n").repeated(20000);
    const QList<Block> blocks = Markdown::blocks(lines);
    // The final newline adds no block. ASSERT stops here on a wrong count, since a shift by one
    // would make the later comparisons fail in a row.
    ASSERT_EQ(blocks.size(), 100000);
    const QList<Block> group = {
        Block::bullet(0, QStringLiteral("a")), Block::ordered(0, 1, QStringLiteral("b")),
        Block::heading(1, QStringLiteral("c")), Block::quote(QStringLiteral("d")), Block::rule()};
    // Mismatches are added up, so a broken reader reports one number and not up to 100,000
    // failures.
    qsizetype wrong = 0;
    // The index modulo 5 picks the expected block: block 7 is compared with entry 2, the heading.
    for (qsizetype i = 0; i < blocks.size(); ++i)
        wrong += !(blocks.at(i) == group.at(i % group.size()));
    EXPECT_EQ(wrong, 0);
}

} // namespace
