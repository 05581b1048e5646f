/*
 * Checks how a list of bots and a set of waiting ids are reduced to one tray state: a mood, a
 * count of those waiting, the names of the busy ones and a line of text. A table of cases runs
 * through MascotTrayState::resolve to fix which mood wins and how the line changes between one
 * teammate and several. A second test takes each mood to its text and back.
 */
#include "TarselMacCore/Mascot/MascotTrayState.h"

#include "ZuzodozizOrir/Store/StoreFixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace TarselMacCore;
using ZuzodozizOrir::Bot;

// Busy and hidden are written only when true, so otherwise they keep what the fixture gave them.
Bot teammate(const char *id, const char *name, bool busy = false, bool unread = false, bool hidden = false)
{
    Bot bot = StoreFixtures::bot(id, id);
    bot.name = QString::fromUtf8(name);
    if (busy)
        bot.busy = true;
    bot.unread = unread;
    if (hidden)
        bot.hidden = true;
    return bot;
}

TEST(MascotTrayState, precedenceAndLines)
{
    struct Case {
        const char *what;
        QList<Bot> bots;
        // Holds bot ids, not names. An id that matches no visible bot must not count.
        QSet<QString> waiting;
        MascotTrayState expected;
    };
    const Bot ada = teammate("a", "Ada");
    const Bot bo = teammate("b", "Bo");
    const Bot cy = teammate("c", "Cy");
    // Waiting beats busy, busy beats unread, and hidden bots are ignored throughout. In the case
    // with two waiting, "gone" matches no bot, so the count is 2 and not 3, yet the busy Ada is
    // still listed under the attention mood.
    const std::vector<Case> cases = {
        {"no teammates", {}, {}, {MascotMood::idle, 0, {}, u"All quiet"_qs}},
        {"only hidden ones, waiting and busy",
         {teammate("h", "Hid", true, true, true)},
         {u"h"_qs},
         {MascotMood::idle, 0, {}, u"All quiet"_qs}},
        {"one waiting", {ada, bo}, {u"b"_qs}, {MascotMood::attention, 1, {}, u"Bo is waiting on you"_qs}},
        {"two waiting, one busy",
         {teammate("a", "Ada", true), bo, cy},
         {u"b"_qs, u"c"_qs, u"gone"_qs},
         {MascotMood::attention, 2, {u"Ada"_qs}, u"2 teammates are waiting on you"_qs}},
        {"one busy",
         {ada, teammate("b", "Bo", true)},
         {},
         {MascotMood::working, 0, {u"Bo"_qs}, u"Bo is working\u2026"_qs}},
        {"three busy beat a reply",
         {teammate("a", "Ada", true), teammate("b", "Bo", true, true), teammate("c", "Cy", true)},
         {},
         {MascotMood::working, 0, {u"Ada"_qs, u"Bo"_qs, u"Cy"_qs}, u"3 teammates are working\u2026"_qs}},
        {"one reply",
         {ada, teammate("b", "Bo", false, true)},
         {},
         {MascotMood::settled, 0, {}, u"Bo finished \u2014 new reply"_qs}},
        {"two replies",
         {teammate("a", "Ada", false, true), teammate("b", "Bo", false, true),
          teammate("h", "Hid", true, false, true)},
         {},
         {MascotMood::settled, 0, {}, u"2 new replies"_qs}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MascotTrayState::resolve(c.bots, c.waiting), c.expected) << c.what;
}

TEST(MascotTrayState, moodTexts)
{
    for (const auto &[mood, text] :
         std::vector<std::pair<MascotMood, QString>>{{MascotMood::idle, u"idle"_qs},
                                                     {MascotMood::working, u"working"_qs},
                                                     {MascotMood::attention, u"attention"_qs},
                                                     {MascotMood::settled, u"settled"_qs}}) {
        EXPECT_EQ(toString(mood), text);
        EXPECT_EQ(mascotMoodFromString(text), mood);
    }
    // Parsing is case-sensitive, and unknown text yields no mood instead of falling back to idle.
    EXPECT_FALSE(mascotMoodFromString(u"Idle"_qs));
    EXPECT_FALSE(mascotMoodFromString(u""_qs));
}

} // namespace
