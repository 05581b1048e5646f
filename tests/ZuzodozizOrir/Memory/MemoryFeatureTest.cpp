// Whether Memory exists in a build, the listen control's stored value, and the live activity's content.
#include "ZuzodozizOrir/Memory/MemoryFeature.h"

#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/WatchHandoff/KeyValueStore.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using Build = MemoryFeature::Build;
using Phase = MemoryListenMachine::Phase;
using Reason = MemoryListenMachine::PauseReason;
using Status = MemoryActivityContent::Status;

// The whole version string must parse as numbers split by single dots, and the result must be at
// least 1.1. Parts compare as numbers, so "1.10" passes because 10 is above 1, while "1.0.9" fails
// on its second part. "2.0.x" fails although its first two parts would be high enough, and a bare
// "1" counts as lower than 1.1.
TEST(MemoryFeature, ReleaseBuildsFollowTheVersionOnly)
{
    const struct {
        const char *version;
        bool included;
    } cases[] = {
        {"1.1", true},   {"1.1.0", true},  {"1.10", true},  {"2.0", true},
        {"3.0.7", true}, {"2.0.x", false}, {"1.0", false},  {"1.0.9", false},
        {"0.9", false},  {"1", false},     {"", false},     {"1.x", false},
        {"1..1", false}, {"1.1.", false},  {"+1.1", false}, {" 1.1", false},
    };
    for (const auto &c : cases) {
        // The switch and the launch argument never turn on a release build.
        EXPECT_EQ(MemoryFeature::isEnabled(Build::release, QString::fromUtf8(c.version),
                                           {u"-memory-enabled"_qs}, true),
                  c.included)
            << c.version;
    }
}

TEST(MemoryFeature, DebugBuildsFollowTheSwitchOrTheWholeArgument)
{
    // Version 2.0 would be included in a release build, so the false here shows that a debug build
    // does not look at the version.
    EXPECT_FALSE(MemoryFeature::isEnabled(Build::debug, u"2.0"_qs, {u"-other"_qs}, false));
    EXPECT_TRUE(MemoryFeature::isEnabled(Build::debug, u"0.1"_qs, {u"-x"_qs, u"-memory-enabled"_qs}, false));
    // The argument has to equal one list entry exactly. Neither a value after an equals sign nor a
    // trailing space is tolerated.
    EXPECT_FALSE(MemoryFeature::isEnabled(Build::debug, u"2.0"_qs, {u"-memory-enabled=1"_qs}, false));
    EXPECT_FALSE(MemoryFeature::isEnabled(Build::debug, u"2.0"_qs, {u"-memory-enabled "_qs}, false));
    // The switch alone is enough, even with an empty version and no arguments.
    EXPECT_TRUE(MemoryFeature::isEnabled(Build::debug, u""_qs, {}, true));
    EXPECT_TRUE(MemoryFeature::showsDebugToggle(Build::debug));
    EXPECT_FALSE(MemoryFeature::showsDebugToggle(Build::release));
}

TEST(MemoryControlState, WritesOnlyChanges)
{
    // With no store the state reads as off and a write reports no change, so a null pointer is
    // valid input for both calls.
    EXPECT_FALSE(MemoryControlState::isOn(nullptr));
    EXPECT_FALSE(MemoryControlState::set(true, nullptr));

    MemoryKeyValueStore store;
    EXPECT_FALSE(MemoryControlState::isOn(&store));
    // The first write counts as a change even when it writes the off value.
    EXPECT_TRUE(MemoryControlState::set(false, &store));
    // The return value says whether the stored value changed, not what was written. Repeating a
    // value gives false, and so does any write that fails.
    EXPECT_FALSE(MemoryControlState::set(false, &store));
    EXPECT_TRUE(MemoryControlState::set(true, &store));
    EXPECT_TRUE(MemoryControlState::isOn(&store));
    EXPECT_FALSE(MemoryControlState::set(true, &store));
    EXPECT_TRUE(MemoryControlState::set(false, &store));
    EXPECT_FALSE(MemoryControlState::isOn(&store));
    // Turning the control off stores the text "false" under the key instead of removing the key.
    EXPECT_EQ(store.value(u"memory.control.isOn"_qs), QByteArray("false"));

    // A store that cannot keep the value has not changed.
    store.failWrites = true;
    // The store holds false here, so writing true would be a real change. The false result
    // therefore comes from the failed write and not from an equal value.
    EXPECT_FALSE(MemoryControlState::set(true, &store));
}

