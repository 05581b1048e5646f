// The listening decisions: recognition legs, failure counting, the silence deadline, the input route and
// the listen state machine's whole transition table.
#include "ZuzodozizOrir/Json/EnumText.h"
#include "ZuzodozizOrir/Memory/MemoryListenMachine.h"
#include "ZuzodozizOrir/Memory/MemoryRecognitionPlanner.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ZuzodozizOrir;

namespace {
using Action = MemoryRecognitionPlanner::Action;
using Machine = MemoryListenMachine;
using Phase = Machine::Phase;
using Event = Machine::Event;
using EK = Event::Kind;
using Effect = Machine::Effect;
using Reason = Machine::PauseReason;
} // namespace

TEST(MemoryRecognitionPlanner, DecisionTable)
{
    // Preferred 50 s, maximum 60 s; a running leg started at 100.
    const struct {
        // With no leg, only speech matters: it starts one, and the time and the early flag are
        // ignored. With a leg, missing speech ends it. With a leg and speech, the early flag
        // rotates at once, even at an age of 1 s. Otherwise age decides: at 155 the leg is 55 s
        // old, which is past the preferred 50 but under the maximum 60, so it rotates only if it
        // is quiet. Both limits are inclusive, so 150 rotates when quiet and 160 rotates even in
        // the middle of speech.
        bool leg;
        bool speaking, quiet;
        double now;
        bool early;
        Action expected;
    } cases[] = {
        {false, false, true, 500, true, Action::none},
        {false, true, false, 500, false, Action::startLeg},
        {true, false, false, 500, false, Action::endLeg}, // idle legs end even when over age
        {true, true, false, 101, true, Action::rotateLeg},
        {true, true, false, 160, false, Action::rotateLeg}, // exactly the maximum, mid-speech
        {true, true, false, 159.9, false, Action::none},
        {true, true, false, 155, false, Action::none},
        {true, true, true, 155, false, Action::rotateLeg},
        {true, true, true, 150, false, Action::rotateLeg},
        {true, true, true, 149.9, false, Action::none},
    };
    for (const auto &c : cases) {
        // A new planner for each row keeps one row's leg from leaking into the next.
        MemoryRecognitionPlanner planner(50, 60, 3);
        if (c.leg)
            planner.legStarted(100);
        EXPECT_EQ(planner.decide(c.speaking, c.quiet, c.now, c.early), c.expected)
            << c.leg << c.speaking << c.quiet << c.now << c.early;
    }
}

TEST(MemoryRecognitionPlanner, FailuresInARow)
{
    // The third argument is the failure limit: recordFailure returns true once that many failures
    // have come in a row.
    MemoryRecognitionPlanner planner(50, 60, 3);
    EXPECT_FALSE(planner.recordFailure());
    EXPECT_FALSE(planner.recordFailure());
    // Two failures are on record at this point. The count has to be back at zero before the next
    // failure, or that one would be the third and return true too soon.
    planner.recordResult();
    planner.legStarted(0);
    planner.legEnded();
    EXPECT_FALSE(planner.hasLeg());
    EXPECT_FALSE(planner.recordFailure());
    EXPECT_FALSE(planner.recordFailure());
    EXPECT_TRUE(planner.recordFailure());
    // Reaching the limit does not reset the count. Further failures keep returning true, and the
    // count goes on to 4.
    EXPECT_TRUE(planner.recordFailure());
    EXPECT_EQ(planner.consecutiveFailures(), 4);

    // An error is benign only if domain and code match as a pair. Code 1110 is benign in one
    // domain and not in another, and the empty-hypothesis code counts only under its own domain.
    // Domains are compared case-sensitively, as the lower-case Cocoa row shows.
    const struct {
        QStringView domain;
        qint64 code;
        bool benign;
    } errors[] = {
        {u"kAFAssistantErrorDomain", 1110, true},
        {u"kAFAssistantErrorDomain", 203, true},
        {u"kAFAssistantErrorDomain", 1, false},
        {u"kLSRErrorDomain", 301, true},
        {u"kLSRErrorDomain", 1110, false},
        {u"NSCocoaErrorDomain", 3072, true},
        {u"NSCocoaErrorDomain", 3071, false},
        {u"nscocoaerrordomain", 3072, false},
        {PocketSphinxOutcome::domain, PocketSphinxOutcome::emptyHypothesis, true},
        {PocketSphinxOutcome::domain, PocketSphinxOutcome::utteranceNotStarted, false},
        {PocketSphinxOutcome::domain, PocketSphinxOutcome::decodeFailed, false},
        {PocketSphinxOutcome::domain, PocketSphinxOutcome::modelNotLoaded, false},
        {u"kAFAssistantErrorDomain", PocketSphinxOutcome::emptyHypothesis, false},
    };
    for (const auto &e : errors)
        EXPECT_EQ(MemoryRecognitionPlanner::isBenignRecognizerError(e.domain, e.code), e.benign)
            << e.domain.toString().toStdString() << " " << e.code;
}

