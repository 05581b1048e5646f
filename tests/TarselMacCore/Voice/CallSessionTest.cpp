/*
 * Drives a voice call's state machine with events and compares the effects it returns, its phase
 * and its queue of sentences still to be spoken. Helpers build sessions in a given phase by
 * replaying events, and show() turns effects into text for comparison. A table tries single events
 * from those starting points, and the later tests follow longer sequences, where earlier events
 * decide what a later one does. No audio or network is involved, as effects are only returned as
 * values.
 */
#include "TarselMacCore/Voice/CallSession.h"
#include "Platform/PlatformWords.h"

#include <gtest/gtest.h>

#include <functional>

using namespace TarselMacCore;
namespace E = CallEvents;
namespace F = CallEffects;
using ZuzodozizOrir::Message;

namespace {

// The words to be spoken sit in tool.spoken, and the message's own text stays unset. The role can
// be changed to build a user message that the session must pass over.
Message narration(const QString &spoken, Message::Role role = Message::Role::bot)
{
    Message m;
    m.id = u"n-"_qs + spoken;
    m.role = role;
    m.kind = Message::Kind::activity;
    ZuzodozizOrir::ToolActivity tool;
    tool.name = u"shell"_qs;
    tool.spoken = spoken;
    m.tool = tool;
    return m;
}

// A plain text message. The session ignores these in NewMessages, since the answer to be spoken
// arrives with TeammateSettled instead.
Message reply(const QString &text)
{
    Message m;
    m.id = u"r"_qs;
    m.kind = Message::Kind::text;
    m.text = text;
    return m;
}

// The last return is reached without a check, so an effect type added later needs its own branch
// above it or it would print as stopSpeaking.
QString show(const CallEffect &effect)
{
    if (auto *s = std::get_if<F::Send>(&effect))
        return u"send("_qs + s->text + u")"_qs;
    if (auto *s = std::get_if<F::Speak>(&effect))
        return u"speak("_qs + s->text + u")"_qs;
    if (std::holds_alternative<F::StartListening>(effect))
        return u"startListening"_qs;
    if (std::holds_alternative<F::StopListening>(effect))
        return u"stopListening"_qs;
    return u"stopSpeaking"_qs;
}

// Keeps the order of the effects, which the tests compare too. An empty list gives an empty
// string, the expected value wherever an event must have no effect.
QString show(const QList<CallEffect> &effects)
{
    QStringList parts;
    for (const CallEffect &e : effects)
        parts << show(e);
    return parts.join(u", "_qs);
}

// Sessions in each live phase, reached through events as the controller would send them.
CallSession listening()
{
    return CallSession{};
}
CallSession waiting()
{
    // The returned effects are dropped here and in the helpers below, because only the resulting
    // state matters to them.
    CallSession s;
    s.handle(E::Heard{u"hello"_qs});
    return s;
}
CallSession waitingBusy()
{
    // The phase stays at waiting, but the session remembers that the teammate has started work.
    // Without that a TeammateSettled event is taken for an old answer and ignored, as the row
    // "settled without busy" shows.
    CallSession s = waiting();
    s.handle(E::TeammateWorking{});
    return s;
}
// Speaking a narration, with another queued, the teammate busy and the reply not yet in.
CallSession speaking()
{
    // The first narration goes straight to being spoken and never stays in the queue, so only
    // "Used search" is left there. That leftover turns up in the expected queue of many rows that
    // start from here.
    CallSession s = waitingBusy();
    s.handle(E::NewMessages{{narration(u"Ran a command"_qs), narration(u"Used search"_qs)}});
    return s;
}
// Speaking the reply: the turn is closed.
CallSession speakingReply()
{
    // With nothing else being spoken the reply starts at once, so the queue is empty while the
    // phase is speaking.
    CallSession s = waitingBusy();
    s.handle(E::TeammateSettled{u"Done."_qs});
    return s;
}

} // namespace

TEST(CallSessionTest, OpeningSession)
{
    // A new session is already in the listening phase but has returned no effect yet. opening()
    // supplies the effect that belongs to that phase.
    CallSession s;
    EXPECT_EQ(s.phase, CallPhase::listening());
    EXPECT_EQ(s.phase.label(), u"Listening\u2026"_qs);
    EXPECT_TRUE(s.lastHeard.isEmpty());
    EXPECT_TRUE(s.queue.isEmpty());
    EXPECT_EQ(show(CallSession::opening()), u"startListening"_qs);
}

