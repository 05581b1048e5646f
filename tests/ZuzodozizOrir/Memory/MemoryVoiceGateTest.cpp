// The voice gate over synthetic level sequences: the floor it tracks, its thresholds and hold times.
#include "ZuzodozizOrir/Memory/MemoryVoiceGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace ZuzodozizOrir;
using Transition = MemoryVoiceGate::Transition;

namespace {

// The tests feed this as a level to show that an unreadable reading neither opens the gate nor
// moves the floor.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

struct Reading {
    double at;
    float level;
};

// Feeds the readings and returns every transition in order.
std::vector<Transition> run(MemoryVoiceGate &gate, const std::vector<Reading> &readings)
{
    // A reading that changes nothing yields no transition, so an empty result means the gate kept
    // its state throughout. Order matters: the gate measures its runs from the times it is given,
    // so readings must go in by rising time.
    std::vector<Transition> transitions;
    for (const auto &reading : readings) {
        if (auto transition = gate.process(reading.level, reading.at))
            transitions.push_back(*transition);
    }
    return transitions;
}

Transition opened(double at)
{
    // The time is where the loud run began, not the later reading that confirmed it.
    return {Transition::Kind::opened, at};
}
Transition closed(double at)
{
    return {Transition::Kind::closed, at};
}

} // namespace

TEST(MemoryVoiceGate, FloorAndThresholds)
{
    // Each case gives a fresh gate one reading. The floor is the level held between -90 and -30,
    // the opening threshold is 12 above the floor but at least -50, and the closing threshold sits
    // 6 below the opening one. For -70, 12 above gives -58, so -50 wins and closing is -56.
    const struct {
        float first;
        float floor, open, close;
    } cases[] = {
        {-20, -30, -18, -24}, // clamped to the highest floor
        {-70, -70, -50, -56}, // the absolute limits win
        {-40, -40, -28, -34}, // a noisy room: thresholds ride the floor
        {-120, -90, -50, -56},
        {notANumber, -30, -18, -24}, // nothing read yet: the empty window's infinity, clamped
    };
    for (const auto &c : cases) {
        MemoryVoiceGate gate;
        EXPECT_EQ(gate.noiseFloorDB(), -60);
        EXPECT_FALSE(gate.process(c.first, 0));
        EXPECT_FLOAT_EQ(gate.noiseFloorDB(), c.floor) << c.first;
        EXPECT_FLOAT_EQ(gate.openThresholdDB(), c.open) << c.first;
        EXPECT_FLOAT_EQ(gate.closeThresholdDB(), c.close) << c.first;
        EXPECT_FALSE(gate.isOpen());
    }
}

TEST(MemoryVoiceGate, FloorFollowsTheLastTwoWindows)
{
    MemoryVoiceGate gate;
    // A window lasts 5 seconds and the floor is the lower minimum of the current and previous
    // windows. At 10 those minimums are -50 and -45, giving -50; at 15 they are -35 and -50, still
    // -50; at 20 the current window has no readable level, so the previous -35 stands.
    gate.process(-80, 0);
    gate.process(-40, 3);
    EXPECT_FLOAT_EQ(gate.noiseFloorDB(), -80);
    gate.process(-45, 5); // rolls: previous window's minimum -80 still counts
    EXPECT_FLOAT_EQ(gate.noiseFloorDB(), -80);
    gate.process(-50, 10); // rolls again: -80 is forgotten
    EXPECT_FLOAT_EQ(gate.noiseFloorDB(), -50);
    gate.process(-35, 15);
    EXPECT_FLOAT_EQ(gate.noiseFloorDB(), -50);
    gate.process(notANumber, 20); // a NaN never lowers the floor
    EXPECT_FLOAT_EQ(gate.noiseFloorDB(), -35);
}

