/*
 * Pins how text is compared, counted, cut, trimmed and searched when one visible character may
 * take several code units. The cases pair strings that look alike but are encoded differently, or
 * characters just inside and outside a set. Several checks use Qt's own conversion or character
 * tables as a second opinion. The tests share only the two constant spellings of one word and
 * don't depend on order.
 */
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

const QString precomposed = QString::fromUtf8("caf\u00e9");
const QString decomposed = QString::fromUtf8("cafe\u0301");

TEST(UnicodeText, CanonicalVersusExactEquality)
{
    EXPECT_TRUE(UnicodeText::canonicallyEqual(precomposed, decomposed));
    EXPECT_FALSE(UnicodeText::exactlyEqual(precomposed, decomposed));
    EXPECT_TRUE(UnicodeText::exactlyEqual(precomposed, precomposed));
    // Canonical equality does not fold case; that is left to containsIgnoringCase.
    EXPECT_FALSE(UnicodeText::canonicallyEqual(u"a", u"A"));
    // Compatibility equivalents are not canonical ones: the "fi" ligature is not "fi".
    EXPECT_FALSE(UnicodeText::canonicallyEqual(QString::fromUtf8("\ufb01"), u"fi"));
}

TEST(UnicodeText, CountsInEachUnit)
{
    // For the decomposed word, the accent is a scalar of its own with two UTF-8 bytes: 5 scalars,
    // 4 + 2 = 6 bytes, 5 UTF-16 units and 4 visible characters. The ZWJ sequence takes 4 + 3 + 4 =
    // 11 bytes and 2 + 1 + 2 = 5 units, yet counts as one character.
    struct Case {
        QString text;
        qsizetype scalars, utf8, utf16, graphemes;
    } cases[] = {
        {QString(), 0, 0, 0, 0},
        {QStringLiteral("abc"), 3, 3, 3, 3},
        {decomposed, 5, 6, 5, 4},
        {QString::fromUtf8("\U0001F1EB\U0001F1F7"), 2, 8, 4, 1},        // flag: two regional indicators
        {QString::fromUtf8("\U0001F469\u200D\U0001F4BB"), 3, 11, 5, 1}, // ZWJ sequence
        {QString::fromUtf8("\r\n"), 2, 2, 2, 1},
        {QString(QChar(0xD800)), 1, 1, 1, 1}, // lone surrogate
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(UnicodeText::scalarCount(c.text), c.scalars);
        EXPECT_EQ(UnicodeText::utf8Length(c.text), c.utf8);
        // Ties the count to what toUtf8 really writes. This matters for the lone surrogate, which
        // has no valid encoding and comes out as a one-byte replacement.
        EXPECT_EQ(UnicodeText::utf8Length(c.text), c.text.toUtf8().size());
        EXPECT_EQ(UnicodeText::utf16Length(c.text), c.utf16);
        EXPECT_EQ(UnicodeText::graphemeCount(c.text), c.graphemes);
        // A limit is passed only by more user-perceived characters, however many units they take.
        EXPECT_FALSE(UnicodeText::graphemeCountExceeds(c.text, c.graphemes));
        // Empty text is skipped because its limit would be -1. For a count of 4, a limit of 4 is
        // not exceeded and a limit of 3 is.
        if (c.graphemes > 0)
            EXPECT_TRUE(UnicodeText::graphemeCountExceeds(c.text, c.graphemes - 1));
    }
}

TEST(UnicodeText, GraphemePrefixKeepsClustersWhole)
{
    // Six visible characters: four letters, a flag and "!". The fifth alone takes four UTF-16
    // units, so a cut by units would split the flag.
    const QString text = decomposed + QString::fromUtf8("\U0001F1EB\U0001F1F7!");
    EXPECT_EQ(UnicodeText::graphemePrefix(text, 4), decomposed);
    EXPECT_EQ(UnicodeText::graphemePrefix(text, 5), decomposed + QString::fromUtf8("\U0001F1EB\U0001F1F7"));
    EXPECT_EQ(UnicodeText::graphemePrefix(text, 99), text);
    EXPECT_EQ(UnicodeText::graphemePrefix(text, 0), QString());
    // Starts where graphemePrefix(text, 5) ends, so the two together give back the whole text.
    EXPECT_EQ(UnicodeText::graphemesDropped(text, 5), u"!");
}

