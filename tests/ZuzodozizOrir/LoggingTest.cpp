/*
 * Checks how outside text becomes one log line and how repeated lines are throttled. The text
 * tests compare loggable with exact strings, first for escaping and then for length. The throttle
 * test drives LogRateLimit through a clock it sets by hand, so a window passes without waiting.
 */
#include "ZuzodozizOrir/Logging.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

TEST(Logging, OutsideTextIsEscapedToOneUnambiguousLine)
{
    const std::pair<QString, QString> cases[] = {
        {u"plain text, é and 😀"_qs, u"plain text, é and 😀"_qs},
        {u"a\nb\rc\td"_qs, u"a\\nb\\rc\\td"_qs},
        {QString::fromUtf16(u"nul\0end", 7), u"nul\\u0000end"_qs},
        {u"\u001B[31mred"_qs, u"\\u001B[31mred"_qs},
        {u"del\u007F c1\u0085\u009F nbsp\u00A0"_qs, u"del\\u007F c1\\u0085\\u009F nbsp\u00A0"_qs},
        {u"line\u2028para\u2029"_qs, u"line\\u2028para\\u2029"_qs},
        // A backslash in the text cannot pass for an escape.
        {u"already \\n escaped"_qs, u"already \\\\n escaped"_qs},
    };
    for (const auto &[text, logged] : cases) {
        SCOPED_TRACE(qPrintable(logged));
        EXPECT_EQ(loggable(text), logged);
    }
}

TEST(Logging, LongOutsideTextIsCutWithItsLengthNoted)
{
    EXPECT_EQ(loggable(QString(maxLoggableCharacters, u'a')), QString(maxLoggableCharacters, u'a'));
    EXPECT_EQ(loggable(QString(1'000'000, u'a')),
              QString(maxLoggableCharacters, u'a') + u"… (1000000 characters)"_qs);
    // The cut never splits a surrogate pair; escapes count after the cut.
    const QString emoji = QString(maxLoggableCharacters - 1, u'b') + u"😀😀"_qs;
    // With a limit of 200, the first emoji would fill units 199 and 200, so it is dropped whole;
    // 203 is 199 letters plus two surrogate pairs of 2 units.
    EXPECT_EQ(loggable(emoji), QString(maxLoggableCharacters - 1, u'b') + u"… (203 characters)"_qs);
    EXPECT_EQ(loggable(QString(300, u'\n')),
              QString(maxLoggableCharacters, u'\n').replace(u"\n"_qs, u"\\n"_qs) + u"… (300 characters)"_qs);
}

TEST(Logging, RateLimitLetsABurstThroughPerWindowAndCountsTheRest)
{
    qint64 now = 1000;
    LogRateLimit limit(3, 60'000, [&now] { return now; });
    qint64 held = -1;
    const auto allowed = [&] {
        held = -1;
        return limit.allow(held);
    };
    EXPECT_TRUE(allowed());
    EXPECT_EQ(held, 0);
    EXPECT_TRUE(allowed());
    EXPECT_TRUE(allowed());
    // These 97 refusals and the one at 59'999 make the 98 reported later.
    for (int i = 0; i < 97; ++i)
        EXPECT_FALSE(allowed());
    now += 59'999;
    EXPECT_FALSE(allowed());
    // At exactly 60'000 after the first call a new window begins, with a fresh allowance and the
    // held count handed over once.
    now += 1;
    EXPECT_TRUE(allowed());
    EXPECT_EQ(held, 98) << "the lines held back are told with the next one";
    EXPECT_TRUE(allowed());
    EXPECT_EQ(held, 0);
}

} // namespace
