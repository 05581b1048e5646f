/*
 * Runs a CallController through spoken turns with a fake listener and fake voices, checking the
 * words sent, the texts spoken, their order and the phase label shown. Speech enters through the
 * listener's log, while new messages and the busy flag enter through the transcript and the
 * session's change notices. A spoken text lasts until the test ends it, so the states between two
 * texts can be examined. Results are read from the logs shared with the fakes, where a silenced
 * voice appears as "<stop>".
 */
#include "TarselMac/Voice/CallController.h"
#include "Platform/PlatformWords.h"
#include "TarselMac/Voice/FakeCallListener.h"
#include "TarselMac/Voice/ReplySpeaker.h"
#include "TarselMacCore/LiveSession/SessionChanges.h"
#include "TarselMacCore/LiveSession/TranscriptStore.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"
#include "support/FakeSpeechOutput.h"

#include <gtest/gtest.h>

namespace {

using namespace TarselMac;
using namespace TarselMacCore;
using TarselMac::Testing::FakeCallListener;
using TestSupport::FakeSpeechOutput;
using ZuzodozizOrir::Message;

// The text and narration helpers give their messages the same time, 5, so an old message cannot be
// told from a new one by its time.
Message text(const char *id, const char *role, const char *words)
{
    return StoreFixtures::message(id, role, "text", 5, {{"text", words}});
}

// A tool step carries two wordings. The call reads the tool's "spoken" line, and the plain text
// "ran" is not expected among the spoken texts.
Message narration(const char *id, const char *spoken)
{
    return StoreFixtures::message(id, "bot", "activity", 5,
                                  {{"text", "ran"}, {"tool", {{"name", "shell"}, {"spoken", spoken}}}});
}

// One call over a fake conversation: the test adds messages and flips the teammate's busy flag, and the
// session's keyed notices carry them to the call, as the live session's do.
struct Call {
    // The fakes move into the controller, so the test reads and drives them through these shared
    // logs. Read-aloud has a log of its own, which keeps its stops apart from those of the call's
    // voice.
    std::shared_ptr<FakeCallListener::Log> ears = std::make_shared<FakeCallListener::Log>();
    std::shared_ptr<FakeSpeechOutput::Log> voice = std::make_shared<FakeSpeechOutput::Log>();
    std::shared_ptr<FakeSpeechOutput::Log> readAloud = std::make_shared<FakeSpeechOutput::Log>();
    // The initializer copies readAloud, so this member must stay declared after it.
    ReplySpeaker speaker{[log = readAloud] { return std::make_unique<FakeSpeechOutput>(log); }};
    TranscriptStore transcript{u"t1"_qs};
    SessionChanges changes;
    bool busy = false;
    QStringList sent;
    // Declared last so that it is destroyed first: the controller holds pointers to the speaker,
    // the transcript and the changes above.
    std::unique_ptr<CallController> call;

    explicit Call(QList<Message> before = {})
    {
        // Filled before the controller exists, so these messages are already in the conversation
        // when the call starts and must not be read.
        transcript.reset(std::move(before));
        CallController::Links links;
        // The links capture this, so a Call has to stay where it was constructed.
        links.send = [this](const QString &words) { sent << words; };
        links.transcript = &transcript;
        links.changes = &changes;
        links.teammateBusy = [this] { return busy; };
        call = std::make_unique<CallController>(StoreFixtures::bot("b1", "t1"), links,
                                                std::make_unique<FakeCallListener>(ears),
                                                std::make_unique<FakeSpeechOutput>(voice), &speaker);
    }
    void add(const Message &message)
    {
        transcript.replaceOrAppend(message);
        changes.noteThread(u"t1"_qs, SessionChanges::Transcript);
        changes.deliver();
    }
    // The flag is stored before the notice goes out. The notice names just the teammate and the
    // kind of change, and the call fetches the value through teammateBusy.
    void setBusy(bool value)
    {
        busy = value;
        changes.noteTeammate(u"b1"_qs, SessionChanges::Record);
        changes.deliver();
    }
    void say(const QString &words) { ears->hear(DictationFinal{words}); }
    void finishSpeaking() { FakeSpeechOutput::finish(*voice); }
    QString label() const { return call->phase().label(); }
};

} // namespace

