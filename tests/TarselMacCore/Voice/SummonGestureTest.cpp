/*
 * Checks the summon key's state machine by feeding it timed presses, releases and ticks and
 * comparing the effects and the phase that come back. inPhase drives a fresh gesture into a
 * starting phase, and the table then sends it one event. Two further tests cover the pending
 * deadline and the exact limits. Time is only the number carried by an event, so nothing waits on
 * a clock, and the order of the calls is what moves a gesture from one phase to the next.
 */
#include "TarselMacCore/Voice/SummonGesture.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using G = SummonGesture;
using E = G::Effect;

namespace {

// A gesture brought into one phase through real events (the phase cannot be set from outside).
G inPhase(const G::Phase &phase)
{
    G g;
    if (std::holds_alternative<G::Idle>(phase))
        return g;
    if (const auto *holding = std::get_if<G::Holding>(&phase)) {
        // The press time becomes the phase's `since`, so Holding{10} is reached by a press at 10
        // and compares equal to the phase asked for.
        g.handle(G::Press{holding->since});
        return g;
    }
    if (std::holds_alternative<G::AwaitingSecondTap>(phase)) {
        // The deadline of every waiting case: a tap released at 19.5.
        g.handle(G::Press{19.4});
        g.handle(G::Release{19.5});
        return g;
    }
    // The remaining phases share this double tap: held for 0.1 s, under the hold threshold, then
    // pressed again at 0.2, before the deadline of 0.1 + 0.35 = 0.45. Effects returned on the way
    // are dropped, since only the phase matters here.
    g.handle(G::Press{0});
    g.handle(G::Release{0.1});
    g.handle(G::Press{0.2});
    // HandsFree has two halves. With the second press still down the gesture is already there; the
    // release at 0.3 gives the other half, and only from that half does a further press lead to
    // AwaitingRelease.
    if (const auto *handsFree = std::get_if<G::HandsFree>(&phase); handsFree && handsFree->keyDown)
        return g;
    g.handle(G::Release{0.3});
    if (std::holds_alternative<G::AwaitingRelease>(phase))
        g.handle(G::Press{5});
    return g;
}

TEST(SummonGesture, everyCellOfTheTransitionTable)
{
    struct Case {
        const char *name;
        G::Phase from;
        G::Event event;
        G::Phase to;
        G::Effects effects;
    };
    const G::Phase idle = G::Idle{};
    const G::Phase holding = G::Holding{10};
    // Must be the same sum that inPhase produces with its release at 19.5, because phases are
    // compared exactly, deadline included.
    const double deadline = 19.5 + G::defaultDoubleTapWindow;
    const G::Phase waiting = G::AwaitingSecondTap{deadline};
    const G::Phase handsDown = G::HandsFree{true};
    const G::Phase handsUp = G::HandsFree{false};
    const G::Phase awaitingRelease = G::AwaitingRelease{};
    // A tick has an effect only in the waiting phase, and only past the deadline. RecognizerEnded
    // goes to idle with no effects, whatever the phase. A press that ends hands-free finishes at
    // once, so the release that follows must do nothing, and Escape in that gap has nothing left
    // to cancel.
    const Case cases[] = {
        {"idle press", idle, G::Press{1}, G::Holding{1}, {E::startListening}},
        {"idle release", idle, G::Release{1}, idle, {}},
        {"idle tick", idle, G::Tick{1}, idle, {}},
        {"idle escape", idle, G::Escape{}, idle, {}},
        {"idle ended", idle, G::RecognizerEnded{}, idle, {}},

        {"holding press", holding, G::Press{10.5}, holding, {}},
        {"holding release at the threshold", holding, G::Release{10.3}, idle, {E::finish}},
        {"holding release after it", holding, G::Release{11}, idle, {E::finish}},
        {"holding release before it", holding, G::Release{10.25}, G::AwaitingSecondTap{10.25 + 0.35}, {}},
        {"holding tick", holding, G::Tick{50}, holding, {}},
        {"holding escape", holding, G::Escape{}, idle, {E::cancelEscape}},
        {"holding ended", holding, G::RecognizerEnded{}, idle, {}},

        {"waiting press at the deadline", waiting, G::Press{deadline}, handsDown, {E::enterHandsFree}},
        {"waiting press after it",
         waiting,
         G::Press{deadline + 0.01},
         G::Holding{deadline + 0.01},
         {E::cancelTooShort, E::startListening}},
        {"waiting release", waiting, G::Release{19.6}, waiting, {}},
        {"waiting tick at the deadline", waiting, G::Tick{deadline}, waiting, {}},
        {"waiting tick after it", waiting, G::Tick{deadline + 0.01}, idle, {E::cancelTooShort}},
        {"waiting escape", waiting, G::Escape{}, idle, {E::cancelEscape}},
        {"waiting ended", waiting, G::RecognizerEnded{}, idle, {}},

        {"hands-free down press", handsDown, G::Press{3}, handsDown, {}},
        {"hands-free down release", handsDown, G::Release{3}, handsUp, {}},
        {"hands-free down tick", handsDown, G::Tick{30}, handsDown, {}},
        {"hands-free down escape", handsDown, G::Escape{}, idle, {E::cancelEscape}},
        {"hands-free down ended", handsDown, G::RecognizerEnded{}, idle, {}},

        {"hands-free up press", handsUp, G::Press{3}, awaitingRelease, {E::finish}},
        {"hands-free up release", handsUp, G::Release{3}, handsUp, {}},
        {"hands-free up tick", handsUp, G::Tick{30}, handsUp, {}},
        {"hands-free up escape", handsUp, G::Escape{}, idle, {E::cancelEscape}},
        {"hands-free up ended", handsUp, G::RecognizerEnded{}, idle, {}},

        {"awaiting release press", awaitingRelease, G::Press{6}, awaitingRelease, {}},
        {"awaiting release release", awaitingRelease, G::Release{6}, idle, {}},
        {"awaiting release tick", awaitingRelease, G::Tick{60}, awaitingRelease, {}},
        {"awaiting release escape", awaitingRelease, G::Escape{}, idle, {}},
        {"awaiting release ended", awaitingRelease, G::RecognizerEnded{}, idle, {}},
    };
    for (const Case &c : cases) {
        G g = inPhase(c.from);
        // Stops the test when the starting phase was not reached, as the checks below would then
        // describe some other cell.
        ASSERT_EQ(g.phase(), c.from) << c.name;
        EXPECT_EQ(g.handle(c.event), c.effects) << c.name;
        EXPECT_EQ(g.phase(), c.to) << c.name;
        EXPECT_EQ(g.isActive(), !std::holds_alternative<G::Idle>(c.to)) << c.name;
    }
}

TEST(SummonGesture, theDeadlineIsPendingOnlyWhileASecondTapIsAwaited)
{
    G g;
    EXPECT_EQ(g.pendingDeadline(), std::nullopt);
    g.handle(G::Press{1});
    EXPECT_EQ(g.pendingDeadline(), std::nullopt);
    g.handle(G::Release{1.1});
    ASSERT_TRUE(g.pendingDeadline());
    // Compared with a tolerance, since 1.1 + 0.35 need not round to the same double as 1.45.
    EXPECT_DOUBLE_EQ(*g.pendingDeadline(), 1.45);
    // Thresholds of one's own: a release 0.5 s after the press is still a tap under a 1 s threshold.
    G slow(1.0, 2.0);
    slow.handle(G::Press{0});
    EXPECT_EQ(slow.handle(G::Release{0.5}), G::Effects{});
    // The window runs from the release, not from the press: 0.5 + 2.0 = 2.5.
    EXPECT_EQ(slow.pendingDeadline(), 2.5);
}

TEST(SummonGesture, aReleaseExactlyAtTheThresholdFinishesAndAPressExactlyAtTheDeadlineIsASecondTap)
{
    // Thresholds a double holds exactly, so that "exactly" is exact.
    G hold(0.25, 0.5);
    hold.handle(G::Press{1});
    // Held for 1.25 - 1 = 0.25, equal to the threshold, which already counts as a hold and not as
    // a tap.
    EXPECT_EQ(hold.handle(G::Release{1.25}), G::Effects{E::finish});

    G tap(0.25, 0.5);
    tap.handle(G::Press{1});
    EXPECT_EQ(tap.handle(G::Release{1.125}), G::Effects{});
    EXPECT_EQ(tap.pendingDeadline(), 1.625);
    // The tick at 1.125 + 0.5 = 1.625 must leave the gesture waiting. If it expired here, the
    // press at the same moment would start a new hold instead of going hands-free.
    EXPECT_EQ(tap.handle(G::Tick{1.625}), G::Effects{});
    EXPECT_EQ(tap.handle(G::Press{1.625}), G::Effects{E::enterHandsFree});
}

} // namespace
