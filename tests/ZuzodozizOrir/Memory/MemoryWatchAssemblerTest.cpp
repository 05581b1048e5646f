// Watch chunks arriving out of order, twice, late or never, put back into conversation notes; and the
// chunk record that travels beside each chunk's audio.
#include "ZuzodozizOrir/Memory/MemoryWatchAssembler.h"

#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

const QDateTime t0 = QDateTime(QDate(2026, 3, 4), QTime(9, 0), Qt::UTC);
const QUuid recording = QUuid::fromString(u"6f1c2a9e-3b4d-4e5f-8a7b-1c2d3e4f5a6b"_qs);
const QUuid other = QUuid::fromString(u"00000000-1111-4222-8333-444455556666"_qs);

// Chunks last 30 seconds and follow each other without a break unless gapBefore pushes one later.
// The gap counts from the chunk's regular place, not from the previous chunk's shifted end: chunk
// 2 with a gap of 240 starts at second 300.
MemoryWatchChunk chunk(qint64 index, bool isLast = false, const QUuid &id = recording, double gapBefore = 0)
{
    const QDateTime start = t0.addSecs(qint64(index * 30 + gapBefore));
    return MemoryWatchChunk::make(id, index, start, start.addSecs(30), isLast);
}

// Eight words, enough for a note under the standard policy.
const QString words = u"we should book the venue for friday night"_qs;

QVariantMap metadataWith(const QVariant &value)
{
    return {{QString::fromLatin1(MemoryWatchChunk::metadataKey), value}};
}

} // namespace

TEST(MemoryWatchChunk, RecordAndMetadata)
{
    // make raises an end that lies before the start up to the start, so a chunk built this way has
    // no negative length. The half second also checks that fractions survive the trip through the
    // metadata.
    const auto backwards = MemoryWatchChunk::make(recording, 3, t0.addMSecs(1500), t0, true);
    EXPECT_EQ(backwards.endedAt, backwards.startedAt);
    const QVariantMap metadata = backwards.metadata();
    ASSERT_EQ(metadata.size(), 1);
    EXPECT_EQ(MemoryWatchChunk::decode(metadata), backwards);

    // The expected endedAt below is 9193 days, 9 hours and 1.5 seconds after the start of 2001:
    // 794275200 + 32400 + 1.5.
    const nlohmann::json json = backwards.toJson();
    EXPECT_EQ(json["recordingID"], "6F1C2A9E-3B4D-4E5F-8A7B-1C2D3E4F5A6B");
    // Seconds since the start of 2001 in UTC.
    EXPECT_DOUBLE_EQ(json["endedAt"].get<double>(), 794307601.5);
    EXPECT_EQ(json["index"], 3);

    // Identifiers are written in upper case but read in either case, and a key the reader does not
    // know is ignored.
    nlohmann::json lowerAndExtra = json;
    lowerAndExtra["recordingID"] = "6f1c2a9e-3b4d-4e5f-8a7b-1c2d3e4f5a6b";
    lowerAndExtra["codec"] = "opus";
    EXPECT_EQ(MemoryWatchChunk::fromJson(lowerAndExtra), backwards);
    // A stored end before the start stays as stored.
    nlohmann::json reversed = json;
    // fromJson does not repeat the correction that make applies; zero reads back as the first
    // moment of 2001.
    reversed["endedAt"] = 0.0;
    EXPECT_EQ(MemoryWatchChunk::fromJson(reversed).endedAt,
              QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));

    // Each of the five keys is required, so a record lacking one is refused instead of being
    // filled with a default.
    for (const char *key : {"recordingID", "index", "startedAt", "endedAt", "isLast"}) {
        nlohmann::json missing = json;
        missing.erase(key);
        EXPECT_THROW(MemoryWatchChunk::fromJson(missing), DecodingError) << key;
    }
    nlohmann::json badId = json;
    badId["recordingID"] = "not-a-uuid";
    EXPECT_THROW(MemoryWatchChunk::fromJson(badId), DecodingError);
    // Dates are accepted as numbers only; even a well-formed ISO text is refused.
    nlohmann::json textDate = json;
    textDate["startedAt"] = "2026-03-04T09:00:00Z";
    EXPECT_THROW(MemoryWatchChunk::fromJson(textDate), DecodingError);
    nlohmann::json stringLast = json;
    stringLast["isLast"] = "true";
    EXPECT_THROW(MemoryWatchChunk::fromJson(stringLast), DecodingError);
}