// One whole turn: the words go out, the tool steps' spoken lines are read as they come, the reply is read
// after them, and listening starts again.
TEST(CallController, aTurnSendsTheWordsReadsNarrationsThenTheReplyAndListensAgain)
{
    Call c({text("old", "bot", "An old answer."), narration("oldStep", "Ran an old command")});
    // Gives read-aloud something to say, so that starting the call has a voice to silence.
    c.speaker.toggle(text("r0", "bot", "Being read."));
    c.call->start();
    EXPECT_FALSE(c.speaker.speakingMessageId()) << "a call silences read-aloud at once";
    EXPECT_EQ(c.readAloud->said.last(), u"<stop>"_qs);
    EXPECT_EQ(c.speaker.botOnCall(), u"b1"_qs);
    EXPECT_EQ(c.ears->calls, QStringList{u"start 1200 on-device"_qs});
    EXPECT_EQ(c.label(), u"Listening\u2026"_qs);

    c.ears->hear(DictationPartial{u"remind me"_qs});
    EXPECT_EQ(c.call->partial(), u"remind me"_qs);
    // The blanks and the newline around the words are trimmed before they are shown as heard and
    // sent.
    c.say(u"  remind me to call  \n"_qs);
    EXPECT_TRUE(c.call->partial().isEmpty());
    EXPECT_EQ(c.call->heard(), u"remind me to call"_qs);
    EXPECT_EQ(c.sent, QStringList{u"remind me to call"_qs});
    EXPECT_EQ(c.ears->calls.last(), u"stop"_qs);
    EXPECT_EQ(c.label(), u"Thinking\u2026"_qs);

    c.add(text("u1", "user", "remind me to call"));
    c.setBusy(true);
    c.add(narration("s1", "Ran a command"));
    EXPECT_EQ(c.voice->said, QStringList{u"Ran a command"_qs}) << "nothing from before the call";
    EXPECT_EQ(c.label(), u"Speaking\u2026"_qs);
    c.add(narration("s2", "Updated its memory"));
    c.add(narration("s2", "Updated its memory")); // the same id again feeds nothing
    c.add(text("r1", "bot", "I *will* remind you."));
    // The turn ends while the first narration is still being spoken, so the second narration and
    // the reply must wait their turn instead of cutting it off.
    c.setBusy(false);
    EXPECT_EQ(c.voice->said.size(), 1) << "each text waits for the one before";
    // The first finish ends "Ran a command" and starts "Updated its memory"; the second ends that
    // and starts the reply. A third finish, below, empties the queue and reopens the microphone.
    c.finishSpeaking();
    c.finishSpeaking();
    EXPECT_EQ(c.voice->said,
              (QStringList{u"Ran a command"_qs, u"Updated its memory"_qs, u"I will remind you."_qs}));
    // The two entries are the first start and the stop made when the words were sent; a third
    // would mean that listening had resumed too early.
    EXPECT_EQ(c.ears->calls.size(), 2) << "the microphone stays off while the teammate speaks";
    c.finishSpeaking();
    EXPECT_EQ(c.label(), u"Listening\u2026"_qs);
    EXPECT_EQ(c.ears->calls.last(), u"start 1200 on-device"_qs);
}

// A turn that ends without a reply (a provider failure) must not read an older answer of the conversation.
TEST(CallController, aTurnWithoutANewReplySettlesSilentlyAndListensAgain)
{
    Call c({text("old", "bot", "An old answer.")});
    c.call->start();
    c.say(u"what now"_qs);
    c.setBusy(true);
    // This activity has no tool and so no spoken line. The turn therefore gives the voice nothing
    // to say, and going idle leads straight back to listening.
    c.add(StoreFixtures::message("e1", "bot", "activity", 6, {{"text", "provider failed"}}));
    c.setBusy(false);
    EXPECT_TRUE(c.voice->said.isEmpty());
    EXPECT_EQ(c.label(), u"Listening\u2026"_qs);
    EXPECT_EQ(c.ears->calls.last(), u"start 1200 on-device"_qs);

    // The busy flag is fed only when it changes: a record notice with the same flag feeds nothing.
    const QStringList before = c.ears->calls;
    c.setBusy(false);
    EXPECT_EQ(c.ears->calls, before);
}