TEST(MemoryVoiceGate, OpeningAndClosingRuns)
{
    // The -70 that starts each sequence puts the floor at -70, so the gate opens at -50 and closes
    // below -56. Opening takes 0.12 s of loud readings and closing 1.5 s of quiet ones. In the
    // last case the quiet run restarts at 3.6 after the NaN, and 5.2 is the first reading at least
    // 1.5 s later.
    const struct {
        const char *what;
        std::vector<Reading> readings;
        std::vector<Transition> expected;
    } cases[] = {
        {"exact threshold for exactly the attack opens at the run's start",
         {{0, -70}, {1.00, -50}, {1.06, -50}, {1.12, -50}},
         {opened(1.00)}},
        {"one attack short stays closed", {{0, -70}, {1.00, -50}, {1.11, -50}}, {}},
        {"a dip restarts the run",
         {{0, -70}, {1.00, -40}, {1.06, -60}, {1.10, -40}, {1.20, -40}, {1.30, -40}},
         {opened(1.10)}},
        {"NaN breaks a loud run", {{0, -70}, {1.00, -40}, {1.06, notANumber}, {1.12, -40}}, {}},
        {"closes after the hangover at the quiet run's start",
         {{0, -70}, {1, -40}, {1.2, -40}, {2, -60}, {3, -60}, {3.5, -60}},
         {opened(1), closed(2)}},
        {"the closing threshold itself counts as loud",
         {{0, -70}, {1, -40}, {1.2, -40}, {2, -60}, {3, -56}, {3.6, -60}, {4.5, -60}},
         {opened(1)}},
        {"NaN cancels a pending close",
         {{0, -70}, {1, -40}, {1.2, -40}, {2, -60}, {3, notANumber}, {3.6, -60}, {4.5, -60}, {5.2, -60}},
         {opened(1), closed(3.6)}},
    };
    for (const auto &c : cases) {
        MemoryVoiceGate gate;
        EXPECT_EQ(run(gate, c.readings), c.expected) << c.what;
    }
}

TEST(MemoryVoiceGate, ZeroAttackAndReset)
{
    // The fourth argument is the attack. At zero, the first reading over the threshold opens the
    // gate by itself.
    auto policy = MemoryVoiceGate::Policy::make(12, 6, -50, 0, 1.5, 5, -60, -90, -30);
    MemoryVoiceGate gate(policy);
    EXPECT_FALSE(gate.process(-70, 0));
    EXPECT_EQ(gate.process(-30, 0.02), opened(0.02));

    MemoryVoiceGate standard;
    run(standard, {{0, -70}, {1, -40}, {1.2, -40}});
    ASSERT_TRUE(standard.isOpen());
    const float floor = standard.noiseFloorDB();
    standard.reset();
    EXPECT_FALSE(standard.isOpen());
    // The floor survives a reset, so the gate need not learn the room again. The run does not: had
    // the old start at 1 been kept, the reading at 2 would open at once.
    EXPECT_EQ(standard.noiseFloorDB(), floor);
    // A full attack is needed again.
    EXPECT_FALSE(standard.process(-40, 2));
    EXPECT_FALSE(standard.process(-40, 2.1));
    EXPECT_EQ(standard.process(-40, 2.12), opened(2));
}

TEST(MemoryVoiceGate, Decibels)
{
    EXPECT_EQ(MemoryVoiceGate::decibels(0), -160);
    EXPECT_EQ(MemoryVoiceGate::decibels(-1), -160);
    EXPECT_EQ(MemoryVoiceGate::decibels(std::nan("")), -160);
    // Amplitude 1e-9 works out at -180 dB, so this checks the lower limit of -160, which also
    // stands in for zero, negative and NaN amplitudes that have no logarithm.
    EXPECT_EQ(MemoryVoiceGate::decibels(1e-9), -160);
    EXPECT_FLOAT_EQ(MemoryVoiceGate::decibels(1), 0);
    EXPECT_FLOAT_EQ(MemoryVoiceGate::decibels(0.1), -20);
}
