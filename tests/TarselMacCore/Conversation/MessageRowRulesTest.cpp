/*
 * Checks the words a message row shows: who signed it, and the one-line form of a question with
 * its answer. Messages are built from JSON by the store fixtures and passed to stateless rules,
 * some of them again after an answer is set on the card.
 */
#include "TarselMacCore/Conversation/MessageRowRules.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace TarselMacCore;
using StoreFixtures::message;
using OptionsLine = MessageRowRules::OptionsLine;

// The name is looked up in order: "You" for the user's own message, then the writer in "from",
// then the teammate name passed in, then "Tarsel". Names are trimmed, so " Nova " reads "Nova" and
// a blank one counts as missing.
TEST(MessageRowRules, repliesAreSignedByTheirWriter)
{
    const auto reply = message("m1", "bot", "text", 1, {{"text", "Hi"}});
    const auto fromRoom =
        message("m2", "bot", "text", 2,
                {{"text", "Hi"}, {"from", {{"botId", "b2"}, {"name", " Nova "}, {"color", "red"}}}});
    const auto blankFrom =
        message("m3", "bot", "text", 3,
                {{"text", "Hi"}, {"from", {{"botId", "b2"}, {"name", " "}, {"color", "red"}}}});
    const auto mine = message("m4", "user", "text", 4, {{"text", "Hello"}});

    EXPECT_EQ(MessageRowRules::senderName(reply, u"Scout"_qs), u"Scout"_qs);
    EXPECT_EQ(MessageRowRules::senderName(fromRoom, u"Scout"_qs), u"Nova"_qs)
        << "a room message names its writer";
    EXPECT_EQ(MessageRowRules::senderName(blankFrom, u"Scout"_qs), u"Scout"_qs);
    // The writer's name is enough by itself; the fallback may be empty.
    EXPECT_EQ(MessageRowRules::senderName(fromRoom, QString()), u"Nova"_qs);
    EXPECT_EQ(MessageRowRules::senderName(reply, u"  "_qs), u"Tarsel"_qs) << "no name known";
    EXPECT_EQ(MessageRowRules::senderName(mine, u"Scout"_qs), u"You"_qs);
}

TEST(MessageRowRules, optionsLinesSayWhatWasAskedAndWhatWasAnswered)
{
    auto request =
        StoreFixtures::approval("c1", 1, "r1", {{"text", "Scout needs your permission to run a command."}});
    EXPECT_EQ(MessageRowRules::optionsLine(request),
              (OptionsLine{u"seal"_qs, u"Scout needs your permission to run a command."_qs, false}));
    // Answering changes three things at once: the symbol, the appended " — Allow" and the final
    // flag.
    request.card->answered = u"Allow"_qs;
    EXPECT_EQ(MessageRowRules::optionsLine(request),
              (OptionsLine{u"checkmark.circle"_qs,
                           u"Scout needs your permission to run a command. \u2014 Allow"_qs, true}));

    // The welcome question has no text of its own: its card's title stands for it.
    auto welcome = message("w1", "bot", "options", 2, {{"card", StoreFixtures::seedCardJson()}});
    EXPECT_EQ(MessageRowRules::optionsLine(welcome).text, u"What do you mostly want help with?"_qs);
    welcome.card->answered = u"Life admin"_qs;
    EXPECT_EQ(MessageRowRules::optionsLine(welcome).text,
              u"What do you mostly want help with? \u2014 Life admin"_qs);

    // With neither text nor card the line must still say something, and must not read the absent
    // card.
    EXPECT_EQ(MessageRowRules::optionsLine(message("x", "bot", "options", 3)),
              (OptionsLine{u"seal"_qs, u"Approval card"_qs, false}));
}

} // namespace
