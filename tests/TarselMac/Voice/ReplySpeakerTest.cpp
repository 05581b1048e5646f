#include "TarselMac/Voice/ReplySpeaker.h"
#include "TarselMac/Voice/VoiceViewFakes.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using TarselMac::ReplySpeaker;
using TestSupport::FakeSpeechOutput;
using VoiceViewFakes::ReplySession;
using ZuzodozizOrir::Bot;
using ZuzodozizOrir::Fleet;
using ZuzodozizOrir::Message;
using Reader = VoiceViewFakes::ReadAloud;

Message reply(const char *id, const char *text)
{
    return StoreFixtures::message(id, "bot", "text", 5, {{"text", text}});
}

} // namespace

TEST(ReplySpeaker, theButtonReadsStopsAndHandsOver)
{
    Reader r;
    QSignalSpy changes(&r.speaker, &ReplySpeaker::speakingMessageIdChanged);
    const Message first = reply("a", "**First** [answer](https://x.example)");
    const Message second = reply("b", "Second");

    r.speaker.toggle(StoreFixtures::message("code", "bot", "text", 1, {{"text", "```\nls\n```"}}));
    EXPECT_FALSE(r.speaker.speakingMessageId()) << "nothing speakable: no change";
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(r.voice->said.isEmpty());

    r.speaker.toggle(first);
    EXPECT_EQ(r.speaker.speakingMessageId(), u"a"_qs);
    EXPECT_EQ(r.voice->said, QStringList{u"First answer"_qs}) << "the speakable form, not the Markdown";
    const auto firstDone = r.voice->pending;

    r.speaker.toggle(second); // another message takes over at once
    EXPECT_EQ(r.speaker.speakingMessageId(), u"b"_qs);
    firstDone(); // the first reading's late completion leaves the second one alone
    EXPECT_EQ(r.speaker.speakingMessageId(), u"b"_qs);

    r.speaker.toggle(second); // the same one stops
    EXPECT_FALSE(r.speaker.speakingMessageId());
    EXPECT_EQ(r.voice->said.last(), u"<stop>"_qs);

    r.speaker.toggle(first);
    FakeSpeechOutput::finish(*r.voice); // read to its end
    EXPECT_FALSE(r.speaker.speakingMessageId());
}

TEST(ReplySpeaker, readsWhatThePlannerPicksExceptTheTeammateOnACall)
{
    Reader r;
    QHash<QString, QList<Message>> transcripts{{u"t1"_qs, {reply("r1", "One")}},
                                               {u"t2"_qs, {reply("r2", "Two")}}};
    const auto of = [&](const QString &thread) -> const QList<Message> & { return transcripts[thread]; };
    const auto bots = [](bool busy) {
        return QList<Bot>{StoreFixtures::bot("b1", "t1", {{"busy", busy}, {"speakReplies", true}}),
                          StoreFixtures::bot("b2", "t2", {{"busy", busy}, {"speakReplies", true}})};
    };

    r.speaker.check(bots(true), of);
    EXPECT_TRUE(r.voice->said.isEmpty());
    r.speaker.check(bots(false), of); // both finish in one update: the second interrupts the first
    EXPECT_EQ(r.voice->said, (QStringList{u"One"_qs, u"Two"_qs}));
    EXPECT_EQ(r.speaker.speakingMessageId(), u"r2"_qs);

    // On a call, the teammate's reply is the call's; it still counts as picked, so it is not read later.
    Reader call;
    call.speaker.setBotOnCall(u"b1"_qs);
    call.speaker.check(bots(true), of);
    call.speaker.check(bots(false), of);
    EXPECT_EQ(call.voice->said, QStringList{u"Two"_qs});
    call.speaker.setBotOnCall(std::nullopt);
    call.speaker.check(bots(true), of);
    call.speaker.check(bots(false), of);
    EXPECT_EQ(call.voice->said, QStringList{u"Two"_qs});
}

Bot teammate(const char *id, const char *threadId, bool busy, bool speaks)
{
    return StoreFixtures::bot(id, threadId, {{"busy", busy}, {"speakReplies", speaks}});
}

// Following a session: a teammate with "speak replies" on that goes from busy to idle is read once;
// following twice reads nothing twice; a new session stops reading and starts with no memory of who was
// busy, so the first snapshot of the next account reads nothing, even when it comes in the very turn that
// tells of the new session.
TEST(ReplySpeaker, followsTheSessionAndForgetsItOnANewSession)
{
    Reader r;
    ReplySession session;
    r.speaker.follow(session.links());
    r.speaker.follow(session.links());
    EXPECT_EQ(session.followers(), 1);
    session.fleet.assign(Fleet{{teammate("b1", "t1", true, true), teammate("b2", "t2", true, false)}, {}});
    session.transcripts[u"t1"_qs] = {reply("r1", "All done.")};
    session.transcripts[u"t2"_qs] = {reply("q1", "Quiet.")};
    session.turn(true);
    EXPECT_TRUE(r.voice->said.isEmpty()) << "still busy";

    session.fleet.upsertBot(teammate("b2", "t2", false, false));
    session.turn();
    EXPECT_TRUE(r.voice->said.isEmpty()) << "read-aloud off for b2";
    session.fleet.upsertBot(teammate("b1", "t1", false, true));
    session.turn();
    EXPECT_EQ(r.voice->said, QStringList{u"All done."_qs});
    EXPECT_EQ(r.speaker.speakingMessageId(), u"r1"_qs);
    session.fleet.upsertBot(
        StoreFixtures::bot("b1", "t1", {{"busy", false}, {"speakReplies", true}, {"name", "B"}}));
    session.turn();
    EXPECT_EQ(r.voice->said.size(), 1) << "read once";

    // Busy again when the session ends: without forgetting, the next session's idle teammate would read.
    session.fleet.upsertBot(teammate("b1", "t1", true, true));
    session.turn();
    r.speaker.toggle(reply("r9", "Reading this."));
    ASSERT_EQ(r.speaker.speakingMessageId(), u"r9"_qs);
    session.fleet.assign(Fleet());
    session.transcripts.clear();
    session.turn(true);
    EXPECT_FALSE(r.speaker.speakingMessageId());
    EXPECT_EQ(r.voice->said.last(), u"<stop>"_qs);
    QStringList said = r.voice->said;
    session.fleet.assign(Fleet{{teammate("b1", "t1", false, true)}, {}});
    session.transcripts[u"t1"_qs] = {reply("r2", "Old news.")};
    session.turn(true);
    EXPECT_EQ(r.voice->said, said + QStringList{u"<stop>"_qs})
        << "nothing read on the next session's first snapshot";

    // Busy again, and another account's first snapshot in the very turn of its sign-in: forgotten before
    // the new session's teammates are looked at, so nothing is read.
    session.fleet.upsertBot(teammate("b1", "t1", true, true));
    session.turn();
    said = r.voice->said;
    session.transcripts[u"t1"_qs] = {reply("r3", "Another account's news.")};
    session.fleet.upsertBot(teammate("b1", "t1", false, true));
    session.turn(true);
    EXPECT_EQ(r.voice->said, said + QStringList{u"<stop>"_qs});
    EXPECT_FALSE(r.speaker.speakingMessageId());
}
