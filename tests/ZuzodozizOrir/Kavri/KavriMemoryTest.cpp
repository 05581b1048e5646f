/*
 * Checks how recorded audio arrives and is divided. Fragments are joined into frames by the
 * reassembler, which insists on unbroken sequence numbers; a session then counts PCM bytes and
 * cuts them into timed chunks until it is finished. Raw samples can also be converted to floats
 * and tested against a loudness threshold.
 */
#include "ZuzodozizOrir/Kavri/KavriMemory.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

using Kind = KavriAudioReassembler::Outcome::Kind;
using Outcome = KavriAudioReassembler::Outcome;

// Builds a packet with five header bytes: type 2, the sequence low byte first, the fragment index
// and the fragment count, followed by the audio. Index and count are not checked, so that
// malformed packets can be made too.
QByteArray fragment(int sequence, int index, int count, const QByteArray &pcm = "pp")
{
    QByteArray packet(1, char(2));
    packet.append(char(sequence & 0xFF));
    packet.append(char(sequence >> 8));
    packet.append(char(index));
    packet.append(char(count));
    return packet + pcm;
}

// Feeds the packets to one reassembler in order and keeps only the kinds. Its state stays with the
// caller, so a test can go on with the same reassembler.
QList<Kind> kinds(KavriAudioReassembler &reassembler, const QList<QByteArray> &packets)
{
    QList<Kind> result;
    for (const QByteArray &packet : packets)
        result << reassembler.receive(packet).kind;
    return result;
}

const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'767'605'400'000, Qt::UTC);
const QUuid recording = QUuid::fromString(u"0f8fad5b-d9cb-469f-a165-70867728950e"_qs);

} // namespace

TEST(KavriAudioReassembler, FragmentsInOrderMakeAFrameAndAnythingElseDropsIt)
{
    struct Case {
        const char *what;
        QList<QByteArray> packets;
        QList<Kind> expected;
    };
    // A broken frame is lost as a whole: in "first fragment twice" the repeat drops the frame, so
    // the closing fragment finds nothing to complete and is interrupted too. Packets that are too
    // short or of another type are ignored instead of counting as an interruption.
    const Case cases[] = {
        {"5 bytes", {QByteArray::fromHex("0200000001")}, {Kind::ignored}},
        {"not an audio fragment", {QByteArray::fromHex("010000000100")}, {Kind::ignored}},
        {"two fragments", {fragment(0, 0, 2), fragment(0, 1, 2)}, {Kind::incomplete, Kind::frame}},
        {"first fragment twice",
         {fragment(0, 0, 2), fragment(0, 0, 2), fragment(0, 1, 2)},
         {Kind::incomplete, Kind::interrupted, Kind::interrupted}},
        {"a fragment repeated",
         {fragment(0, 0, 3), fragment(0, 1, 3), fragment(0, 1, 3)},
         {Kind::incomplete, Kind::incomplete, Kind::interrupted}},
        {"a fragment skipped", {fragment(0, 0, 3), fragment(0, 2, 3)}, {Kind::incomplete, Kind::interrupted}},
        {"another count midway",
         {fragment(0, 0, 3), fragment(0, 1, 2)},
         {Kind::incomplete, Kind::interrupted}},
        {"another sequence midway",
         {fragment(0, 0, 2), fragment(1, 1, 2)},
         {Kind::incomplete, Kind::interrupted}},
        {"a continuation without a start", {fragment(0, 1, 2)}, {Kind::interrupted}},
        // Malformed counts leave the frame in progress as it was.
        {"count 5 midway",
         {fragment(0, 0, 2), fragment(0, 0, 5), fragment(0, 1, 2)},
         {Kind::incomplete, Kind::interrupted, Kind::frame}},
        {"index past count midway",
         {fragment(0, 0, 2), fragment(0, 2, 2), fragment(0, 1, 2)},
         {Kind::incomplete, Kind::interrupted, Kind::frame}},
        {"count 0", {fragment(0, 0, 0)}, {Kind::interrupted}},
    };
    for (const Case &c : cases) {
        KavriAudioReassembler reassembler;
        EXPECT_EQ(kinds(reassembler, c.packets), c.expected) << c.what;
    }

    KavriAudioReassembler reassembler;
    EXPECT_EQ(reassembler.receive(fragment(0, 0, 1, "x")), (Outcome{Kind::frame, "x"}))
        << "a 6-byte single fragment is a one-byte frame";
    reassembler.receive(fragment(1, 0, 2, "ab"));
    EXPECT_EQ(reassembler.receive(fragment(1, 1, 2, "cd")), (Outcome{Kind::frame, "abcd"}));
}

TEST(KavriAudioReassembler, ALostFrameRefusesLaterOnesUntilItsSequenceOrAResynchronisation)
{
    KavriAudioReassembler reassembler;
    // After 7 the reassembler waits for 8, so 9 and 10 are refused although they are complete.
    // They do not move the expected number, and 8 is still taken when it arrives.
    EXPECT_EQ(
        kinds(reassembler, {fragment(7, 0, 1), fragment(9, 0, 1), fragment(10, 0, 1), fragment(8, 0, 1)}),
        (QList<Kind>{Kind::frame, Kind::interrupted, Kind::interrupted, Kind::frame}));
    // 9 is due now, so 12 is refused until resynchronise() lets the next frame set the sequence
    // anew; 13 then follows in order.
    EXPECT_EQ(kinds(reassembler, {fragment(12, 0, 1)}), QList<Kind>{Kind::interrupted});
    reassembler.resynchronise();
    EXPECT_EQ(kinds(reassembler, {fragment(12, 0, 1), fragment(13, 0, 1)}),
              (QList<Kind>{Kind::frame, Kind::frame}));

    // The sequence wraps: 65535 is followed by 0.
    KavriAudioReassembler wrapping;
    EXPECT_EQ(kinds(wrapping, {fragment(65535, 0, 1), fragment(0, 0, 1)}),
              (QList<Kind>{Kind::frame, Kind::frame}));
    KavriAudioReassembler skipping;
    EXPECT_EQ(kinds(skipping, {fragment(65535, 0, 1), fragment(1, 0, 1)}),
              (QList<Kind>{Kind::frame, Kind::interrupted}));
    skipping.resynchronise();
    EXPECT_EQ(kinds(skipping, {fragment(1, 0, 1)}), QList<Kind>{Kind::frame});
    // Resetting also forgets the sequence, leaving the object equal to a new one.
    skipping.reset();
    EXPECT_EQ(skipping, KavriAudioReassembler());
}

