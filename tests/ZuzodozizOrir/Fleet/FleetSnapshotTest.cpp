// The glance snapshot: built from the state, its JSON, freshness and the shared store.
#include "../Store/StoreFixtures.h"

#include "ZuzodozizOrir/Fleet/FleetSnapshot.h"
#include "ZuzodozizOrir/Store/CompanionState.h"
#include "ZuzodozizOrir/WatchHandoff/KeyValueStore.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using namespace StoreFixtures;

namespace {

// Fixed UTC clock that the snapshots here are dated from, so ages and the stored seconds value
// come out the same on any machine and in any time zone.
const QDateTime now(QDate(2026, 12, 15), QTime(10, 0), QTimeZone::utc());

// Eight of the nine bots are visible, so the hidden first one must not use up a place and the last
// two must fall past the limit of six.
TEST(FleetSnapshot, FirstSixVisibleBotsWithTheirWordsAndLines)
{
    CompanionState state;
    // Each row pins one rule of precedence. Busy beats unread, so "busy" is working and not
    // notifying. A non-empty mascotExpression beats busy and leaves the line empty, as "asleep"
    // shows. An empty expression counts as none, so "blank" is working again.
    state.bots = {bot("h", "th", {{"hidden", true}, {"busy", true}}),
                  bot("busy", "t1", {{"busy", true}, {"unread", true}}),
                  bot("news", "t2", {{"unread", true}}),
                  bot("asleep", "t3", {{"busy", true}, {"mascotExpression", "sleeping"}}),
                  bot("blank", "t4", {{"busy", true}, {"mascotExpression", ""}}),
                  bot("quiet", "t5"),
                  bot("own", "t6", {{"mascotExpression", "surprised"}}),
                  bot("seventh", "t7", {{"busy", true}}),
                  bot("eighth", "t8")};
    // The approval sits in the thread of the bot "busy", whose expected state and line below stay
    // those of a working bot.
    state.messages["t1"] = {approval("c1", 1, "r1")};
    const FleetSnapshot snapshot = fleetSnapshot(state, FleetMood::needsYou(1), now);
    // The fields are id, name, color, state and line. The line is filled for working and notifying
    // bots and empty for the others in this list.
    const QList<FleetBotSnapshot> expected = {
        {"busy", "busy", "blue", "working", QString::fromUtf8("Working \u2014 busy")},
        {"news", "news", "blue", "notifying", QString::fromUtf8("Done \u2014 news has news")},
        {"asleep", "asleep", "blue", "sleeping", ""},
        {"blank", "blank", "blue", "working", QString::fromUtf8("Working \u2014 blank")},
        {"quiet", "quiet", "blue", "idle", ""},
        {"own", "own", "blue", "surprised", ""},
    };
    // Comparing whole lists also pins the order of the bots and the length of six.
    EXPECT_EQ(snapshot.bots, expected);
    EXPECT_EQ(snapshot.moodState, "notifying");
    EXPECT_EQ(snapshot.moodLabel, "1 needs you");
    EXPECT_EQ(snapshot.pendingApprovalCount, 1);
    EXPECT_EQ(snapshot.pendingRequestLabel(), "1 request");
    EXPECT_EQ(snapshot.version, 1);

    // The state still holds the approval message, yet under the offline mood there is no request
    // label, so the message alone does not produce one.
    const FleetSnapshot offline = fleetSnapshot(state, FleetMood::offline(), now);
    EXPECT_EQ(offline.moodState, "sleepy");
    EXPECT_EQ(offline.pendingRequestLabel(), std::nullopt);
    // The label is singular for 1 and plural for 3, and there is none for 0. A negative count is
    // raised to 0 when the snapshot is made.
    EXPECT_EQ(FleetSnapshot::make("idle", "Up to date", 3, {}, now).pendingRequestLabel(), "3 requests");
    EXPECT_EQ(FleetSnapshot::make("idle", "Up to date", -2, {}, now).pendingApprovalCount, 0);
    EXPECT_EQ(FleetSnapshot::make("idle", "Up to date", 0, {}, now).pendingRequestLabel(), std::nullopt);
}

TEST(FleetSnapshot, RefreshDelayOnlyForUnchangedContent)
{
    const FleetSnapshot current =
        FleetSnapshot::make("idle", "Up to date", 0, {{"b", "B", "red", "idle", ""}}, now);
    // Builds a snapshot with the same bot as the current one. A negative secondsAgo dates it in
    // the future, and another label makes its content differ.
    const auto previous = [&](int secondsAgo, QString label = "Up to date") {
        return FleetSnapshot::make("idle", label, 0, {{"b", "B", "red", "idle", ""}},
                                   now.addSecs(-secondsAgo));
    };
    // The delay is what remains of 900 seconds: 900 - 100 = 800. At 1000 seconds it stops at 0
    // instead of going negative, and a snapshot dated 30 seconds ahead gives 900, not 930. The
    // generation times differ in these calls, so they do not count as content.
    EXPECT_EQ(current.refreshDelay(previous(100), now), 800);
    EXPECT_EQ(current.refreshDelay(previous(1000), now), 0);
    EXPECT_EQ(current.refreshDelay(previous(-30), now), 900);
    // No value means there is nothing to wait for, because the content differs or no previous
    // snapshot exists. That is distinct from 0, which is unchanged content whose time has run out.
    EXPECT_EQ(current.refreshDelay(previous(100, "Working"), now), std::nullopt);
    EXPECT_EQ(current.refreshDelay(std::nullopt, now), std::nullopt);
    FleetSnapshot otherLine = previous(100);
    // A change in one bot's line is enough to make the content differ, even with the mood and
    // count equal.
    otherLine.bots[0].line = "x";
    EXPECT_EQ(current.refreshDelay(otherLine, now), std::nullopt);
}

TEST(FleetSnapshot, StoredJsonReadsStrictlyAndFreshnessEndsAt900Seconds)
{
    MemoryKeyValueStore store;
    const FleetSnapshot snapshot =
        FleetSnapshot::make("working", "Working", 2, {{"b", "B", "red", "working", "Working — B"}}, now);
    FleetSnapshotStore::publish(snapshot, &store);
    const auto stored = nlohmann::json::parse(store.value(FleetSnapshotStore::key).value().toStdString());
    // Seconds since 2001-01-01 UTC.
    EXPECT_DOUBLE_EQ(stored["generatedAt"].get<double>(), 819021600.0);
    EXPECT_EQ(
        stored["bots"][0],
        (nlohmann::json{
            {"id", "b"}, {"name", "B"}, {"color", "red"}, {"state", "working"}, {"line", "Working — B"}}));
    // Equality covers the generation time too, so the date must survive the trip through seconds.
    EXPECT_EQ(FleetSnapshotStore::read(&store), snapshot);
    // The limit is exclusive: 899 seconds is still fresh and 900 is not. A reader whose clock is
    // 60 seconds behind the snapshot still gets it.
    EXPECT_EQ(FleetSnapshotStore::readFresh(now.addSecs(899), &store), snapshot);
    EXPECT_EQ(FleetSnapshotStore::readFresh(now.addSecs(900), &store), std::nullopt);
    EXPECT_EQ(FleetSnapshotStore::readFresh(now.addSecs(-60), &store), snapshot);
    EXPECT_EQ(FleetSnapshotStore::read(nullptr), std::nullopt);

    // Each row edits the stored JSON by merging change and then erasing removed, if set. The count
    // is the one expected after reading, so -4 comes back as 0, while the text "2" makes the whole
    // snapshot unreadable.
    const struct {
        const char *name;
        nlohmann::json change;
        const char *removed;
        std::optional<int> count; // none: unreadable
    } rows[] = {
        {"as written", nlohmann::json::object(), nullptr, 2},
        {"no count", nlohmann::json::object(), "pendingApprovalCount", 0},
        {"null count", {{"pendingApprovalCount", nullptr}}, nullptr, 0},
        {"negative count", {{"pendingApprovalCount", -4}}, nullptr, 0},
        {"count as text", {{"pendingApprovalCount", "2"}}, nullptr, std::nullopt},
        {"version 2", {{"version", 2}}, nullptr, 2},
        {"no bots", nlohmann::json::object(), "bots", std::nullopt},
        {"bot without line",
         {{"bots", {{{"id", "b"}, {"name", "B"}, {"color", "c"}, {"state", "idle"}}}}},
         nullptr,
         std::nullopt},
        {"no mood", nlohmann::json::object(), "moodState", std::nullopt},
        {"date as text", {{"generatedAt", "2026-12-15T10:00:00Z"}}, nullptr, std::nullopt},
        {"extra keys", {{"widgetHint", 1}}, nullptr, 2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Work on a copy, so that one row's edit does not leak into the next.
        nlohmann::json value = stored;
        // The merge is shallow: a "bots" entry replaces the whole array, which is how the row with
        // the incomplete bot gets its single element.
        value.update(row.change);
        if (row.removed)
            value.erase(row.removed);
        store.setValue(FleetSnapshotStore::key, QByteArray::fromStdString(value.dump()));
        const std::optional<FleetSnapshot> read = FleetSnapshotStore::read(&store);
        EXPECT_EQ(read.has_value(), row.count.has_value());
        // The presence check above does not stop the test, so both optionals are tested before
        // they are dereferenced.
        if (read && row.count) {
            EXPECT_EQ(read->pendingApprovalCount, *row.count);
        }
    }
    store.setValue(FleetSnapshotStore::key, "not json");
    EXPECT_EQ(FleetSnapshotStore::read(&store), std::nullopt);
}

TEST(FleetSnapshot, ASecondProcessReadsWhatTheFirstPublished)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("group.com.tarsel.companion.json");
    JsonFileKeyValueStore writer(path);
    FleetSnapshotStore::publish(FleetSnapshot::make("idle", "Up to date", 0, {}, now), &writer);
    // Another mood and a time five seconds later make this differ from the first snapshot, so the
    // comparison below fails if the first one is still in the file.
    const FleetSnapshot second = FleetSnapshot::make("working", "Working", 0, {}, now.addSecs(5));
    FleetSnapshotStore::publish(second, &writer);
    // A separate store object on the same path shares no memory with the writer, so it can get the
    // snapshot only from the file.
    const JsonFileKeyValueStore reader(path);
    EXPECT_EQ(FleetSnapshotStore::read(&reader), second);
    // The file must not be readable by the group or by other users.
    EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

} // namespace