TEST(UnicodeText, WhiteSpaceSets)
{
    // Includes both ends of the run U+2000 to U+200A; the next loop checks U+200B, just past it,
    // and U+0008, just below the tab.
    for (char32_t s : {0x09u, 0x0Au, 0x0Du, 0x20u, 0x85u, 0xA0u, 0x1680u, 0x2000u, 0x200Au, 0x2028u, 0x2029u,
                       0x202Fu, 0x205Fu, 0x3000u}) {
        // Converted to a plain integer so that the trace shows a number.
        SCOPED_TRACE(uint(s));
        EXPECT_TRUE(UnicodeText::isWhiteSpace(s));
        // The set is the White_Space property, which Qt also implements.
        EXPECT_TRUE(QChar::isSpace(s));
    }
    for (char32_t s : {0x180Eu, 0x200Bu, 0x200Cu, 0x200Du, 0x2060u, 0xFEFFu, 0x41u, 0x08u}) {
        SCOPED_TRACE(uint(s));
        EXPECT_FALSE(UnicodeText::isWhiteSpace(s));
        EXPECT_FALSE(QChar::isSpace(s));
    }
    EXPECT_TRUE(UnicodeText::isLineBreak(0x85));
    EXPECT_FALSE(UnicodeText::isHorizontalWhiteSpace(0x2028));
    EXPECT_TRUE(UnicodeText::isHorizontalWhiteSpace(0x3000));
    // The composer's set differs from White_Space in both directions: U+0085 is white space but
    // stays, while U+FEFF is not white space but is trimmed.
    EXPECT_FALSE(UnicodeText::isComposerTrimmed(0x85));
    EXPECT_TRUE(UnicodeText::isComposerTrimmed(0xFEFF));
    EXPECT_TRUE(UnicodeText::isComposerTrimmed(0x3000));
    EXPECT_FALSE(UnicodeText::isComposerTrimmed(0x200B));
}

TEST(UnicodeText, TrimBlankCollapse)
{
    const QString word = QString::fromUtf8("\u00a0 word\u3000\n");
    EXPECT_EQ(UnicodeText::trimmed(word), u"word");
    // Only the ends are trimmed; the double space inside stays, unlike with collapsed below.
    EXPECT_EQ(UnicodeText::trimmed(QString::fromUtf8("  a  b  ")), u"a  b");
    EXPECT_EQ(UnicodeText::trimmed(QString::fromUtf8("\ufeffword"), UnicodeText::isComposerTrimmed), u"word");
    EXPECT_EQ(UnicodeText::trimmed(QString::fromUtf8("\u0085word"), UnicodeText::isComposerTrimmed),
              QString::fromUtf8("\u0085word"));
    // The zero-width space is not white space, so it stays in front and only the trailing space
    // goes.
    EXPECT_EQ(UnicodeText::trimmed(QString::fromUtf8("\u200bword ")), QString::fromUtf8("\u200bword"));
    EXPECT_EQ(UnicodeText::trimmed(QString::fromUtf8(" \t\r\n")), QString());
    EXPECT_TRUE(UnicodeText::isBlank(QString()));
    EXPECT_TRUE(UnicodeText::isBlank(QString::fromUtf8(" \u2028")));
    EXPECT_FALSE(UnicodeText::isBlank(QString::fromUtf8(" \u200b")));
    // Each inner run becomes one plain space, even a mixed one such as a no-break space followed
    // by a tab, and runs at the ends disappear.
    EXPECT_EQ(UnicodeText::collapsed(QString::fromUtf8("  one\n\n two\u00a0\tthree ")), u"one two three");
    // An astral scalar at either end survives trimming intact.
    const QString astral = QString::fromUtf8(" \U0001F600 ");
    EXPECT_EQ(UnicodeText::trimmed(astral), QString::fromUtf8("\U0001F600"));
}

TEST(UnicodeText, CaseInsensitiveContainmentFoldsFully)
{
    struct Case {
        const char *haystack;
        const char *needle;
        bool contains;
    };
    // A match has to cover whole characters after folding. In the Devanagari row the needle's code
    // points do occur, but the next one, U+094D, belongs to the same visible character, so the
    // answer is false. An empty needle is found in any text.
    const Case cases[] = {
        {"Quarterly REPORT.pdf", "report", true},
        {"Stra\u00dfe", "STRASSE", true},          // full folding: ß is "ss"
        {"caf\u00e9 notes", "CAFE\u0301", true},   // decomposed needle, precomposed text
        {"cafe notes", "caf\u00e9", false},        // no diacritic folding
        {"x\u0915\u094d\u0937", "x\u0915", false}, // the needle ends inside a character
        {"anything", "", true},
        {"", "a", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(
            UnicodeText::containsIgnoringCase(QString::fromUtf8(c.haystack), QString::fromUtf8(c.needle)),
            c.contains)
            << c.haystack << " / " << c.needle;
    }
    // Folding lowers the accented letter but keeps its accent, in line with the "cafe notes" row.
    EXPECT_EQ(UnicodeText::caseFolded(QString::fromUtf8("\u00c9COLE")), QString::fromUtf8("\u00e9cole"));
}

} // namespace
