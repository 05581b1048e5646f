// Frame measurements of synthetic voices, and the signatures they give: a steady voice is measured at its
// pitch and matches itself; noise and silence give no signature.
#include "ZuzodozizOrir/Voice/VoiceFrameAnalysis.h"
#include "ZuzodozizOrir/Memory/MemorySpeakers.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace ZuzodozizOrir;

namespace {

// A voiced tone with two harmonics, `seconds` long.
WavAudio tone(double hertz, double seconds, double amplitude = 0.3)
{
    WavAudio audio;
    const int count = int(seconds * WavAudio::sampleRate);
    audio.samples.resize(2 * count);
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / WavAudio::sampleRate;
        const double value = amplitude *
                             (std::sin(2 * M_PI * hertz * t) + 0.5 * std::sin(4 * M_PI * hertz * t) +
                              0.25 * std::sin(6 * M_PI * hertz * t)) /
                             1.75;
        qToLittleEndian<qint16>(qint16(std::lround(value * 32767)), audio.samples.data() + 2 * i);
    }
    return audio;
}

WavAudio noise(double seconds)
{
    std::mt19937 generator(7);
    std::uniform_int_distribution<int> sample(-8000, 8000);
    WavAudio audio;
    const int count = int(seconds * WavAudio::sampleRate);
    audio.samples.resize(2 * count);
    for (int i = 0; i < count; ++i)
        qToLittleEndian<qint16>(qint16(sample(generator)), audio.samples.data() + 2 * i);
    return audio;
}

std::optional<MemoryVoiceSignature> signatureOf(const WavAudio &audio)
{
    const auto frames = VoiceFrameAnalysis::of(audio);
    return MemoryVoiceSignatures::make(frames.pitchLog, frames.jitter, frames.shimmer, frames.voicing);
}

} // namespace

TEST(VoiceFrameAnalysis, SteadyVoicesAreMeasuredAtTheirPitch)
{
    for (double hertz : {110.0, 200.0, 320.0}) {
        const auto signature = signatureOf(tone(hertz, 1.0));
        ASSERT_TRUE(signature) << hertz;
        // Within a semitone (the lag is a whole number of samples).
        EXPECT_NEAR(signature->pitchLogMedian, std::log(hertz), 0.06) << hertz;
        EXPECT_LT(signature->jitterMedian, 0.05) << hertz;
        EXPECT_NEAR(signature->shimmerMedian, 0, 0.5) << hertz;
        EXPECT_GT(signature->voicedRatio, 0.9) << hertz;
    }
}

TEST(VoiceFrameAnalysis, NoiseAndSilenceGiveNoSignature)
{
    EXPECT_EQ(signatureOf(noise(1.0)), std::nullopt);
    WavAudio silence;
    silence.samples = QByteArray(2 * WavAudio::sampleRate, '\0');
    EXPECT_EQ(signatureOf(silence), std::nullopt);
    // Too short for eight frames.
    EXPECT_EQ(signatureOf(tone(200, 0.1)), std::nullopt);
}

TEST(VoiceFrameAnalysis, EnrolledVoicesTellLowFromHigh)
{
    MemorySpeakerMatcher matcher;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const auto low = matcher.enroll(u"Low"_qs, *signatureOf(tone(110, 1.0)), now);
    const auto high = matcher.enroll(u"High"_qs, *signatureOf(tone(240, 1.0)), now);
    ASSERT_TRUE(low && high);
    // Another take of the same voice, quieter and longer, matches its own profile.
    const MemorySpeakerMatch again = matcher.match(*signatureOf(tone(112, 1.5, 0.2)));
    EXPECT_EQ(again.kind, MemorySpeakerMatch::Kind::matched);
    EXPECT_EQ(again.profile, low);
    EXPECT_EQ(matcher.match(*signatureOf(tone(240, 2.0, 0.25))).profile, high);
    EXPECT_EQ(matcher.match(*signatureOf(tone(170, 1.0))).kind, MemorySpeakerMatch::Kind::unknown);
}