TEST(MemoryWatchChunk, DecodeRefusesWhatIsNotAChunk)
{
    // The record is valid apart from its index, so the refusal below can only come from the
    // negative number.
    nlohmann::json negative = chunk(0).toJson();
    negative["index"] = -1;
    // Unlike fromJson, decode answers nullopt instead of throwing, whether the metadata is absent,
    // the record sits under another key, has the wrong type, lacks keys, is not JSON or holds a
    // negative index.
    const std::optional<QVariantMap> cases[] = {
        std::nullopt,
        QVariantMap{},
        QVariantMap{{u"other"_qs, Json::serialize(chunk(0).toJson())}},
        metadataWith(QString::fromUtf8(Json::serialize(chunk(0).toJson()))), // text, not bytes
        metadataWith(QByteArray("{\"index\":0}")),
        metadataWith(QByteArray("not json")),
        metadataWith(Json::serialize(negative)),
    };
    for (const auto &metadata : cases)
        EXPECT_EQ(MemoryWatchChunk::decode(metadata), std::nullopt);
}

TEST(MemoryWatchAssembler, OutOfOrderChunksAreFedInIndexOrder)
{
    MemoryWatchAssembler assembler;
    // The last chunk has come but 0 and 1 have not, so it waits and the recording stays open.
    // Chunk 0 is fed on arrival; chunk 1 fills the hole and releases chunk 2, which ends the
    // recording within that same call.
    EXPECT_TRUE(assembler.receive(chunk(2, true), u"friday night"_qs, t0).isEmpty());
    EXPECT_EQ(assembler.openRecordings(), 1);
    EXPECT_TRUE(assembler.receive(chunk(0), u"we should book"_qs, t0).isEmpty());
    const QList<MemoryNote> notes = assembler.receive(chunk(1), u"the venue for"_qs, t0);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].transcript, words);
    EXPECT_EQ(notes[0].startedAt, t0);
    // Three chunks of 30 seconds: the note ends where chunk 2 ends, although chunk 2 arrived
    // first.
    EXPECT_EQ(notes[0].endedAt, t0.addSecs(90));
    EXPECT_EQ(notes[0].sources, QList{MemoryCaptureSource::watch});
    EXPECT_EQ(assembler.openRecordings(), 0);
    // Finished: even an index never seen is ignored now.
    EXPECT_TRUE(assembler.receive(chunk(7, true), words, t0).isEmpty());
    EXPECT_EQ(assembler.openRecordings(), 0);
}

TEST(MemoryWatchAssembler, SingleLastChunkAndShortRecordings)
{
    MemoryWatchAssembler assembler;
    // Index 0 marked as last has nothing to wait for, so a single call opens, feeds and finishes
    // the recording. The next case needs a different identifier because chunks of a finished
    // recording are ignored.
    EXPECT_EQ(assembler.receive(chunk(0, true), words, t0).size(), 1);
    EXPECT_EQ(assembler.openRecordings(), 0);
    // Too few words: the recording completes without a note.
    EXPECT_TRUE(assembler.receive(chunk(0, true, other), u"hi there"_qs, t0).isEmpty());
    EXPECT_EQ(assembler.openRecordings(), 0);
}

TEST(MemoryWatchAssembler, DuplicatesAndStaleChunksChangeNothing)
{
    MemoryWatchAssembler assembler;
    // Chunk 0 is fed at once, while chunk 2 waits for chunk 1, which never comes. This gives the
    // test one fed chunk and one waiting chunk to send again.
    assembler.receive(chunk(0), u"we should book the venue"_qs, t0);
    assembler.receive(chunk(2), u"for friday night"_qs, t0.addSecs(10));
    // A second copy of the waiting chunk 2 and a copy of the fed chunk 0 must not move the last-heard
    // time: expiry still counts from the 10th second.
    EXPECT_TRUE(assembler.receive(chunk(2), u"other words entirely here"_qs, t0.addSecs(50)).isEmpty());
    EXPECT_TRUE(assembler.receive(chunk(0), u"again"_qs, t0.addSecs(50)).isEmpty());
    // Last heard at second 10, the recording is 59 seconds old here and 60 at the next call, where
    // the timeout is reached. Had the copies at second 50 counted, it would be only 20 seconds old
    // at second 70 and would stay open.
    EXPECT_TRUE(assembler.expire(t0.addSecs(69), 60).isEmpty());
    // Exactly the timeout: ended with what it has; the first copy of chunk 2 won.
    const QList<MemoryNote> notes = assembler.expire(t0.addSecs(70), 60);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].transcript, u"we should book the venue for friday night"_qs);
    EXPECT_EQ(assembler.openRecordings(), 0);
}