TEST(MemorySilenceDeadline, ExpiresAfterTheDurationWithoutSpeech)
{
    // The standard duration is 120 s, counted here from time 0. The limit is inclusive: 119.9 is
    // still inside and 120 has expired.
    MemorySilenceDeadline deadline(MemorySilenceDeadline::standardDuration, 0);
    EXPECT_FALSE(deadline.hasExpired(119.9));
    EXPECT_TRUE(deadline.hasExpired(120));
    // Speech at 100 moves the expiry to 100 + 120 = 220.
    deadline.observedSpeech(100);
    EXPECT_FALSE(deadline.hasExpired(219));
    EXPECT_TRUE(deadline.hasExpired(220));
    // A report of speech older than the latest one must not pull the deadline back. If it did, the
    // expiry would be 50 + 120 = 170 and the check at 219 would fail.
    deadline.observedSpeech(50);
    EXPECT_FALSE(deadline.hasExpired(219));
}

TEST(MemoryRouteSource, OnlyTheFirstPortCounts)
{
    // No input port at all falls back to the phone's own microphone.
    EXPECT_EQ(MemoryRouteSource::source({}), MemoryCaptureSource::iPhone);
    EXPECT_EQ(MemoryRouteSource::source({"BluetoothHFP"}), MemoryCaptureSource::bluetoothMic);
    // Car audio is grouped with the Bluetooth microphones, since there is no separate source for
    // it in this mapping.
    EXPECT_EQ(MemoryRouteSource::source({"CarAudio"}), MemoryCaptureSource::bluetoothMic);
    // These two lists hold a Bluetooth and a built-in port in opposite orders and give opposite
    // answers, so callers must keep the order of the ports.
    EXPECT_EQ(MemoryRouteSource::source({"BluetoothLE", "MicrophoneBuiltIn"}),
              MemoryCaptureSource::bluetoothMic);
    EXPECT_EQ(MemoryRouteSource::source({"MicrophoneBuiltIn", "BluetoothHFP"}), MemoryCaptureSource::iPhone);
    // Port names are matched with exact case, and a name that is not recognised counts as the
    // phone.
    EXPECT_EQ(MemoryRouteSource::source({"bluetoothhfp"}), MemoryCaptureSource::iPhone);
}

namespace {

// Puts a machine into `phase` through the events a listening loop would send.
Machine machineIn(const Phase &phase)
{
    // Every phase is reached through handle, so the setup itself relies on transitions that the
    // table below also checks. A broken transition can therefore show up first as a failure in
    // this helper.
    Machine machine;
    switch (phase.kind) {
    case Phase::Kind::off:
        break;
    case Phase::Kind::starting:
        machine.handle({EK::start});
        break;
    case Phase::Kind::listening:
        machine.handle({EK::start});
        machine.handle({EK::captureStarted});
        break;
    case Phase::Kind::paused:
        // A pause needs a running machine first. From off, the pause and interruption events are
        // ignored, so without this start the machine would stay off. Starting is enough; capture
        // does not have to be confirmed.
        machine.handle({EK::start});
        switch (phase.reason) {
        case Reason::user:
            machine.handle({EK::pause});
            break;
        case Reason::interruption:
            machine.handle({EK::interruptionBegan});
            break;
        case Reason::background:
            // The false is what causes the pause. The same event with true leaves a listening
            // machine as it is.
            machine.handle({EK::enteredBackground, false});
            break;
        case Reason::microphoneInUse:
            machine.handle({EK::microphoneClaimed});
            break;
        case Reason::noInput:
            // False means that no input is available on the new route. With true, a starting
            // machine would restart capture instead of pausing.
            machine.handle({EK::routeChanged, false});
            break;
        }
        break;
    case Phase::Kind::refused:
        // The middle value only fills its place so that the refusal text lands in the third field.
        machine.handle({EK::refused, false, phase.text});
        break;
    }
    // This is an EXPECT because the ASSERT macros return without a value and so cannot be used in
    // a function that returns one. On a mismatch the machine is still returned and the caller's
    // own checks run as well.
    EXPECT_EQ(machine.phase(), phase);
    return machine;
}

// Gives a readable label for failure messages. The reason number means something only for a paused
// phase, and the text only for a refused one.
std::string describe(const Phase &phase)
{
    return std::to_string(int(phase.kind)) + "/" + std::to_string(int(phase.reason)) + "/" +
           phase.text.toStdString();
}

} // namespace

