/*
 * Checks the texts and rules shown to the user around a board's connection and charge. Bluetooth
 * states are mapped to an optional problem title and detail, a settings shortcut and a setup
 * prompt decision, while a raw battery value is first decoded to an optional percentage and then
 * turned into a label.
 */
#include "ZuzodozizOrir/Kavri/KavriBluetooth.h"
#include "ZuzodozizOrir/Kavri/KavriBattery.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

TEST(KavriBluetooth, ProblemsAndTheSetupPrompt)
{
    EXPECT_EQ(KavriBluetoothText::problemTitle(KavriBluetooth::denied), u"Bluetooth is off for Tarsel"_qs);
    EXPECT_EQ(KavriBluetoothText::problemDetail(KavriBluetooth::unsupported),
              u"This device can't connect to Tarsel Kavri."_qs);
    // States that are not problems give no value at all, not an empty string, so a caller can tell
    // from presence alone whether to show anything.
    for (const KavriBluetooth quiet :
         {KavriBluetooth::notAsked, KavriBluetooth::starting, KavriBluetooth::ready}) {
        EXPECT_EQ(KavriBluetoothText::problemTitle(quiet), std::nullopt);
        EXPECT_EQ(KavriBluetoothText::problemDetail(quiet), std::nullopt);
    }
    EXPECT_TRUE(KavriBluetoothText::opensAppSettings(KavriBluetooth::denied));
    EXPECT_FALSE(KavriBluetoothText::opensAppSettings(KavriBluetooth::poweredOff));

    EXPECT_TRUE(KavriSetupPrompt::shouldShow(false, false, false, KavriBluetooth::notAsked));
    EXPECT_TRUE(KavriSetupPrompt::shouldShow(false, false, false, KavriBluetooth::denied));
    // The three flags are the same as in the two calls above, so the state alone hides the prompt
    // here.
    EXPECT_FALSE(KavriSetupPrompt::shouldShow(false, false, false, KavriBluetooth::unsupported));
    EXPECT_FALSE(KavriSetupPrompt::shouldShow(true, false, false, KavriBluetooth::ready));
    EXPECT_FALSE(KavriSetupPrompt::shouldShow(false, true, false, KavriBluetooth::ready));
    EXPECT_FALSE(KavriSetupPrompt::shouldShow(false, false, true, KavriBluetooth::ready));
}

TEST(KavriBattery, LevelAndLabel)
{
    EXPECT_EQ(KavriBattery::level(QByteArray(1, char(100))), 100);
    EXPECT_EQ(KavriBattery::level(QByteArray(1, char(0))), 0);
    // 100 is the last accepted level. 101 is refused and not clamped to 100.
    EXPECT_EQ(KavriBattery::level(QByteArray(1, char(101))), std::nullopt);
    EXPECT_EQ(KavriBattery::level(QByteArray(2, char(50))), std::nullopt);
    EXPECT_EQ(KavriBattery::level(std::nullopt), std::nullopt);
    EXPECT_EQ(KavriBattery::label(16), u"16%"_qs);
    // 15 is the highest level that gets the charge hint; 16 above is still plain.
    EXPECT_EQ(KavriBattery::label(15), u"15% · charge soon"_qs);
    EXPECT_EQ(KavriBattery::label(0), u"0% · charge soon"_qs);
    EXPECT_EQ(KavriBattery::label(std::nullopt), u"Not measured"_qs);
}