TEST(CallSessionTest, TransitionTable)
{
    // The starting state is a function and not a session, so each row gets a fresh one. The queue
    // is the one expected after the event, not before it.
    struct Case {
        const char *what;
        std::function<CallSession()> from;
        CallEvent event;
        QString effects;
        CallPhase phase;
        QStringList queue;
    };
    const auto L = CallPhase::listening(), W = CallPhase::waiting(), S = CallPhase::speaking();
    // Rows are grouped by event and include events that arrive in a phase where they must change
    // nothing. To trace one: "settled while speaking" starts with "Used search" queued, adds
    // "Done." behind it and returns no effect, because a sentence is still being spoken. Hanging
    // up and a failed microphone return both stop effects whatever the phase and leave the queue
    // as it was. An interrupt empties the queue, and returns stopSpeaking only if something was
    // being spoken.
    const std::vector<Case> cases{
        // heard
        {"heard blank while listening", listening, E::Heard{u" \n\t "_qs}, u"startListening"_qs, L, {}},
        {"heard words while listening",
         listening,
         E::Heard{u"  call mom \n"_qs},
         u"stopListening, send(call mom)"_qs,
         W,
         {}},
        {"heard while waiting", waiting, E::Heard{u"more"_qs}, u""_qs, W, {}},
        {"heard while speaking", speaking, E::Heard{u"more"_qs}, u""_qs, S, {u"Used search"_qs}},
        // listenFailed
        {"failed while listening",
         listening,
         E::ListenFailed{u"mic-failed"_qs},
         u"stopListening, stopSpeaking"_qs,
         CallPhase::ended(u"The microphone stopped: no sound input device answered. Check that one is "
                          u"connected, then hang up and try again."_qs),
         {}},
        {"failed while waiting",
         waiting,
         E::ListenFailed{u"mic-not-authorized"_qs},
         u"stopListening, stopSpeaking"_qs,
         CallPhase::ended(Platform::PlatformWords::local(
             u"Allow the microphone for Tarsel in System Settings to make calls."_qs)),
         {}},
        {"failed while speaking",
         speaking,
         E::ListenFailed{u"recognition-error"_qs},
         u"stopListening, stopSpeaking"_qs,
         CallPhase::ended(u"The microphone stopped. Hang up and try again."_qs),
         {u"Used search"_qs}},
        // newMessages
        {"narration while listening",
         listening,
         E::NewMessages{{narration(u"Ran a command"_qs)}},
         u""_qs,
         L,
         {}},
        {"narration while waiting",
         waitingBusy,
         E::NewMessages{{narration(u" \tRan a command\t "_qs)}},
         u"speak(Ran a command)"_qs,
         S,
         {}},
        {"only user and text messages while waiting",
         waitingBusy,
         E::NewMessages{{narration(u"mine"_qs, Message::Role::user), reply(u"hi"_qs)}},
         u""_qs,
         W,
         {}},
        {"narration while speaking is queued",
         speaking,
         E::NewMessages{{narration(u"Updated its memory"_qs)}},
         u""_qs,
         S,
         {u"Used search"_qs, u"Updated its memory"_qs}},
        {"narration after the reply is dropped",
         speakingReply,
         E::NewMessages{{narration(u"late"_qs)}},
         u""_qs,
         S,
         {}},
        {"blank narration is dropped", waitingBusy, E::NewMessages{{narration(u" \t "_qs)}}, u""_qs, W, {}},
        // teammateSettled
        {"settled while listening", listening, E::TeammateSettled{u"hi"_qs}, u""_qs, L, {}},
        {"settled without busy", waiting, E::TeammateSettled{u"old answer"_qs}, u""_qs, W, {}},
        {"settled after busy",
         waitingBusy,
         E::TeammateSettled{u"\n Sure thing. \n"_qs},
         u"speak(Sure thing.)"_qs,
         S,
         {}},
        {"settled with no reply", waitingBusy, E::TeammateSettled{std::nullopt}, u"startListening"_qs, L, {}},
        {"settled with an empty reply",
         waitingBusy,
         E::TeammateSettled{u"  "_qs},
         u"startListening"_qs,
         L,
         {}},
        {"settled while speaking queues the reply last",
         speaking,
         E::TeammateSettled{u"Done."_qs},
         u""_qs,
         S,
         {u"Used search"_qs, u"Done."_qs}},
        {"settled twice", speakingReply, E::TeammateSettled{u"again"_qs}, u""_qs, S, {}},
        // teammateWorking
        {"working while listening", listening, E::TeammateWorking{}, u""_qs, L, {}},
        {"working while waiting", waiting, E::TeammateWorking{}, u""_qs, W, {}},
        {"working while speaking", speaking, E::TeammateWorking{}, u""_qs, S, {u"Used search"_qs}},
        // finishedSpeaking
        {"finished while listening", listening, E::FinishedSpeaking{}, u""_qs, L, {}},
        {"finished while waiting", waiting, E::FinishedSpeaking{}, u""_qs, W, {}},
        {"finished with more queued", speaking, E::FinishedSpeaking{}, u"speak(Used search)"_qs, S, {}},
        {"finished after the reply", speakingReply, E::FinishedSpeaking{}, u"startListening"_qs, L, {}},
        // interrupt
        {"interrupt while listening", listening, E::Interrupt{}, u"startListening"_qs, L, {}},
        {"interrupt while waiting", waiting, E::Interrupt{}, u"startListening"_qs, L, {}},
        {"interrupt while speaking", speaking, E::Interrupt{}, u"stopSpeaking, startListening"_qs, L, {}},
        // hangUp
        {"hang up while listening",
         listening,
         E::HangUp{},
         u"stopListening, stopSpeaking"_qs,
         CallPhase::ended(),
         {}},
        {"hang up while waiting",
         waiting,
         E::HangUp{},
         u"stopListening, stopSpeaking"_qs,
         CallPhase::ended(),
         {}},
        {"hang up while speaking",
         speaking,
         E::HangUp{},
         u"stopListening, stopSpeaking"_qs,
         CallPhase::ended(),
         {u"Used search"_qs}},
    };
    for (const Case &c : cases) {
        CallSession s = c.from();
        // Must come before the two checks below, since this call is what changes the session they
        // look at.
        EXPECT_EQ(show(s.handle(c.event)), c.effects) << c.what;
        EXPECT_EQ(s.phase, c.phase) << c.what << " label " << s.phase.label().toStdString();
        EXPECT_EQ(s.queue, c.queue) << c.what;
    }
}

