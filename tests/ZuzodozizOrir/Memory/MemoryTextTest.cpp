// The start-of-text rules count user-perceived characters even when one character is longer than the
// head of the text they first look at, and whatever follows a long transcript's first words.
#include "ZuzodozizOrir/Memory/MemoryText.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

// One user-perceived character of 41 code units: a letter carrying forty combining marks.
QString longCharacter(QChar base)
{
    return QString(base) + QString(40, QChar(0x0301));
}

} // namespace

TEST(MemoryText, StartRulesCountWholeCharacters)
{
    const QString tail = u" and then"_qs.repeated(2000);
    const QString flags = u"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA"_qs; // two flags, four scalars

    EXPECT_EQ(MemoryText::capitalised(QString(longCharacter(u'e') + tail)),
              QString(longCharacter(u'E') + tail));
    EXPECT_EQ(MemoryText::capitalised(QString(u"remind me"_qs + tail)), QString(u"Remind me"_qs + tail));
    EXPECT_EQ(MemoryText::capitalised(QString()), QString());

    // The prefix "ab" is two characters; the text's first two are "a" and a 41-unit character.
    EXPECT_EQ(MemoryText::droppingPrefixLength(QString(u"a"_qs + longCharacter(u'b') + u"rest"_qs), u"ab"),
              u"rest"_qs);
    EXPECT_EQ(MemoryText::droppingPrefixLength(QString(flags + u"x"_qs), u"ab"), u"x"_qs);
    EXPECT_EQ(MemoryText::droppingPrefixLength(u"ab"_qs, u"abc"), QString());

    EXPECT_TRUE(MemoryText::startsLowered(QString(u"Remind me to call"_qs + tail), u"remind me"));
    EXPECT_TRUE(MemoryText::startsLowered(QString(longCharacter(u'X') + tail), longCharacter(u'x')));
    EXPECT_FALSE(MemoryText::startsLowered(QString(longCharacter(u'Y') + tail), longCharacter(u'x')));
    EXPECT_TRUE(MemoryText::startsLowered(QString(u"AB"_qs + longCharacter(u'c')), u"ab"));
    EXPECT_FALSE(MemoryText::startsLowered(u"A"_qs, u"ab"));
}
