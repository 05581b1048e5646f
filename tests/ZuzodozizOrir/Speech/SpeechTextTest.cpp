/*
 * Checks how spoken() turns Markdown into a single line for reading aloud, or into no value when
 * nothing readable is left. One test covers which blocks are read and how they are joined; the
 * other covers the cut at 400 characters, which prefers a word boundary.
 */
#include "ZuzodozizOrir/Speech/SpeechText.h"

#include <gtest/gtest.h>

using ZuzodozizOrir::SpeechText::spoken;

TEST(SpeechTextTest, BlocksBecomeSentencesOnOneLine)
{
    struct Case {
        const char *what;
        QString markdown;
        std::optional<QString> expected;
    };
    // Blocks are joined with a full stop and a space however they end, hence "Done.." and "Run
    // this:.". A dropped block adds no separator of its own.
    const std::vector<Case> cases{
        {"heading then paragraph", u"## Plan\nWe start at nine."_qs, u"Plan. We start at nine."_qs},
        {"a block ending in a stop gets a second", u"Done.\n\nNext step"_qs, u"Done.. Next step"_qs},
        {"list markers and numbers dropped", u"- milk\n  - oat milk\n1. eggs\n12. bread"_qs,
         u"milk. oat milk. eggs. bread"_qs},
        {"quotes are read", u"> careful here\nok"_qs, u"careful here. ok"_qs},
        {"code and rules are not read", u"Run this:\n```sh\nrm -rf build\n```\n---\nThen wait."_qs,
         u"Run this:. Then wait."_qs},
        {"line breaks and spaces inside a paragraph", u"one   two\nthree\t four"_qs,
         u"one two three four"_qs},
        {"only a code block", u"```\nlet x = 1\n```"_qs, std::nullopt},
        {"only a rule", u"***"_qs, std::nullopt},
        {"blank", u" \n\n \t"_qs, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(spoken(c.markdown), c.expected) << c.what;
}

TEST(SpeechTextTest, LongTextIsCutAtAWordWithinFourHundredCharacters)
{
    const QString exact = QString(199, u'a') + u' ' + QString(200, u'b');
    ASSERT_EQ(exact.size(), 400);
    EXPECT_EQ(spoken(exact), exact);

    // One character too many: the first 400 end inside the second word, so the cut goes back to
    // the space after 199 letters and drops it too.
    const QString over = exact + u"c"_qs;
    EXPECT_EQ(spoken(over), QString(199, u'a')) << "cut back to the last space of the first 400";

    // Without any space to go back to, the cut falls at exactly 400.
    const QString unbroken(401, u'x');
    EXPECT_EQ(spoken(unbroken), QString(400, u'x'));

    // Characters are counted as a person sees them: 400 flags are 800 UTF-16 units but 400 characters.
    QString flags;
    for (int i = 0; i < 400; ++i)
        flags += u"\U0001F1EB\U0001F1F7"_qs;
    EXPECT_EQ(spoken(flags), flags);
    EXPECT_EQ(spoken(flags + u"\U0001F1EB\U0001F1F7"_qs), flags);

    // A space that only a long prefix reaches counts: the cut is after the first 400 characters, not units.
    const QString accented = QString(300, u'e') + u" "_qs + QString(50, u'x');
    QString decomposed;
    for (QChar c : accented)
        decomposed += c == u'e' ? u"e\u0301"_qs : QString(c);
    // 351 characters and 60 more make 411. The first 400 include the space after the 300 accented
    // letters, which take two units each, so 600 units remain. The first 400 units would hold no
    // space at all.
    EXPECT_EQ(spoken(decomposed + QString(60, u'y')), decomposed.left(600));
}