TEST(CallSessionTest, EndedSessionIgnoresEverything)
{
    // One event of each of the eight kinds in the transition table.
    const std::vector<CallEvent> events{E::Heard{u"hi"_qs},
                                        E::ListenFailed{u"mic-failed"_qs},
                                        E::NewMessages{{narration(u"x"_qs)}},
                                        E::TeammateSettled{u"r"_qs},
                                        E::TeammateWorking{},
                                        E::FinishedSpeaking{},
                                        E::Interrupt{},
                                        E::HangUp{}};
    for (auto end : std::vector<CallEvent>{E::HangUp{}, E::ListenFailed{u"speech-not-authorized"_qs}}) {
        // Starting with a sentence still queued makes the check stricter: an ended session that
        // still acted on FinishedSpeaking would take "Used search" out and fail the queue
        // comparison.
        CallSession s = speaking();
        s.handle(end);
        // Copied after the ending event, so the comparison is with the ended state. The events
        // below then all run on the same session, one after another.
        const CallSession before = s;
        for (const CallEvent &event : events) {
            EXPECT_TRUE(s.handle(event).isEmpty());
            EXPECT_EQ(s.phase, before.phase);
            EXPECT_EQ(s.queue, before.queue);
        }
    }
    CallSession s;
    s.handle(E::HangUp{});
    EXPECT_EQ(s.phase.label(), u"Call ended"_qs);
}

