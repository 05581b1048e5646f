// When the glance plays a tactile cue, and when the crown's focus earns a detent.
#include "ZuzodozizOrir/Fleet/FleetHaptics.h"
#include "ZuzodozizOrir/Json/EnumText.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

using Event = std::optional<FleetHapticEvent>;

// One observation, with its counts in the order observe takes them, and the cue it must give.
struct Step {
    int approvals, working, replies;
    Event expected;
};

// Feeds the steps to a single planner, so each one is judged against the counts of the step before
// it. The first step has no baseline, which is why the tables below start with no event.
void play(const char *name, std::initializer_list<Step> steps)
{
    SCOPED_TRACE(name);
    FleetHapticPlanner planner;
    int index = 0;
    for (const Step &step : steps) {
        // Adds the step's position to a failure message, since many steps share the one check.
        SCOPED_TRACE(index++);
        EXPECT_EQ(planner.observe(step.approvals, step.working, step.replies), step.expected);
    }
}

TEST(FleetHapticPlanner, OneEventPerObservationFirstRuleWins)
{
    // In the third step working falls from 1 to 0 while replies rise from 5 to 6. Both would earn
    // a cue, but only the reply is reported.
    play("first observation records; replies before settled; repeat is quiet",
         {{2, 1, 5, std::nullopt},
          {3, 1, 5, FleetHapticEvent::approvalArrived},
          {3, 0, 6, FleetHapticEvent::replyArrived},
          {3, 0, 6, std::nullopt}});
    // Only the crossings between zero and a positive count matter: 0 to 2 starts, 2 to 3 is quiet,
    // 3 to 0 settles.
    play("work starts, changes between positives, settles", {{1, 0, 0, std::nullopt},
                                                             {1, 2, 0, FleetHapticEvent::startedWorking},
                                                             {1, 3, 0, std::nullopt},
                                                             {1, 0, 0, FleetHapticEvent::settled}});
    // Approvals fall from 2 to 1 as working rises from 0 to 1, and the approval change is looked
    // at first.
    play("fewer approvals hides work starting",
         {{2, 0, 0, std::nullopt}, {1, 1, 0, FleetHapticEvent::approvalAnswered}});
    play("more approvals hides a reply and a settle",
         {{0, 4, 1, std::nullopt}, {1, 0, 9, FleetHapticEvent::approvalArrived}});
    // The drop from 5 to 2 is silent but is recorded, so 3 counts as one more than 2. Against a
    // baseline still at 5 it would have been silent.
    play("fewer replies names nothing, and the baseline still moves",
         {{0, 0, 5, std::nullopt}, {0, 0, 2, std::nullopt}, {0, 0, 3, FleetHapticEvent::replyArrived}});
}

TEST(FleetHapticPlanner, ResetForgetsTheBaseline)
{
    FleetHapticPlanner planner;
    EXPECT_EQ(planner.observe(0, 0, 0), std::nullopt);
    planner.reset();
    // Without the reset, going from 0 to 9 approvals would be an arrival. Here it only sets the
    // new baseline, which the next step uses: working falls from 9 to 0 and settles.
    EXPECT_EQ(planner.observe(9, 9, 9), std::nullopt);
    EXPECT_EQ(planner.observe(9, 0, 9), FleetHapticEvent::settled);
}

TEST(FleetHapticEvent, RawValuesRoundTripAndStrangersAreNothing)
{
    // Covers the events by their text and back, so a name that is missing or used twice would
    // show.
    for (const auto event :
         {FleetHapticEvent::approvalArrived, FleetHapticEvent::approvalAnswered,
          FleetHapticEvent::replyArrived, FleetHapticEvent::settled, FleetHapticEvent::startedWorking})
        EXPECT_EQ(enumFromString<FleetHapticEvent>(enumToString(event)), event);
    EXPECT_EQ(enumToString(FleetHapticEvent::startedWorking), "startedWorking");
    // The match is exact, so a capital letter is enough to make the text a stranger.
    EXPECT_EQ(enumFromString<FleetHapticEvent>(u"Settled"), std::nullopt);
    EXPECT_EQ(enumFromString<FleetHapticEvent>(u""), std::nullopt);
}

TEST(FocusDetentTracker, DetentOnlyWhenTheFocusMovesToAnotherRow)
{
    FocusDetentTracker tracker;
    // The first focus has no earlier row to move from, so it earns no detent.
    EXPECT_FALSE(tracker.focus(FleetFocusRow::bot("a")));
    EXPECT_TRUE(tracker.focus(FleetFocusRow::bot("b")));
    EXPECT_FALSE(tracker.focus(FleetFocusRow::bot("b")));
    // Same strings but another kind of row is another row.
    EXPECT_TRUE(tracker.focus(FleetFocusRow::room("b")));
    // An approval row is told apart by both strings: the same pair again is quiet, while "m2" in
    // the same thread is another row.
    EXPECT_TRUE(tracker.focus(FleetFocusRow::approval("t", "m1")));
    EXPECT_FALSE(tracker.focus(FleetFocusRow::approval("t", "m1")));
    EXPECT_TRUE(tracker.focus(FleetFocusRow::approval("t", "m2")));
    EXPECT_TRUE(tracker.focus(FleetFocusRow::settings()));
    EXPECT_TRUE(tracker.focus(FleetFocusRow::mascot()));

    // A cleared focus makes the next one a first focus, even onto another row.
    EXPECT_FALSE(tracker.focus(std::nullopt));
    // The last row before the focus was cleared was the mascot, so this would be a move if the
    // tracker still remembered it.
    EXPECT_FALSE(tracker.focus(FleetFocusRow::assistant()));
    EXPECT_FALSE(tracker.focus(FleetFocusRow::assistant()));
    // Has the same effect as a cleared focus: the next row is a first one, and the one after it
    // earns a detent again.
    tracker.reset();
    EXPECT_FALSE(tracker.focus(FleetFocusRow::bot("a")));
    EXPECT_TRUE(tracker.focus(FleetFocusRow::assistant()));
}

} // namespace