TEST(MemoryListenMachine, TransitionTable)
{
    const Phase off = Phase::off(), starting = Phase::starting(), listening = Phase::listening();
    const Phase refused = Phase::refused("No.");
    const Effect none = Effect::none(), start = Effect::startCapture(), restart = Effect::restartCapture();
    // Both effects stop capture and differ in their flag. The table expects false for pauses that
    // may soon resume (user, interruption, lost input, claimed microphone) and true when listening
    // ends or the app leaves for the background without permission to go on.
    const Effect keep = Effect::stopCapture(false), flush = Effect::stopCapture(true);
    const auto paused = [](Reason r) { return Phase::paused(r); };

    // Each kind of pause is lifted by its own event: the end of an interruption with true, a
    // usable route, the return to the foreground, or the release of the microphone. The same event
    // under another pause reason changes nothing. Start and resume work for the user's own pause
    // and for others, but resume does not leave off or refused, where only start does. A late
    // captureStarted cannot revive a machine that is off or paused. Stop from a pause still
    // flushes, while a refusal during a pause has no effect to carry out.
    const struct {
        Phase from;
        Event event;
        Phase to;
        Effect effect;
    } cases[] = {
        // The user's commands.
        {off, {EK::start}, starting, start},
        {starting, {EK::start}, starting, none},
        {listening, {EK::start}, listening, none},
        {paused(Reason::interruption), {EK::start}, starting, start},
        {refused, {EK::start}, starting, start},
        {off, {EK::pause}, off, none},
        {listening, {EK::pause}, paused(Reason::user), keep},
        {starting, {EK::pause}, paused(Reason::user), keep},
        {paused(Reason::interruption), {EK::pause}, paused(Reason::user), none},
        {refused, {EK::pause}, refused, none},
        {off, {EK::resume}, off, none},
        {listening, {EK::resume}, listening, none},
        {paused(Reason::user), {EK::resume}, starting, start},
        {paused(Reason::background), {EK::resume}, starting, start},
        {refused, {EK::resume}, refused, none},
        {off, {EK::stop}, off, none},
        {listening, {EK::stop}, off, flush},
        {paused(Reason::noInput), {EK::stop}, off, flush},
        {refused, {EK::stop}, off, flush},
        // The loop's and the platform's events.
        {listening, {EK::silenceTimeout}, off, flush},
        {starting, {EK::silenceTimeout}, off, flush},
        {paused(Reason::user), {EK::silenceTimeout}, paused(Reason::user), none},
        {starting, {EK::captureStarted}, listening, none},
        {listening, {EK::captureStarted}, listening, none},
        {off, {EK::captureStarted}, off, none},
        {paused(Reason::user), {EK::captureStarted}, paused(Reason::user), none},
        {listening, {EK::interruptionBegan}, paused(Reason::interruption), keep},
        {off, {EK::interruptionBegan}, off, none},
        {paused(Reason::interruption), {EK::interruptionEnded, true}, starting, start},
        {paused(Reason::interruption), {EK::interruptionEnded, false}, paused(Reason::interruption), none},
        {paused(Reason::user), {EK::interruptionEnded, true}, paused(Reason::user), none},
        {listening, {EK::interruptionEnded, true}, listening, none},
        {listening, {EK::mediaServicesReset}, starting, restart},
        {paused(Reason::user), {EK::mediaServicesReset}, paused(Reason::user), none},
        {off, {EK::mediaServicesReset}, off, none},
        {listening, {EK::routeChanged, true}, starting, restart},
        {starting, {EK::routeChanged, true}, starting, restart},
        {listening, {EK::routeChanged, false}, paused(Reason::noInput), keep},
        {paused(Reason::noInput), {EK::routeChanged, true}, starting, start},
        {paused(Reason::noInput), {EK::routeChanged, false}, paused(Reason::noInput), none},
        {paused(Reason::user), {EK::routeChanged, true}, paused(Reason::user), none},
        {off, {EK::routeChanged, true}, off, none},
        {listening, {EK::enteredBackground, true}, listening, none},
        {listening, {EK::enteredBackground, false}, paused(Reason::background), flush},
        {paused(Reason::background), {EK::enteredForeground}, starting, start},
        {paused(Reason::microphoneInUse), {EK::enteredForeground}, paused(Reason::microphoneInUse), none},
        {listening, {EK::enteredForeground}, listening, none},
        {listening, {EK::microphoneClaimed}, paused(Reason::microphoneInUse), keep},
        {paused(Reason::user), {EK::microphoneClaimed}, paused(Reason::user), none},
        {paused(Reason::microphoneInUse), {EK::microphoneReleased}, starting, start},
        {paused(Reason::user), {EK::microphoneReleased}, paused(Reason::user), none},
        {off, {EK::refused, false, "Nope."}, Phase::refused("Nope."), none},
        {listening, {EK::refused, false, "Nope."}, Phase::refused("Nope."), flush},
        {paused(Reason::user), {EK::refused, false, "Nope."}, Phase::refused("Nope."), none},
        {refused, {EK::refused, false, "Nope."}, Phase::refused("Nope."), none},
    };
    for (const auto &c : cases) {
        // Rows are independent, because each one builds its own machine in the starting phase of
        // the row.
        Machine machine = machineIn(c.from);
        // One call to handle both moves the machine and returns the effect for the caller to carry
        // out. The result is kept so that phase and effect can be checked separately.
        const Effect effect = machine.handle(c.event);
        const std::string where = describe(c.from) + " event " + std::to_string(int(c.event.kind));
        EXPECT_EQ(machine.phase(), c.to) << where << " -> " << describe(machine.phase());
        EXPECT_EQ(effect, c.effect) << where;
    }
}