TEST(CallSessionTest, OneTurnSpeaksNarrationsInOrderThenTheReplyThenListens)
{
    CallSession s;
    // Surrounding whitespace is removed once, for both the text that is sent and the text kept in
    // lastHeard. Listening stops before the words are sent.
    EXPECT_EQ(show(s.handle(E::Heard{u"  book a table "_qs})), u"stopListening, send(book a table)"_qs);
    EXPECT_EQ(s.lastHeard, u"book a table"_qs);
    EXPECT_EQ(s.phase.label(), u"Thinking\u2026"_qs);
    s.handle(E::TeammateWorking{});
    EXPECT_EQ(show(s.handle(E::NewMessages{{narration(u"Ran a command"_qs)}})), u"speak(Ran a command)"_qs);
    EXPECT_EQ(s.phase.label(), u"Speaking\u2026"_qs);
    // The first narration is still being spoken, so "Used search" waits in the queue, and the text
    // message in the same batch is passed over.
    s.handle(E::NewMessages{{narration(u"Used search"_qs), reply(u"ignored"_qs)}});
    // The queue is now "Used search", "Booked for eight.", and the turn is closed to further
    // narrations.
    s.handle(E::TeammateSettled{u"Booked for eight."_qs});
    EXPECT_EQ(show(s.handle(E::FinishedSpeaking{})), u"speak(Used search)"_qs);
    s.handle(E::NewMessages{{narration(u"after the reply"_qs)}});
    EXPECT_EQ(show(s.handle(E::FinishedSpeaking{})), u"speak(Booked for eight.)"_qs);
    // Had the late narration been queued, it would be spoken here. An empty queue in a closed turn
    // leads back to listening.
    EXPECT_EQ(show(s.handle(E::FinishedSpeaking{})), u"startListening"_qs);
    EXPECT_EQ(s.phase, CallPhase::listening());

    // The next turn starts clean: the old turn's closed flag does not swallow its narrations.
    s.handle(E::Heard{u"thanks"_qs});
    s.handle(E::TeammateWorking{});
    EXPECT_EQ(show(s.handle(E::NewMessages{{narration(u"Updated its memory"_qs)}})),
              u"speak(Updated its memory)"_qs);
}

TEST(CallSessionTest, QueueRunningDryBeforeTheReplyWaits)
{
    CallSession s = waitingBusy();
    s.handle(E::NewMessages{{narration(u"Ran a command"_qs)}});
    // The queue is just as empty as at the end of a turn, but the reply is still due, so the
    // session goes back to waiting and does not start listening.
    EXPECT_EQ(show(s.handle(E::FinishedSpeaking{})), u""_qs);
    EXPECT_EQ(s.phase, CallPhase::waiting());
    // No second TeammateWorking is needed: the busy mark outlasts the spoken narration.
    EXPECT_EQ(show(s.handle(E::TeammateSettled{u"All set"_qs})), u"speak(All set)"_qs);
}

TEST(CallSessionTest, InterruptClosesTheTurn)
{
    CallSession s = waitingBusy();
    s.handle(E::Interrupt{});
    // The teammate had been working, so without the interrupt this reply would have been spoken.
    EXPECT_EQ(show(s.handle(E::TeammateSettled{u"late reply"_qs})), u""_qs);
    EXPECT_EQ(show(s.handle(E::NewMessages{{narration(u"late"_qs)}})), u""_qs) << "listening: not queued";
    EXPECT_TRUE(s.queue.isEmpty());
}

TEST(CallSessionTest, DescribeTable)
{
    // Shared by two codes, on-device-unavailable and recognizer-unavailable.
    const QString onDevice =
        u"On-device speech recognition isn\u2019t available for this language, so calls can\u2019t start."_qs;
    // The fallback for codes that have no sentence of their own. The upper-case code in the table
    // gets it too, which shows that matching is case-sensitive.
    const QString stopped = u"The microphone stopped. Hang up and try again."_qs;
    // The two permission sentences pass through PlatformWords::local here as well, so the expected
    // text follows the wording of the platform the test runs on.
    const std::vector<std::pair<QString, QString>> cases{
        {u"mic-not-authorized"_qs,
         Platform::PlatformWords::local(
             u"Allow the microphone for Tarsel in System Settings to make calls."_qs)},
        {u"speech-not-authorized"_qs,
         Platform::PlatformWords::local(
             u"Allow speech recognition for Tarsel in System Settings to make calls."_qs)},
        {u"on-device-unavailable"_qs, onDevice},
        {u"recognizer-unavailable"_qs, onDevice},
        {u"mic-failed"_qs, u"The microphone stopped: no sound input device answered. Check that one is "
                           u"connected, then hang up and try again."_qs},
        {u"recognition-error"_qs, stopped},
        {u"MIC-NOT-AUTHORIZED"_qs, stopped},
        {u""_qs, stopped},
    };
    for (const auto &[code, sentence] : cases)
        EXPECT_EQ(CallSession::describe(code), sentence) << code.toStdString();
}
