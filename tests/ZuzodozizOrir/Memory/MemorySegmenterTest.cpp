// Cutting recognised speech into conversation notes by silence, length and word count.
#include "ZuzodozizOrir/Memory/MemorySegmenter.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

// The tests give times as second offsets from this moment, so 220 means 10:03:40.
const QDateTime base = QDateTime::fromString(QStringLiteral("2026-03-04T10:00:00Z"), Qt::ISODate);

// A fragment from `start` to `end` seconds after 10:00:00.
MemoryFragment fragment(double start, double end, const QString &text,
                        MemoryCaptureSource source = MemoryCaptureSource::iPhone)
{
    // Seconds become whole milliseconds before they're added, which keeps 119.9 distinct from 120.
    // Every fragment gets a random id, so the tests compare texts and times, not ids.
    return MemoryFragment::make(QUuid::createUuid(), text, base.addMSecs(qint64(start * 1000)),
                                base.addMSecs(qint64(end * 1000)), source);
}

// Half of the eight words a conversation needs to become a note, so one of these is dropped and
// two are enough.
const QString fourWords = QStringLiteral("one two three four");

} // namespace

TEST(MemorySegmenter, WordCountSplitsAtEveryWhiteSpaceAndLineBreak)
{
    // Runs of white space count as one break, and blank text has no words. The line separator,
    // next-line, form feed and no-break space all separate words, but the zero-width space
    // doesn't, so "a" and "b" around it are one word.
    const struct {
        const char16_t *text;
        int words;
    } cases[] = {
        {u"", 0},         {u"  \n ", 0},       {u"one", 1},      {u"one  two", 2},
        {u"a\u2028b", 2}, {u"a\u0085b\fc", 3}, {u"a\u00A0b", 2}, {u"a\u200Bb", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MemorySegmenter::wordCount(QString::fromUtf16(c.text)), c.words)
            << QString::fromUtf16(c.text).toStdString();
}

TEST(MemorySegmenter, SilenceGapTable)
{
    // The second fragment starts `gap` seconds after the first ends (at 10:00:00).
    const struct {
        // A gap of exactly 120 seconds already splits, while 119.9 doesn't. At -5 the second
        // fragment overlaps the first, which counts as no silence.
        double secondStart;
        bool split;
    } cases[] = {{120.0, true}, {119.9, false}, {-5.0, false}, {300, true}};
    for (const auto &c : cases) {
        MemorySegmenter segmenter;
        EXPECT_FALSE(segmenter.add(fragment(-10, 0, fourWords)));
        // add hands back the conversation that the new fragment closed, if it's worth keeping. An
        // empty result therefore doesn't prove that nothing was closed, so the live transcript is
        // checked as well.
        const auto closed = segmenter.add(fragment(c.secondStart, c.secondStart + 1, fourWords));
        if (c.split) {
            // Four words fall short of eight: the first conversation is dropped, the second starts.
            EXPECT_FALSE(closed);
            EXPECT_EQ(segmenter.liveTranscript(), fourWords) << c.secondStart;
        } else {
            EXPECT_EQ(segmenter.liveTranscript(), fourWords + u' ' + fourWords) << c.secondStart;
        }
    }
}

TEST(MemorySegmenter, NoteFromOneConversation)
{
    MemorySegmenter segmenter;
    // Text of white space only is ignored and doesn't start a conversation; otherwise silence
    // would be timed from a fragment with nothing in it.
    EXPECT_FALSE(segmenter.add(fragment(10, 20, QStringLiteral("  \n\t "))));
    EXPECT_FALSE(segmenter.isCollecting());

    // A long fragment started first and ends last; a late fragment with an earlier start comes in third.
    EXPECT_FALSE(segmenter.add(
        fragment(10, 100, QStringLiteral("  long story begins\n"), MemoryCaptureSource::iPhone)));
    EXPECT_FALSE(
        segmenter.add(fragment(30, 40, QStringLiteral("middle words"), MemoryCaptureSource::bluetoothMic)));
    // This one arrives third but starts first, at 5 seconds, so its text has to move to the front
    // of the transcript and its start becomes the note's start.
    EXPECT_FALSE(segmenter.add(fragment(5, 8, QStringLiteral("early"), MemoryCaptureSource::iPhone)));
    EXPECT_FALSE(
        segmenter.add(fragment(30, 41, QStringLiteral("same start later"), MemoryCaptureSource::watch)));
    // Texts are trimmed and joined with one space in order of start time. Two fragments start at
    // 30, and they keep the order they arrived in.
    EXPECT_EQ(segmenter.liveTranscript(),
              QStringLiteral("early long story begins middle words same start later"));

    // Silence runs from the latest end, which is 100 seconds from the long fragment, not from the
    // 41 of the fragment added last. One millisecond short of 220 nothing closes.
    EXPECT_FALSE(segmenter.tick(base.addMSecs(100'000 + 119'999)));
    EXPECT_TRUE(segmenter.isCollecting());
    const auto note = segmenter.tick(base.addSecs(220));
    ASSERT_TRUE(note);
    EXPECT_FALSE(segmenter.isCollecting());
    EXPECT_EQ(note->transcript, QStringLiteral("early long story begins middle words same start later"));
    EXPECT_EQ(note->startedAt, base.addSecs(5));
    EXPECT_EQ(note->endedAt, base.addSecs(100));
    // Two fragments came from the iPhone, but each source is listed once.
    EXPECT_EQ(note->sources,
              (QList<MemoryCaptureSource>{MemoryCaptureSource::iPhone, MemoryCaptureSource::bluetoothMic,
                                          MemoryCaptureSource::watch}));
    ASSERT_TRUE(note->fragments);
    // The blank fragment from the start isn't among the four.
    ASSERT_EQ(note->fragments->size(), 4);
    EXPECT_EQ(note->fragments->at(2).text, QStringLiteral("middle words"));
    EXPECT_EQ(note->fragments->at(3).text, QStringLiteral("same start later"));
    EXPECT_EQ(note->schemaVersion, 1);
    EXPECT_TRUE(note->todos.isEmpty());
    // The segmenter fills in only what was heard. Title, summary and its origin stay unset until a
    // summary is applied to the note.
    EXPECT_FALSE(note->title || note->summary || note->summaryOrigin || note->memories);
}

TEST(MemorySegmenter, WordMinimumAndFlush)
{
    MemorySegmenter segmenter;
    // Flushing with nothing collected is allowed and gives no note.
    EXPECT_FALSE(segmenter.flush());
    segmenter.add(fragment(0, 1, QStringLiteral("one two three four five six seven")));
    EXPECT_FALSE(segmenter.flush()); // seven words: dropped
    // A conversation that's too short is discarded, not held back, so its seven words can't count
    // towards the next one.
    EXPECT_FALSE(segmenter.isCollecting());

    segmenter.add(fragment(0, 1, QStringLiteral("one two three four five six seven eight")));
    const auto note = segmenter.flush();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->fragments->size(), 1);
    EXPECT_FALSE(segmenter.isCollecting());
}

TEST(MemorySegmenter, MaximumDurationSplitsOnlyBeyondTheLimit)
{
    const QString eightWords = fourWords + u' ' + fourWords;
    MemorySegmenter segmenter;
    segmenter.add(fragment(0, 60, eightWords));
    // Span from the first start to the new end is exactly three hours: taken.
    EXPECT_FALSE(segmenter.add(fragment(100, 10800, QStringLiteral("still talking"))));
    // One second more: the conversation closes and this fragment starts the next.
    const auto note = segmenter.add(fragment(10790, 10801, QStringLiteral("next")));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->transcript, eightWords + u" still talking");
    // The fragment that went over the limit isn't in the closed note and isn't lost: it opens the
    // next conversation.
    EXPECT_EQ(segmenter.liveTranscript(), QStringLiteral("next"));
}
