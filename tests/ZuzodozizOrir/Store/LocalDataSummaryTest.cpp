// What the device holds for a paired computer, counted from its companion state.
#include "ZuzodozizOrir/Store/LocalDataSummary.h"

#include "ZuzodozizOrir/Store/CompanionState.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

// The id and time are set and the other fields keep their defaults, as the summary is checked on
// counts and times alone.
Message message(const QString &id, double at)
{
    Message m;
    m.id = id;
    m.at = at;
    return m;
}

} // namespace

TEST(LocalDataSummary, CountsVisibleTeammatesRoomsAndTheirThreads)
{
    // A state with nothing in it must equal a default-built summary.
    EXPECT_EQ(LocalDataSummary::from(CompanionState{}), LocalDataSummary{});

    CompanionState state;
    Bot visible;
    visible.id = "b1";
    visible.threadId = "t-shared";
    Bot hidden;
    hidden.id = "b2";
    hidden.threadId = "t-hidden";
    hidden.hidden = true;
    Bot shown;
    shown.id = "b3";
    shown.threadId = "t-bot";
    shown.hidden = false;
    Room room;
    room.id = "r1";
    room.threadId = "t-shared"; // the same thread as a teammate: counted once
    Room other;
    other.id = "r2";
    other.threadId = "t-room";
    state.bots = {visible, hidden, shown};
    state.rooms = {room, other};
    state.messages.insert("t-shared", {message("m1", 10), message("m2", 40)});
    state.messages.insert("t-bot", {message("m3", 30)});
    // These five messages at 99, and the one at 500 under a thread no teammate or room names,
    // would raise both the count and the latest time if they were included.
    state.messages.insert("t-hidden", QList<Message>(5, message("h", 99)));
    state.messages.insert("t-orphan", {message("o", 500)});

    // Two teammates and two rooms share three threads, t-shared, t-bot and t-room; m1, m2 and m3
    // are the three messages, and 40 is the latest of 10, 40 and 30.
    EXPECT_EQ(LocalDataSummary::from(state), (LocalDataSummary{2, 2, 3, 3, 0, 40.0}));

    // A message at time 0 still counts, but gives no last activity.
    CompanionState zeroTimes;
    zeroTimes.bots = {visible};
    zeroTimes.messages.insert("t-shared", {message("z", 0)});
    const LocalDataSummary summary = LocalDataSummary::from(zeroTimes);
    EXPECT_EQ(summary.messageCount, 1);
    EXPECT_EQ(summary.lastActivityAt, std::nullopt);
}
