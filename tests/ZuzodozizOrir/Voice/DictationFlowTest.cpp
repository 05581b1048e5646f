// Dictating into a composer: live words replace each other without losing or doubling the typed text;
// and the record of what is being read aloud.
#include "ZuzodozizOrir/Voice/DictationFlow.h"
#include "ZuzodozizOrir/Voice/VoiceActivity.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using Kind = DictationFlow::Phase::Kind;

TEST(DictationFlow, JoinsLiveWordsToTheTypedText)
{
    const struct {
        const char *base;
        const char *heard;
        const char *draft;
    } cases[] = {
        {"Okay", "see you then ", "Okay see you then"},
        {"Okay ", "see you then", "Okay see you then"},
        {"Okay\n", "  see you", "Okay\nsee you"},
        {"Okay\u00a0", "see", "Okay\u00a0see"},
        {"", " \n hello \t", "hello"},
        {"  typed  ", "   ", "  typed  "}, // blank words leave the composer's text exactly as it was
        {"Hello", "\u3000world\u2028", "Hello world"},
        {"x\u200b", "y", "x\u200b y"}, // a zero-width space is not white space
    };
    for (const auto &c : cases) {
        DictationFlow flow;
        flow.begin(QString::fromUtf8(c.base));
        flow.hear(QString::fromUtf8(c.heard));
        EXPECT_EQ(flow.draft(), QString::fromUtf8(c.draft)) << c.base << '|' << c.heard;
    }
}

TEST(DictationFlow, PartialsReplaceEachOtherAndFinishCommits)
{
    DictationFlow flow;
    flow.hear(u"lost"_qs); // before begin: ignored
    EXPECT_EQ(flow.draft(), QString());
    EXPECT_EQ(flow.phase().kind, Kind::idle);

    flow.begin(u"Hello"_qs);
    flow.hear(u"wor"_qs);
    flow.hear(u" world "_qs);
    EXPECT_EQ(flow.draft(), u"Hello world"_qs);
    // A second begin while listening keeps the first base and the live words.
    flow.begin(u"other"_qs);
    EXPECT_EQ(flow.draft(), u"Hello world"_qs);

    EXPECT_EQ(flow.finish(), u"Hello world"_qs);
    EXPECT_EQ(flow.phase().kind, Kind::idle);
    // Idle again: more words are ignored, and finishing again changes nothing.
    flow.hear(u"again"_qs);
    EXPECT_EQ(flow.finish(), u"Hello world"_qs);

    // The committed text is the next dictation's base when the composer still shows it.
    flow.begin(flow.draft());
    flow.hear(u"and more"_qs);
    EXPECT_EQ(flow.finish(), u"Hello world and more"_qs);

    DictationFlow blank;
    blank.begin(QString());
    blank.hear(u"   "_qs);
    EXPECT_EQ(blank.finish(), QString());
    EXPECT_EQ(blank.phase().kind, Kind::idle);
}

TEST(DictationFlow, RefusalOnlyOutsideListening)
{
    DictationFlow flow;
    flow.refuse(u"Turn on Speech Recognition in Settings."_qs);
    EXPECT_EQ(flow.refusal(), u"Turn on Speech Recognition in Settings."_qs);
    EXPECT_EQ(flow.draft(), QString());

    flow.begin(u"Draft"_qs);
    EXPECT_EQ(flow.phase().kind, Kind::listening);
    EXPECT_EQ(flow.refusal(), std::nullopt);
    flow.hear(u"words"_qs);
    flow.refuse(u"ignored"_qs); // must finish first
    EXPECT_EQ(flow.phase().kind, Kind::listening);
    EXPECT_EQ(flow.draft(), u"Draft words"_qs);

    EXPECT_EQ(flow.finish(), u"Draft words"_qs);
    flow.refuse(u"No."_qs);
    // A refusal keeps the committed text.
    EXPECT_EQ(flow.draft(), u"Draft words"_qs);
    EXPECT_EQ(flow.finish(), u"Draft words"_qs);
    EXPECT_EQ(flow.phase(), (DictationFlow::Phase{Kind::refused, u"No."_qs}));
}

TEST(VoiceActivity, ScopesAndPreparedText)
{
    EXPECT_EQ(VoiceActivity::prepared(VoiceScope::fleet(), u" \n\t\u2028"_qs), std::nullopt);
    const auto done = VoiceActivity::prepared(VoiceScope::thread(u"t1"_qs), u"  Done.\n"_qs);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->text(), u"Done."_qs);
    EXPECT_TRUE(done->isSpeaking(u"t1"_qs));
    EXPECT_FALSE(done->isSpeaking(u"T1"_qs));
    EXPECT_FALSE(done->isFleetSpeech());

    const VoiceActivity fleet(VoiceScope::fleet(), u"All quiet."_qs);
    EXPECT_TRUE(fleet.isFleetSpeech());
    EXPECT_FALSE(fleet.isSpeaking(QString()));
    EXPECT_NE(VoiceScope::thread(QString()), VoiceScope::fleet());
}

TEST(VoiceActivity, MessageSourceIsSpokenWithoutMarkup)
{
    const auto spoken = VoiceActivity::fromSource(VoiceScope::thread(u"t"_qs),
                                                  u"## Plan\n\nThe **build** passed.\n\n```\nmake\n```"_qs);
    ASSERT_TRUE(spoken);
    // Block markers and code go; blocks become sentences.
    EXPECT_EQ(spoken->text(), u"Plan. The **build** passed."_qs);
    EXPECT_EQ(spoken->scope(), VoiceScope::thread(u"t"_qs));
    EXPECT_EQ(VoiceActivity::fromSource(VoiceScope::fleet(), u"```\nonly code\n```"_qs), std::nullopt);
}
