/*
 * Tests the rules that turn the companion's state into what its page shows, as plain functions
 * called with made-up values. The service phase decides the status row and the switch, phase and
 * companion error together decide the notes, and the invitation's expiry, the addresses and each
 * device's access decide the remaining texts and menu items. No process, window or clock is
 * involved: the current time is passed in as a number.
 */
#include "TarselMacCore/LocalServices/CompanionPageRules.h"

#include "Platform/PlatformWords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace TarselMacCore;
using Platform::PlatformWords::local;
namespace Rules = TarselMacCore::CompanionPageRules;

// The switch is on while starting as well as while running, and off after a failure. The failed
// row points to the error below and does not repeat the phase's own text "x".
TEST(CompanionPageRules, theStatusRowAndSwitchFollowThePhase)
{
    using Row = Rules::StatusRow;
    const struct {
        LocalServicePhase phase;
        Row row;
        bool on;
    } cases[] = {
        {LocalServicePhase::running(8810),
         {u"Ready to pair"_qs, local(u"This Mac is listening on port 8810."_qs), Row::Tone::green,
          Row::Icon::antenna, false},
         true},
        {LocalServicePhase::starting(),
         {u"Starting companion…"_qs, u"Starting the local companion service."_qs, Row::Tone::accent,
          Row::Icon::antenna, true},
         true},
        {LocalServicePhase::stopped(),
         {u"Companion is off"_qs, local(u"Turn it on to connect your phone to this Mac."_qs),
          Row::Tone::secondary, Row::Icon::antennaOff, false},
         false},
        {LocalServicePhase::failed(u"x"_qs),
         {u"Companion needs attention"_qs, u"The local connection could not start. See the error below."_qs,
          Row::Tone::red, Row::Icon::attention, false},
         false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Rules::statusRow(c.phase), c.row) << c.row.title.toStdString();
        EXPECT_EQ(Rules::switchIsOn(c.phase), c.on) << c.row.title.toStdString();
    }
}

TEST(CompanionPageRules, aFailureRepeatedAsTheCompanionErrorIsShownOnce)
{
    const auto failed = LocalServicePhase::failed(u"Port busy."_qs);
    // The same sentence in both places gives one note; different sentences are both kept, with the
    // phase's failure first.
    EXPECT_EQ(Rules::errorNotes(failed, u"Port busy."_qs), QStringList{u"Port busy."_qs});
    EXPECT_EQ(Rules::errorNotes(failed, u"Other."_qs), (QStringList{u"Port busy."_qs, u"Other."_qs}));
    EXPECT_EQ(Rules::errorNotes(LocalServicePhase::running(8810), u"The companion is not responding."_qs),
              QStringList{u"The companion is not responding."_qs});
    EXPECT_EQ(Rules::errorNotes(LocalServicePhase::stopped(), std::nullopt), QStringList{});
    // Either place is enough for a text to count as shown: here the companion error carries it
    // although the phase is stopped, next the failed phase does without any companion error.
    EXPECT_TRUE(Rules::isFailureShown(u"No node."_qs, LocalServicePhase::stopped(), u"No node."_qs));
    EXPECT_TRUE(
        Rules::isFailureShown(u"No node."_qs, LocalServicePhase::failed(u"No node."_qs), std::nullopt));
    EXPECT_FALSE(
        Rules::isFailureShown(u"No node."_qs, LocalServicePhase::failed(u"Other."_qs), std::nullopt));
}

