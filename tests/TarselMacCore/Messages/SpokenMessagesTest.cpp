#include "TarselMacCore/Messages/SpokenMessages.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace TarselMacCore;
using StoreFixtures::message;

TEST(SpokenMessages, eachRowAsItsWriterAndWordsAndAFinishedReplyOnce)
{
    const auto reply = message("m1", "bot", "text", 1, {{"text", "The **build** passed."}});
    const auto fromRoom =
        message("m2", "bot", "text", 2,
                {{"text", "Done"}, {"from", {{"botId", "b2"}, {"name", "Nova"}, {"color", "red"}}}});
    const auto mine = message("m3", "user", "text", 3, {{"text", "Is it **green**?"}});
    const auto blank = message("m4", "bot", "text", 4, {{"text", "  "}});

    // Each row: its writer, then its words (a teammate's Markdown as words, the user's text as written).
    EXPECT_EQ(SpokenMessages::row(reply, u"Scout"_qs), u"Scout: The build passed."_qs);
    EXPECT_EQ(SpokenMessages::row(fromRoom, u"Scout"_qs), u"Nova: Done"_qs);
    EXPECT_EQ(SpokenMessages::row(mine, u"Scout"_qs), u"You: Is it **green**?"_qs);

    struct Case {
        QList<ZuzodozizOrir::Message> thread;
        std::optional<QString> announced;
    } cases[] = {
        {{mine, reply}, u"Scout replied: The build passed."_qs},
        {{reply, fromRoom}, u"Nova replied: Done"_qs},
        // The last word is the user's, or the reply has no words yet: nothing to announce.
        {{reply, mine}, std::nullopt},
        {{mine, blank}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SpokenMessages::finishedReply(c.thread, u"Scout"_qs), c.announced)
            << c.announced.value_or(u"none"_qs).toStdString();
}

} // namespace
