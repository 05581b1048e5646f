#include "ZuzodozizOrir/Markdown/UserCharacters.h"

#include "ZuzodozizOrir/Markdown/MarkdownLines.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QFile>
#include <QStringList>

#include "support/RequiredTools.h"
#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

TEST(UserCharacters, SplitsAndMatchesWholeCharacters)
{
    const QString text = QStringLiteral("``\u0300`e\u0301\U0001F1EB\U0001F1F7x");
    const UserCharacters characters(text);
    ASSERT_EQ(characters.size(), 6);
    EXPECT_EQ(characters.at(1), QStringLiteral("`\u0300"));
    EXPECT_EQ(characters.at(4), QStringLiteral("\U0001F1EB\U0001F1F7"));
    EXPECT_TRUE(characters.startsWith(u"`"));
    EXPECT_FALSE(characters.startsWith(u"``")); // the second backtick carries an accent
    EXPECT_TRUE(characters.is(2, u'`'));
    EXPECT_FALSE(characters.is(6, u'x'));
    EXPECT_EQ(characters.from(3), QStringLiteral("e\u0301\U0001F1EB\U0001F1F7x"));
    EXPECT_EQ(characters.first(4), QStringLiteral("``\u0300`e\u0301"));
    EXPECT_EQ(characters.first(99), text);
    // A spacing mark after a letter stays with it.
    EXPECT_EQ(UserCharacters(QStringLiteral("\u0915\u0903\u0915\u093E")).size(), 2);
    EXPECT_EQ(characters.from(99), QString());
    EXPECT_TRUE(UserCharacters(QString()).isEmpty());
}

struct BreakCase {
    QString line; // as written in the file
    QString text;
    QList<qsizetype> boundaries; // 0 and the text's length included
};

// Unicode's own test cases: "÷ 0061 × 0308 ÷ 0062 ÷" means a break, no break, a break. Empty when the
// unicode-data package is not installed.
QList<BreakCase> graphemeBreakTest()
{
    QFile file(QStringLiteral("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<BreakCase> cases;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).section(u'#', 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        BreakCase c{line, {}, {0}};
        const QStringList tokens = line.split(u' ', Qt::SkipEmptyParts);
        for (qsizetype i = 1; i < tokens.size(); i += 2) {
            const char32_t scalar = tokens.at(i).toUInt(nullptr, 16);
            c.text += QString::fromUcs4(&scalar, 1);
            if (tokens.at(i + 1) == u"÷")
                c.boundaries.append(c.text.size());
        }
        cases.append(c);
    }
    return cases;
}

TEST(UserCharacters, AgreesWithUnicodeGraphemeBreakTest)
{
    const QList<BreakCase> cases = graphemeBreakTest();
    if (cases.isEmpty()) {
        if (TestSupport::toolsMustBePresent())
            FAIL() << "the unicode-data package is not installed";
        GTEST_SKIP() << "the unicode-data package is not installed";
    }
    QStringList disagreements;
    for (const BreakCase &c : cases) {
        const UserCharacters characters(c.text);
        QList<qsizetype> actual;
        for (qsizetype i = 0; i <= characters.size(); ++i)
            actual.append(characters.offset(i));
        if (actual != c.boundaries)
            disagreements.append(c.line);
    }
    EXPECT_GT(cases.size(), 500);
    EXPECT_TRUE(disagreements.isEmpty()) << disagreements.size() << " of " << cases.size() << ":\n"
                                         << disagreements.join(QStringLiteral("\n")).toStdString();
}

// The single-boundary question, asked at every offset of the same cases.
TEST(UserCharacters, BoundaryQuestionsAgreeWithUnicodeGraphemeBreakTest)
{
    const QList<BreakCase> cases = graphemeBreakTest();
    if (cases.isEmpty()) {
        if (TestSupport::toolsMustBePresent())
            FAIL() << "the unicode-data package is not installed";
        GTEST_SKIP() << "the unicode-data package is not installed";
    }
    QStringList disagreements;
    for (const BreakCase &c : cases) {
        for (qsizetype offset = 0; offset <= c.text.size(); ++offset) {
            if (UnicodeText::isGraphemeBoundary(c.text, offset) != c.boundaries.contains(offset))
                disagreements.append(c.line + u" at " + QString::number(offset));
        }
    }
    EXPECT_TRUE(disagreements.isEmpty()) << disagreements.size() << ":\n"
                                         << disagreements.join(QStringLiteral("\n")).toStdString();
}

// The Markdown line rules match their marks without segmenting whole lines: they must see the same
// characters a reader sees.
TEST(UserCharacters, LineMarksMatchOnlyWholeCharacters)
{
    struct Case {
        QString text;
        QString marks;
        bool matches;
    };
    const QList<Case> cases = {
        {u"``` x"_qs, u"```"_qs, true},
        {u"```"_qs, u"```"_qs, true},
        {u"``"_qs, u"```"_qs, false},
        {u"```\u0301"_qs, u"```"_qs, false},      // the last mark carries an accent
        {u"``\u0301`"_qs, u"```"_qs, false},      // a middle one does
        {u"- \u0301a"_qs, u"- "_qs, false},       // so does the space
        {u"-\u200D a"_qs, u"- "_qs, false},       // a joiner after the mark
        {u"- \u0903"_qs, u"- "_qs, false},        // a spacing mark after the space
        {u"#\uFE0F\u20E3 x"_qs, u"# "_qs, false}, // a keycap
        {u"> \U0001F1EB\U0001F1F7"_qs, u"> "_qs, true},
        {u">\u0600"_qs, u">"_qs, true}, // a prepended character binds to what follows, not to the mark
        {u"\r\n"_qs, u"\r"_qs, false},
        {u""_qs, u">"_qs, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MarkdownLines::startsWithMarks(c.text, c.marks), c.matches) << c.text.toStdString();
        EXPECT_EQ(UserCharacters(c.text).startsWith(c.marks), c.matches) << c.text.toStdString();
    }
}

} // namespace