TEST(CompanionPageRules, expiryTextsAndTheSecondsLeft)
{
    // Milliseconds. The sums with a double below stay exact, since values of this size are far
    // under 2^53.
    const qint64 now = 1'700'000'000'000;
    // Part seconds are cut off: 45,999 ms gives 45 and 900 ms gives 0, which already reads as
    // expired. 125 seconds split into 2 minutes and 5 seconds. Infinity, NaN and 1e300 also give
    // 0; converting such a double to qint64 is undefined in C++, so they have to be caught before
    // the conversion.
    const struct {
        double expiresAt;
        qint64 seconds;
        QString text;
    } cases[] = {
        {now + 125'000.0, 125, u"Expires in 2m 5s"_qs},
        {now + 60'000.0, 60, u"Expires in 1m 0s"_qs},
        {now + 45'999.0, 45, u"Expires in 45s"_qs},
        {now + 1'000.0, 1, u"Expires in 1s"_qs},
        {now + 900.0, 0, u"Code may have expired"_qs},
        {now - 5'000.0, 0, u"Code may have expired"_qs},
        {std::numeric_limits<double>::infinity(), 0, u"Code may have expired"_qs},
        {std::nan(""), 0, u"Code may have expired"_qs},
        {1e300, 0, u"Code may have expired"_qs},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Rules::secondsLeft(c.expiresAt, now), c.seconds) << c.expiresAt;
        // The text is made from the computed seconds and not from the table's number, so both
        // functions are checked as a chain.
        EXPECT_EQ(Rules::expiryText(Rules::secondsLeft(c.expiresAt, now)), c.text) << c.expiresAt;
    }
}

TEST(CompanionPageRules, theAddressTakesTailscaleThenLanThenTheFirstAddress)
{
    CompanionStatus status;
    status.port = 8810;
    // A port alone gives no line; an absent list and an empty one are treated alike.
    EXPECT_EQ(Rules::addressLine(status), std::nullopt);
    status.addresses = QList<QString>{};
    EXPECT_EQ(Rules::addressLine(status), std::nullopt);
    // The fields are filled from the lowest rank to the highest, so each step shows the new one
    // winning over those already set.
    status.addresses = QList<QString>{u"10.0.0.5"_qs, u"10.0.0.6"_qs};
    EXPECT_EQ(Rules::addressLine(status), u"https://10.0.0.5:8810"_qs);
    status.lan = u"192.168.1.20"_qs;
    EXPECT_EQ(Rules::addressLine(status), u"https://192.168.1.20:8810"_qs);
    status.tailscale = u"100.64.0.7"_qs;
    EXPECT_EQ(Rules::addressLine(status), u"https://100.64.0.7:8810"_qs);
}

TEST(CompanionPageRules, deviceAccessItemsAndTheUnpairMessage)
{
    // Builds devices that differ in access and re-pair flag alone, the two values the rules look
    // at.
    const auto device = [](QString access, std::optional<bool> rePair) {
        return CompanionDevice{u"p1"_qs, u"Work iPhone"_qs, 0, 0, std::move(access), std::nullopt, rePair};
    };
    // An access word other than "approvals" reads as full access and offers the limit item. A
    // re-pair flag of true hides both access items whatever the access is, and a missing flag
    // counts as false.
    const struct {
        CompanionDevice device;
        QString text;
        bool allowFull;
        bool limit;
        bool rePair;
    } cases[] = {
        {device(u"approvals"_qs, std::nullopt), u"Chats and approvals"_qs, true, false, false},
        {device(u"full"_qs, false), u"Full access"_qs, false, true, false},
        {device(u"other"_qs, std::nullopt), u"Full access"_qs, false, true, false},
        {device(u"approvals"_qs, true), u"Chats and approvals"_qs, false, false, true},
        {device(u"full"_qs, true), u"Full access"_qs, false, false, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Rules::accessText(c.device), c.text);
        EXPECT_EQ(Rules::canAllowFullAccess(c.device), c.allowFull) << c.device.access.toStdString();
        EXPECT_EQ(Rules::canLimitAccess(c.device), c.limit) << c.device.access.toStdString();
        EXPECT_EQ(Rules::requiresRePair(c.device), c.rePair);
    }
    EXPECT_EQ(Rules::unpairMessage(device(u"full"_qs, {})),
              local(u"Work iPhone will lose access to this Mac."_qs));
    // Without a device the sentence falls back to "This device" in place of a name.
    EXPECT_EQ(Rules::unpairMessage(std::nullopt), local(u"This device will lose access to this Mac."_qs));
}

} // namespace