TEST(MemoryActivityContent, ContentForEachPhase)
{
    const QDateTime since = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    // Off and refused give no content at all. The collecting flag changes the text only while
    // listening: the starting row keeps its own text although the flag is true. The last expected
    // field is true only for a paused phase in the background, as the two user-pause rows show by
    // differing in that input alone.
    const struct {
        Phase phase;
        bool collecting;
        bool background;
        std::optional<MemoryActivityContent> expected;
    } cases[] = {
        {Phase::off(), true, true, std::nullopt},
        {Phase::refused(u"No."_qs), true, true, std::nullopt},
        {Phase::starting(), true, true,
         MemoryActivityContent{Status::listening, u"Starting\u2026"_qs, since, false}},
        {Phase::listening(), true, true,
         MemoryActivityContent{Status::listening, u"Hearing a conversation"_qs, since, false}},
        {Phase::listening(), false, true,
         MemoryActivityContent{Status::listening, u"Waiting for speech"_qs, since, false}},
        {Phase::paused(Reason::user), false, true,
         MemoryActivityContent{Status::paused, u"Paused"_qs, since, true}},
        {Phase::paused(Reason::user), false, false,
         MemoryActivityContent{Status::paused, u"Paused"_qs, since, false}},
        {Phase::paused(Reason::interruption), true, true,
         MemoryActivityContent{Status::paused, u"Paused for a call or alarm"_qs, since, true}},
        {Phase::paused(Reason::background), false, false,
         MemoryActivityContent{Status::paused, u"Paused when you left Tarsel"_qs, since, false}},
        {Phase::paused(Reason::microphoneInUse), false, true,
         MemoryActivityContent{Status::paused, u"Paused while Walkie uses the mic"_qs, since, true}},
        {Phase::paused(Reason::noInput), false, true,
         MemoryActivityContent{Status::paused, u"No microphone connected"_qs, since, true}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MemoryActivityContent::make(c.phase, c.collecting, since, c.background), c.expected)
            << int(c.phase.kind) << ' ' << int(c.phase.reason) << ' ' << c.collecting;
    }
}

TEST(MemoryActivityContent, JsonRoundTripAndStrictValues)
{
    const MemoryActivityContent content{Status::paused, u"Paused"_qs,
                                        QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC), true};
    const nlohmann::json json = content.toJson();
    // Exactly four keys are written, so adding a field to the content has to be matched by a
    // change here.
    EXPECT_EQ(json.size(), 4u);
    EXPECT_EQ(json["status"], "paused");
    EXPECT_EQ(MemoryActivityContent::fromJson(json), content);

    // Unknown keys are ignored when reading, so content that carries an additional field still
    // decodes to the same value.
    nlohmann::json withExtra = json;
    withExtra["later"] = 1;
    EXPECT_EQ(MemoryActivityContent::fromJson(withExtra), content);

    // Every key is required, and null is treated like a missing key. Each case starts from a fresh
    // copy of the valid object, so just one thing is wrong at a time.
    for (const char *key : {"status", "detail", "onSince", "canResume"}) {
        nlohmann::json missing = json;
        missing.erase(key);
        EXPECT_THROW(MemoryActivityContent::fromJson(missing), DecodingError) << key;
        nlohmann::json null = json;
        null[key] = nullptr;
        EXPECT_THROW(MemoryActivityContent::fromJson(null), DecodingError) << key;
    }
    // The type is right here but the word is not a known status, and that throws instead of
    // falling back to a default.
    nlohmann::json unknownStatus = json;
    unknownStatus["status"] = "stopped";
    EXPECT_THROW(MemoryActivityContent::fromJson(unknownStatus), DecodingError);
    // The text "true" is not converted to a boolean.
    nlohmann::json wrongType = json;
    wrongType["canResume"] = "true";
    EXPECT_THROW(MemoryActivityContent::fromJson(wrongType), DecodingError);
}
