/*
 * Checks that Markdown is turned into plain words for speech, with link targets, code blocks and
 * marks taken out and nothing returned when no words remain.
 */
#include "TarselMacCore/Voice/SpokenReply.h"

#include <gtest/gtest.h>

using TarselMacCore::SpokenReply::text;

TEST(SpokenReplyTest, InlineMarkdownIsCleanedForTheVoice)
{
    struct Case {
        const char *what;
        QString markdown;
        std::optional<QString> expected;
    };
    // An empty expectation means there is nothing to say. Removed marks can leave double spaces,
    // which collapse to one, and a heading gains a full stop so that it doesn't run into the next
    // sentence.
    const std::vector<Case> cases{
        {"link becomes its text", u"See [the docs](https://example.com/a_b) now"_qs, u"See the docs now"_qs},
        {"empty link text", u"Go [](x) there"_qs, u"Go there"_qs},
        {"emphasis and code marks", u"**Bold**, _it_, `code`, ~~gone~~"_qs, u"Bold, it, code, gone"_qs},
        {"marks inside words", u"snake_case and a*b"_qs, u"snakecase and ab"_qs},
        {"runs of spaces left by removed marks", u"a ** ** b"_qs, u"a b"_qs},
        {"only marks", u"** __"_qs, std::nullopt},
        {"only code", u"```\nprint()\n```"_qs, std::nullopt},
        {"heading with emphasis", u"# *Summary*\nAll **good**."_qs, u"Summary. All good."_qs},
    };
    for (const Case &c : cases)
        EXPECT_EQ(text(c.markdown), c.expected) << c.what;
}