TEST(KavriMemorySession, RecordingsAreCutIntoThirtySecondChunksByBytesReceived)
{
    KavriMemorySession session(recording, start);
    // Thirty seconds are 960,000 bytes, or 32,000 a second. One byte less yields no chunk, and the
    // single byte that follows completes it.
    EXPECT_TRUE(session.append(QByteArray(959'999, 'a')).isEmpty());
    const QList<KavriMemoryChunk> first = session.append(QByteArray(1, 'b'));
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].pcm.size(), 960'000);
    EXPECT_EQ(first[0].pcm.back(), 'b');
    // Start and end are worked out from the byte count and the recording's start, not from the
    // time at which the data came in.
    EXPECT_EQ(first[0].metadata, MemoryWatchChunk::make(recording, 0, start, start.addSecs(30), false));
    EXPECT_DOUBLE_EQ(session.receivedDuration(), 30);

    KavriMemorySession large(recording, start);
    // One call can yield several chunks: 2,000,000 bytes give two of 960,000 and leave 80,000,
    // which is 2.5 seconds. The duration already counts that remainder, so finish() does not
    // change it.
    const QList<KavriMemoryChunk> chunks = large.append(QByteArray(2'000'000, 'c'));
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunks[1].metadata,
              MemoryWatchChunk::make(recording, 1, start.addSecs(30), start.addSecs(60), false));
    EXPECT_DOUBLE_EQ(large.receivedDuration(), 62.5);
    const std::optional<KavriMemoryChunk> last = large.finish();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->pcm.size(), 80'000);
    EXPECT_EQ(last->metadata,
              MemoryWatchChunk::make(recording, 2, start.addSecs(60), start.addMSecs(62'500), true));
    EXPECT_DOUBLE_EQ(large.receivedDuration(), 62.5);
    EXPECT_TRUE(large.isFinished());
}

TEST(KavriMemorySession, FinishingGivesOneLastChunkOnceAndEndsTheSession)
{
    KavriMemorySession fresh(recording, start);
    // Even a recording without audio gives a last chunk, with equal start and end, because the
    // final flag has to be carried by some chunk.
    const std::optional<KavriMemoryChunk> last = fresh.finish();
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->pcm.isEmpty());
    EXPECT_EQ(last->metadata, MemoryWatchChunk::make(recording, 0, start, start, true));
    EXPECT_FALSE(fresh.finish());
    EXPECT_TRUE(fresh.append(QByteArray(960'000, 'a')).isEmpty()) << "bytes after the end are dropped";
    EXPECT_DOUBLE_EQ(fresh.receivedDuration(), 0);

    // An exact multiple of 30 seconds ends with an empty chunk at the recording's end.
    KavriMemorySession exact(recording, start);
    EXPECT_EQ(exact.append(QByteArray(960'000, 'a')).size(), 1);
    // The full chunk was already handed out as not final, so an empty one with the next index has
    // to carry the end.
    EXPECT_EQ(exact.finish()->metadata,
              MemoryWatchChunk::make(recording, 1, start.addSecs(30), start.addSecs(30), true));
    EXPECT_TRUE(exact.append({}).isEmpty());

    const MemorySegmenter::Policy policy = KavriMemorySession::policy();
    EXPECT_EQ(std::tuple(policy.silenceGap, policy.maximumDuration, policy.minimumWords),
              std::tuple(120.0, 10800.0, 2));
}

TEST(KavriPCM, SamplesAreSigned16BitLittleEndianOver32768)
{
    // The bytes 00 80 are 0x8000, or -32768, which gives exactly -1. The odd third byte is half a
    // sample and is dropped.
    EXPECT_EQ(KavriPCM::floatSamples(QByteArray::fromHex("008001")), QList<float>{-1.0f});
    // 0x7fff is 32767, so the positive side stops just below 1; 0x4000 is 16384, or 0.5.
    EXPECT_EQ(KavriPCM::floatSamples(QByteArray::fromHex("ff7f0040")),
              (QList<float>{32767.0f / 32768, 0.5f}));
    EXPECT_TRUE(KavriPCM::floatSamples(QByteArray(1, 'a')).isEmpty());
    // The level must be above the threshold; being equal to it is not enough.
    EXPECT_FALSE(KavriPCM::hasSound({0.5f}, 0.5f));
    EXPECT_TRUE(KavriPCM::hasSound({0.5f}, 0.49f));
    EXPECT_TRUE(KavriPCM::hasSound({0.0f, -0.6f}, 0.5f)) << "loud in either direction";
    // Without samples there is no sound, even at a threshold of zero.
    EXPECT_FALSE(KavriPCM::hasSound({}, 0.0f));
}
