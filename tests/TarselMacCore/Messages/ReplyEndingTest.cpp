/*
 * Feeds a table of reply texts to ReplyEnding::of, comparing the split into body and mark as one
 * value, then checks the words ReplyEnding::note gives for the marks.
 */
#include "TarselMacCore/Messages/ReplyEnding.h"

#include <gtest/gtest.h>

using TarselMacCore::ReplyEnding;
using Mark = ReplyEnding::Mark;

TEST(ReplyEnding, aReplyThatDidNotEndByItselfKeepsItsTextAndSaysWhy)
{
    const struct {
        // A recognised mark goes together with the blank line before it: "Half a sent\n\n[cut
        // off]" leaves "Half a sent". A text that is nothing but the mark leaves an empty body.
        const char *text;
        const char *body;
        Mark mark;
    } cases[] = {
        {"Thinking it over\n\n[stopped]", "Thinking it over", Mark::stopped},
        {"[stopped]", "", Mark::stopped},
        {"Half a sent\n\n[cut off]", "Half a sent", Mark::cutOff},
        {"Plain reply", "Plain reply", Mark::none},
        // Only the server's mark at the very end counts; a teammate writing the word is just text.
        {"I wrote [stopped] here", "I wrote [stopped] here", Mark::none},
        {"Line\n[stopped]", "Line\n[stopped]", Mark::none},
        {"Done.\n\n[stopped]\n", "Done.\n\n[stopped]\n", Mark::none},
        {"", "", Mark::none},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ReplyEnding::of(QString::fromUtf8(c.text)),
                  (ReplyEnding{QString::fromUtf8(c.body), c.mark}))
            << c.text;
    }
    EXPECT_EQ(ReplyEnding::note(Mark::stopped), QStringLiteral("Stopped"));
    EXPECT_EQ(ReplyEnding::note(Mark::cutOff), QStringLiteral("Cut off"));
    EXPECT_TRUE(ReplyEnding::note(Mark::none).isEmpty());
}