// Each block builds a fresh Call, so its logs start empty. Interrupting is done by calling
// interrupt() directly, without a key press.
TEST(CallController, interruptEscapeAndHangUp)
{
    {
        SCOPED_TRACE("interrupt while thinking: listening again, and the coming reply is not read");
        Call c;
        c.call->start();
        c.say(u"hello"_qs);
        c.setBusy(true);
        c.call->interrupt();
        EXPECT_EQ(c.label(), u"Listening\u2026"_qs);
        // The reply belongs to the turn that was interrupted, so neither its arrival nor the
        // teammate going idle may start the voice.
        c.add(text("r1", "bot", "Late reply."));
        c.setBusy(false);
        EXPECT_TRUE(c.voice->said.isEmpty());
    }
    {
        SCOPED_TRACE("interrupt while speaking stops the voice");
        Call c;
        c.call->start();
        c.say(u"hello"_qs);
        c.setBusy(true);
        c.add(narration("s1", "Ran a command"));
        c.call->interrupt();
        EXPECT_EQ(c.voice->said.last(), u"<stop>"_qs);
        EXPECT_EQ(c.label(), u"Listening\u2026"_qs);
    }
    {
        SCOPED_TRACE("hang up stops both once, lets go of read-aloud, and hears nothing more");
        Call c;
        c.call->start();
        c.call->hangUp();
        EXPECT_EQ(c.label(), u"Call ended"_qs);
        EXPECT_EQ(c.ears->calls.last(), u"stop"_qs);
        EXPECT_EQ(c.voice->said, QStringList{u"<stop>"_qs});
        EXPECT_FALSE(c.speaker.botOnCall());
        EXPECT_FALSE(c.ears->onEvent) << "the listener no longer calls back";
        // A second hang-up must add nothing: the voice's log still holds one "<stop>" after it,
        // and the later notices leave that log unchanged too.
        c.call->hangUp();
        c.setBusy(true);
        c.add(narration("s1", "Ran a command"));
        EXPECT_EQ(c.voice->said, QStringList{u"<stop>"_qs});
    }
    {
        SCOPED_TRACE("a newer call on another teammate keeps read-aloud's mark");
        Call c;
        c.call->start();
        // Stands for a newer call that has taken over the mark. Hanging up b1's call may clear the
        // mark while it still names b1, but must leave b2 alone.
        c.speaker.setBotOnCall(u"b2"_qs);
        c.call->hangUp();
        EXPECT_EQ(c.speaker.botOnCall(), u"b2"_qs);
    }
}

TEST(CallController, aListenerFailureEndsTheCallWithItsSentence)
{
    // Pairs a listener's error code with the sentence the label must show. The microphone sentence
    // passes through PlatformWords::local here too, so the expectation follows the platform's
    // wording.
    const struct {
        const char *code;
        QString shown;
    } cases[] = {
        {"mic-not-authorized", Platform::PlatformWords::local(
                                   u"Allow the microphone for Tarsel in System Settings to make calls."_qs)},
        {"on-device-unavailable",
         u"On-device speech recognition isn\u2019t available for this language, so calls can\u2019t start."_qs},
        {"mic-failed",
         u"The microphone stopped: no sound input device answered. Check that one is connected, "
         u"then hang up and try again."_qs},
        {"recognition-error", u"The microphone stopped. Hang up and try again."_qs},
    };
    for (const auto &k : cases) {
        Call c;
        c.call->start();
        c.ears->hear(DictationPartial{u"half"_qs});
        c.ears->hear(DictationError{QString::fromLatin1(k.code)});
        EXPECT_EQ(c.label(), k.shown) << k.code;
        EXPECT_TRUE(c.call->phase().isEnded());
        // Unlike final words, which clear the partial text, a failure leaves the half-heard words
        // in place.
        EXPECT_EQ(c.call->partial(), u"half"_qs);
    }
}