TEST(MemoryWatchAssembler, ChunksWithoutWordsStillCountAsFed)
{
    // Null, empty and blank text behave alike: the chunk takes its place in the order, so chunk 2
    // is not held back, but adds no fragment. That is why three chunks leave two fragments.
    for (const std::optional<QString> &nothing :
         {std::optional<QString>(), std::optional(QString()), std::optional(u" \n "_qs)}) {
        MemoryWatchAssembler assembler;
        assembler.receive(chunk(0), words, t0);
        assembler.receive(chunk(1), nothing, t0);
        const QList<MemoryNote> notes = assembler.receive(chunk(2, true), u"and the cake"_qs, t0);
        ASSERT_EQ(notes.size(), 1);
        EXPECT_EQ(notes[0].transcript, words + u" and the cake"_qs);
        EXPECT_EQ(notes[0].fragments->size(), 2);
    }
}

TEST(MemoryWatchAssembler, ExpiryFeedsWaitingChunksAcrossGaps)
{
    MemoryWatchAssembler assembler;
    // Both chunks wait because chunk 0 of this recording never arrives, and they come in falling
    // order to show that expiry sorts them by index.
    assembler.receive(chunk(5), u"five six seven eight"_qs, t0);
    assembler.receive(chunk(3), u"one two three four"_qs, t0);
    assembler.receive(chunk(0, false, other), u"another recording"_qs, t0.addSecs(100));
    EXPECT_EQ(assembler.openRecordings(), 2);
    // The first recording has been silent for 120 seconds and ends; the other was heard 20 seconds
    // ago and stays open.
    const QList<MemoryNote> notes = assembler.expire(t0.addSecs(120), 60);
    ASSERT_EQ(notes.size(), 1);
    // Chunk 4 never came: 3 then 5.
    EXPECT_EQ(notes[0].transcript, u"one two three four five six seven eight"_qs);
    EXPECT_EQ(assembler.openRecordings(), 1);
    // A recording ended by expiry counts as finished too. The late chunk 4 neither makes a note
    // nor opens the recording again, so the count stays at one for the other recording.
    EXPECT_TRUE(assembler.receive(chunk(4), words, t0.addSecs(121)).isEmpty());
    EXPECT_EQ(assembler.openRecordings(), 1);
}

TEST(MemoryWatchAssembler, RecordingsStayApartAndSilenceClosesAConversation)
{
    MemoryWatchAssembler assembler;
    assembler.receive(chunk(0, false, recording), u"first recording says four"_qs, t0);
    assembler.receive(chunk(0, false, other), u"second one talks about something else"_qs, t0);
    // Chunk 1 of the first recording starts 120 s after chunk 0 ended: the first conversation is closed.
    const auto closed = assembler.receive(chunk(1, false, recording, 120), words, t0);
    EXPECT_TRUE(closed.isEmpty()); // four words only: dropped, not merged with the next
    // Chunk 2 starts at second 300, again 120 seconds after chunk 1 ended at 180. The silence
    // closes the second conversation, and its eight words come back as a note although no chunk
    // was marked last. The new word "more" is not part of it.
    const auto later = assembler.receive(chunk(2, false, recording, 240), u"more"_qs, t0);
    ASSERT_EQ(later.size(), 1);
    EXPECT_EQ(later[0].transcript, words);
    // The other recording has kept its own conversation through the calls in between. Its chunk 1
    // follows chunk 0 without a gap, so the words join into one note.
    const auto second = assembler.receive(chunk(1, true, other), u"right now"_qs, t0);
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0].transcript, u"second one talks about something else right now"_qs);
}
