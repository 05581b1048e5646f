/*
 * Feeds hand-built packets to an audio assembler and checks the event, if any, that comes back,
 * then checks how raw PCM becomes float samples. The first byte of a packet picks its kind: 1
 * starts a capture, 2 carries a fragment of a frame, 3 ends the capture with a clip or a problem.
 * The steps of a test share one assembler, so their order matters. Equality with a new assembler
 * stands for a full reset.
 */
#include "TarselMacCore/Nearby/KavriAudioAssembler.h"
#include "TarselMacCore/Nearby/KavriAudio.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace TarselMacCore::KavriBoardEventCase;

namespace {

const KavriBoardEvent interrupted = Problem{u"Audio link interrupted. Try again."_qs};

// Five header bytes come before the PCM: kind, sequence with the low byte first, index, count.
// Sequence 258 with index 0 of 1 starts 02 02 01 00 01.
QByteArray fragment(std::uint16_t sequence, int index, int count, const QByteArray &pcm)
{
    QByteArray packet;
    packet.append(char(2));
    packet.append(char(sequence & 0xff));
    packet.append(char(sequence >> 8));
    packet.append(char(index));
    packet.append(char(count));
    return packet + pcm;
}

const QByteArray started("\x01"), finished("\x03");

} // namespace

TEST(KavriAudioAssembler, FramesInOrderMakeOneClip)
{
    KavriAudioAssembler assembler;
    EXPECT_EQ(assembler.receive(started), KavriBoardEvent(Listening{}));
    // The first frame need not be number 0: 7 is taken, and 8 must follow.
    EXPECT_EQ(assembler.receive(fragment(7, 0, 1, "a")), std::nullopt); // 6 bytes: one PCM byte
    EXPECT_EQ(assembler.receive(fragment(8, 0, 3, "bb")), std::nullopt);
    EXPECT_EQ(assembler.receive(fragment(8, 1, 3, "cc")), std::nullopt);
    EXPECT_EQ(assembler.receive(fragment(8, 2, 3, "dd")), std::nullopt);
    EXPECT_EQ(assembler.pcm(), QByteArray("abbccdd"));
    // Malformed fragments are dropped without a word.
    for (const QByteArray &malformed :
         {fragment(9, 0, 1, {}), fragment(9, 0, 0, "x"), fragment(9, 0, 5, "x"), fragment(9, 2, 2, "x")})
        EXPECT_EQ(assembler.receive(malformed), std::nullopt);
    EXPECT_EQ(assembler.receive(QByteArray("\x06memory")), std::nullopt);
    EXPECT_EQ(assembler.receive(QByteArray("\x07")), std::nullopt);
    EXPECT_EQ(assembler.receive({}), std::nullopt);
    // Sequence 9 was next in turn, so the four bad fragments fail on their own content: no PCM, a
    // count of 0, a count of 5, an index equal to the count. They and kinds 6 and 7 leave the clip
    // as it was.
    EXPECT_EQ(assembler.receive(finished), KavriBoardEvent(Clip{"abbccdd"}));
    EXPECT_EQ(assembler, KavriAudioAssembler());

    // After frame 65535 comes frame 0.
    assembler.receive(fragment(65535, 0, 1, "y"));
    EXPECT_EQ(assembler.receive(fragment(0, 0, 1, "z")), std::nullopt);
    EXPECT_EQ(assembler.receive(finished), KavriBoardEvent(Clip{"yz"}));
}

