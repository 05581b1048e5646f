/*
 * Checks how a bot becomes a flower pose and how the flower moves over time. flowerState turns a
 * bot's flags into a word, and flowerPoseFor turns a word into one of the poses in the flowerPoses
 * table. The motion tests sample chosen moments of the blink, float, speaking and gaze functions,
 * then check the hash from which a text gets its seed.
 */
#include "TarselMacCore/Mascot/FlowerPose.h"

#include "ZuzodozizOrir/Store/StoreFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace TarselMacCore;

TEST(FlowerPose, tableHoldsFifteenPosesChannelByChannel)
{
    const auto &poses = flowerPoses();
    EXPECT_EQ(poses.size(), 15);
    EXPECT_EQ(poses.value(u"idle"_qs), FlowerPose{});
    // The ten channels are compared by position and exact value, so reordering channels() fails
    // here even if the poses are unchanged.
    EXPECT_EQ(poses.value(u"wink"_qs).channels(),
              (QList<double>{1.32, 0.76, 5, -1.3, 1.8, 0.26, -0.56, -11, 0, -2.4}));
    EXPECT_EQ(poses.value(u"thinking"_qs).channels(),
              (QList<double>{1.15, 0.62, 0, 9.2, 0.9, 0, 0, 0, -18.5, 0}));
    EXPECT_EQ(poses.value(u"sad"_qs).channels(),
              (QList<double>{0.6, 0.56, 26, 7.9, 4.2, -0.05, -0.07, -7, 0, 5.7}));
    // These eleven names and the four above make up the fifteen counted, so a renamed pose cannot
    // slip through.
    for (const char *name : {"happy", "mad", "surprised", "sleepy", "smug", "unsure", "scared", "love", "shy",
                             "sick", "focused"})
        EXPECT_TRUE(poses.contains(QString::fromLatin1(name))) << name;
}

TEST(FlowerPose, freeTextFindsAPose)
{
    const auto pose = [](const char *name) { return flowerPoses().value(QString::fromLatin1(name)); };
    // A full pose name is tried first, ignoring case, then the word families in a fixed order, and
    // text that matches nothing gets the default pose.
    const std::vector<std::pair<std::optional<QString>, FlowerPose>> cases = {
        {std::nullopt, pose("idle")},
        {u"IDLE"_qs, pose("idle")},
        {u"Happy"_qs, pose("happy")},
        {u"shy"_qs, pose("shy")}, // a name wins over the "scared" family
        {u"Celebrating"_qs, pose("happy")},
        {u"working"_qs, pose("focused")},
        {u"notifying"_qs, pose("surprised")},
        {u"hungover"_qs, pose("sick")},
        {u"thread"_qs, pose("thinking")}, // it holds "read"
        {u"overnight"_qs, pose("sleepy")},
        {u"error-ish"_qs, pose("mad")},
        {u"code review"_qs, pose("smug")},
        {u"dragging"_qs, pose("scared")},
        {u"lovely run"_qs, pose("happy")}, // the first family in order decides, not the first word
        {u""_qs, FlowerPose{}},
        {u"zzz"_qs, FlowerPose{}},
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(flowerPoseFor(name), expected) << name.value_or(u"(none)"_qs).toStdString();

    // Unlike the lookup above, this accepts only the exact lower-case key, and no family word such
    // as "working".
    EXPECT_TRUE(isFlowerPoseName(u"happy"_qs));
    EXPECT_FALSE(isFlowerPoseName(u"Happy"_qs));
    EXPECT_FALSE(isFlowerPoseName(u"working"_qs));
}

TEST(FlowerPose, teammateState)
{
    // The same bot gathers flags step by step, so each check shows the newer one winning: busy
    // over unread, and a non-empty expression over both. An empty expression counts as none.
    auto bot = StoreFixtures::bot("b1", "t1");
    EXPECT_EQ(flowerState(bot), u"idle"_qs);
    bot.unread = true;
    EXPECT_EQ(flowerState(bot), u"notifying"_qs);
    bot.busy = true;
    bot.mascotExpression = u""_qs;
    EXPECT_EQ(flowerState(bot), u"working"_qs);
    bot.mascotExpression = u"Proud"_qs;
    EXPECT_EQ(flowerState(bot), u"Proud"_qs);
}

TEST(FlowerMotion, timeFunctions)
{
    using namespace FlowerMotion;
    EXPECT_NEAR(blinkScale(0, 0.47 * 5.7), 0.08, 1e-9);
    // 0.54 is halfway between open (1) and shut (0.08), so the lid moves gradually instead of
    // jumping.
    EXPECT_NEAR(blinkScale(0, 0.46 * 5.7), 0.54, 1e-9);
    EXPECT_EQ(blinkScale(0, 0.49 * 5.7), 1);
    EXPECT_EQ(blinkScale(0, 0), 1);
    // 0.97 of a period plus the seed 0.5 gives 1.47, which wraps to the shut point 0.47.
    EXPECT_NEAR(blinkScale(0.5, 0.97 * 5.7), 0.08, 1e-9); // the seed shifts the phase
    EXPECT_NEAR(blinkScale(0, -0.53 * 5.7), 0.08, 1e-9);  // a negative phase wraps into the period
    EXPECT_NEAR(floatOffset(3), -2, 1e-12);
    EXPECT_NEAR(floatOffset(0), 0, 1e-12);
    EXPECT_NEAR(floatOffset(6), 0, 1e-12);
    EXPECT_EQ(speakingScale(0), 1);
    EXPECT_NEAR(speakingScale(0.1), 1 + 0.04 * std::sin(2 * M_PI * 0.43) + 0.02 * std::sin(2 * M_PI * 0.71),
                1e-12);
    // The first argument is limited to -1..1 and then multiplied by the second: 2 becomes 1 and
    // gives 5, while 0.5 times 4 gives 2.
    EXPECT_EQ(gazeOffset(2, 5), 5);
    EXPECT_EQ(gazeOffset(-3, 5), -5);
    EXPECT_EQ(gazeOffset(0.5, 4), 2);
    // NaN must end at the positive limit instead of spreading into the result, so the order of
    // comparisons in the clamp matters.
    EXPECT_EQ(gazeOffset(std::numeric_limits<double>::quiet_NaN(), 5), 5);
}

TEST(FlowerMotion, seedIsTheFnv1aHashOfTheUtf8Bytes)
{
    // Published FNV-1a 32-bit test vectors.
    const std::vector<std::pair<QByteArray, quint32>> vectors = {
        {"", 0x811c9dc5u}, {"a", 0xe40c292cu}, {"b", 0xe70c2de5u}, {"foobar", 0xbf9cf968u}};
    for (const auto &[bytes, hash] : vectors)
        EXPECT_EQ(FlowerMotion::fnv1a32(bytes), hash) << bytes.constData();

    EXPECT_DOUBLE_EQ(FlowerMotion::seed(u""_qs), 0.261);
    // The seed is the last three decimal digits of the hash over 1000: 0xe40c292c is 3826002220,
    // so 220 gives 0.22.
    EXPECT_DOUBLE_EQ(FlowerMotion::seed(u"a"_qs), 0.22);
    EXPECT_DOUBLE_EQ(FlowerMotion::seed(u"foobar"_qs), (0xbf9cf968u % 1000) / 1000.0);
    // Non-ASCII text is hashed as UTF-8 bytes.
    EXPECT_EQ(FlowerMotion::seed(u"é"_qs), (FlowerMotion::fnv1a32("\xc3\xa9") % 1000) / 1000.0);
}

} // namespace
