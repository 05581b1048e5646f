#include "ZuzodozizOrir/Markdown/UserCharacters.h"

#include <QFile>
#include <QStringList>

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

// Unicode's own test cases: "÷ 0061 × 0308 ÷ 0062 ÷" means a break, no break, a break.
TEST(UserCharacters, AgreesWithUnicodeGraphemeBreakTest)
{
    QFile file(QStringLiteral("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt"));
    if (!file.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "the unicode-data package is not installed";
    int cases = 0;
    QStringList disagreements;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).section(u'#', 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        QString text;
        QList<qsizetype> expected{0};
        const QStringList tokens = line.split(u' ', Qt::SkipEmptyParts);
        for (qsizetype i = 1; i < tokens.size(); i += 2) {
            const char32_t scalar = tokens.at(i).toUInt(nullptr, 16);
            text += QString::fromUcs4(&scalar, 1);
            if (tokens.at(i + 1) == u"÷")
                expected.append(text.size());
        }
        const UserCharacters characters(text);
        QList<qsizetype> actual;
        for (qsizetype i = 0; i <= characters.size(); ++i)
            actual.append(characters.offset(i));
        ++cases;
        if (actual != expected)
            disagreements.append(line);
    }
    EXPECT_GT(cases, 500);
    EXPECT_TRUE(disagreements.isEmpty()) << disagreements.size() << " of " << cases << ":\n"
                                         << disagreements.join(QStringLiteral("\n")).toStdString();
}

} // namespace