TEST(KavriAudioAssembler, LostPiecesEndTheClipWithASentence)
{
    KavriAudioAssembler assembler;
    assembler.receive(fragment(1, 0, 1, "kept"));
    // A missing middle fragment loses only its frame.
    assembler.receive(fragment(2, 0, 3, "x"));
    // Index 2 arrives where 1 is due, so the open frame goes while the PCM of finished frames
    // stays.
    EXPECT_EQ(assembler.receive(fragment(2, 2, 3, "z")), interrupted);
    EXPECT_EQ(assembler.pcm(), QByteArray("kept"));
    EXPECT_FALSE(assembler.frameInProgress());
    // A second first fragment while a frame is open resets everything.
    assembler.receive(fragment(2, 0, 2, "x"));
    EXPECT_EQ(assembler.receive(fragment(2, 0, 2, "x")), interrupted);
    EXPECT_EQ(assembler, KavriAudioAssembler());
    // A skipped frame number resets everything.
    assembler.receive(fragment(5, 0, 1, "a"));
    EXPECT_EQ(assembler.receive(fragment(7, 0, 1, "b")), interrupted);
    EXPECT_EQ(assembler, KavriAudioAssembler());

    // The end of a capture without audio keeps a half-received frame; the next start clears it.
    assembler.receive(fragment(3, 0, 2, "h"));
    // PCM counts only once its frame is complete, so the one byte from fragment 0 of 2 makes no
    // clip.
    EXPECT_EQ(assembler.receive(finished),
              KavriBoardEvent(Problem{u"No audio received. Check the device microphone."_qs}));
    EXPECT_TRUE(assembler.frameInProgress());
    EXPECT_EQ(assembler.receive(started), KavriBoardEvent(Listening{}));
    EXPECT_FALSE(assembler.frameInProgress());
    assembler.receive(fragment(3, 0, 1, "h"));
    EXPECT_EQ(assembler.receive(QByteArray("\x04")),
              KavriBoardEvent(Problem{u"The board's microphone could not start"_qs}));
    assembler.receive(fragment(3, 0, 1, "h"));
    EXPECT_EQ(assembler.receive(QByteArray("\x05")), KavriBoardEvent(Correction{}));
    EXPECT_EQ(assembler, KavriAudioAssembler());
}

TEST(KavriAudioAssembler, TwelveSecondsAtMost)
{
    KavriAudioAssembler assembler;
    const QByteArray piece(3000, '\x01'); // 128 frames of 3000 bytes: exactly 384000
    for (int n = 0; n < 128; ++n)
        ASSERT_EQ(assembler.receive(fragment(std::uint16_t(n), 0, 1, piece)), std::nullopt) << n;
    // 384000 bytes over 12 seconds are 32000 a second, or 16000 samples of 16 bits. The limit
    // itself is allowed; one byte more drops the whole clip.
    EXPECT_EQ(assembler.pcm().size(), 384000);
    EXPECT_EQ(assembler.receive(fragment(128, 0, 1, "!")),
              KavriBoardEvent(Problem{u"Voice clip was longer than 12 seconds"_qs}));
    EXPECT_EQ(assembler, KavriAudioAssembler());
}

TEST(KavriAudio, SamplesAndPeak)
{
    // The length is passed because the leading zero byte would end the string. 00 80 is -32768
    // with the low byte first; divided by 32768 it gives -1, and the peak is its magnitude.
    const KavriAudio::Samples lowest = KavriAudio::floatSamples(QByteArray("\x00\x80", 2));
    EXPECT_EQ(lowest.samples, QList<float>{-1.0f});
    EXPECT_EQ(lowest.peak, 1.0f);
    // ff 7f is 32767 and 00 01 is 256; the fifth byte is half a sample and is dropped.
    const KavriAudio::Samples mixed = KavriAudio::floatSamples(QByteArray("\xff\x7f\x00\x01\x07", 5));
    EXPECT_EQ(mixed.samples, (QList<float>{32767.0f / 32768.0f, 256.0f / 32768.0f}));
    EXPECT_EQ(mixed.peak, 32767.0f / 32768.0f);
    EXPECT_TRUE(KavriAudio::floatSamples("\x01").samples.isEmpty());
    EXPECT_EQ(KavriAudio::floatSamples("\x01").peak, 0.0f);
    // 327 / 32768 is just under the silence line; 328 just over.
    EXPECT_LE(KavriAudio::floatSamples(QByteArray("\x47\x01", 2)).peak, KavriAudio::silencePeak);
    EXPECT_GT(KavriAudio::floatSamples(QByteArray("\x48\x01", 2)).peak, KavriAudio::silencePeak);
}