TEST(MemoryListenMachine, AUserPauseIsNotEndedByTheWorld)
{
    Machine machine = machineIn(Phase::listening());
    // The user's pause arrives while the machine is already paused by the interruption and
    // replaces the stored reason. If the old reason stayed, the end of the interruption would
    // match it and start capture again against the user's wish.
    machine.handle({EK::interruptionBegan});
    machine.handle({EK::pause});
    EXPECT_EQ(machine.handle({EK::interruptionEnded, true}), Effect::none());
    EXPECT_EQ(machine.phase(), Phase::paused(Reason::user));
}

TEST(MemoryListenMachine, StatusAndIndicators)
{
    // On and capturing are separate questions. Every pause still counts as on but does not
    // capture, while starting already counts as capturing before audio is confirmed. A refusal
    // counts as not on, and its status text is the refusal message itself.
    const struct {
        Phase phase;
        const char16_t *status;
        bool on, capturing;
    } cases[] = {
        {Phase::off(), u"Memory is off", false, false},
        {Phase::starting(), u"Starting\u2026", true, true},
        {Phase::listening(), u"Listening", true, true},
        {Phase::paused(Reason::user), u"Paused", true, false},
        {Phase::paused(Reason::interruption), u"Paused by a call or Siri", true, false},
        {Phase::paused(Reason::background), u"Paused while Tarsel is in the background", true, false},
        {Phase::paused(Reason::microphoneInUse), u"Paused while Walkie or dictation uses the microphone",
         true, false},
        {Phase::paused(Reason::noInput), u"Paused: no microphone available", true, false},
        {Phase::refused(MemoryRefusal::recognizerFailing()),
         u"Speech recognition stopped working. Turn Listen off and on to try again.", false, false},
    };
    for (const auto &c : cases) {
        const Machine machine = machineIn(c.phase);
        EXPECT_EQ(machine.statusText(), QString::fromUtf16(c.status));
        EXPECT_EQ(machine.isOn(), c.on) << describe(c.phase);
        EXPECT_EQ(machine.isCapturing(), c.capturing) << describe(c.phase);
        // The recording indicator follows capturing and not the on state, so it is hidden during a
        // pause and already shown while starting.
        EXPECT_EQ(machine.shouldShowRecordingIndicator(), c.capturing);
    }
    // Reasons are read by their exact names. A different capital letter gives no value instead of
    // a close match.
    EXPECT_EQ(fromString<Reason>(u"microphoneInUse"), Reason::microphoneInUse);
    EXPECT_FALSE(fromString<Reason>(u"User"));
}

TEST(MemoryRefusal, OnDeviceNeedsBothARecogniserAndOnDeviceSupport)
{
    const QString expected = QStringLiteral("On-device speech recognition isn't available for Welsh on this "
                                            "iPhone. Memory never sends audio to a "
                                            "server, so it can't listen in this language.");
    // A single missing condition is enough to refuse, and the message is the same whichever one is
    // missing. An empty optional means that there is no refusal. The language name is inserted
    // into the text as it was passed in.
    EXPECT_EQ(MemoryRefusal::onDevice(false, false, "Welsh"), expected);
    EXPECT_EQ(MemoryRefusal::onDevice(true, false, "Welsh"), expected);
    EXPECT_EQ(MemoryRefusal::onDevice(false, true, "Welsh"), expected);
    EXPECT_EQ(MemoryRefusal::onDevice(true, true, "Welsh"), std::nullopt);
}
