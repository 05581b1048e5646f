/*
 * Measures pitch and its steadiness by comparing each frame with the signal a short lag later. The
 * samples are first scaled to -1 to 1; then each frame's best lag gives its period, from which
 * pitch, voicing and jitter follow. Each frame adds one entry to all four vectors, so an index
 * means the same frame in each. The previous period and loudness carry over, so frames must be
 * taken in order.
 */
#include "ZuzodozizOrir/Voice/VoiceFrameAnalysis.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace ZuzodozizOrir {

namespace {

constexpr int frameLength = WavAudio::sampleRate / 25; // 40 ms
constexpr int hop = WavAudio::sampleRate / 50;         // 20 ms
// Human voices lie between about 60 and 400 Hz.
constexpr int shortestLag = WavAudio::sampleRate / 400;
constexpr int longestLag = WavAudio::sampleRate / 60;
// Quieter than this (about -60 dBFS) is silence, not unvoiced speech.
constexpr double silentRms = 0.001;

} // namespace

VoiceFrameAnalysis VoiceFrameAnalysis::of(const WavAudio &audio)
{
    VoiceFrameAnalysis analysis;
    const qsizetype count = audio.sampleCount();
    std::vector<double> samples(static_cast<size_t>(count), 0.0);
    for (qsizetype i = 0; i < count; ++i)
        samples[size_t(i)] = qFromLittleEndian<qint16>(audio.samples.constData() + 2 * i) / 32768.0;

    double previousPeriod = 0;
    double previousRms = 0;
    // The frame is read again up to longestLag + 1 samples later, so that much audio must follow
    // it. A recording too short for one such frame gives empty vectors.
    for (qsizetype start = 0; start + frameLength + longestLag + 1 <= count; start += hop) {
        const double *frame = samples.data() + start;
        double energy = 0;
        for (int i = 0; i < frameLength; ++i)
            energy += frame[i] * frame[i];
        const double rms = std::sqrt(energy / frameLength);

        double bestCorrelation = 0;
        int bestLag = 0;
        if (rms >= silentRms) {
            std::vector<double> correlations(size_t(longestLag + 2), 0.0);
            // One lag past the longest is computed so that the peak test below has a right-hand
            // neighbour at longestLag.
            for (int lag = shortestLag; lag <= longestLag + 1; ++lag) {
                double product = 0, shifted = 0;
                for (int i = 0; i < frameLength; ++i) {
                    product += frame[i] * frame[i + lag];
                    shifted += frame[i + lag] * frame[i + lag];
                }
                correlations[size_t(lag)] = product / std::sqrt(energy * shifted + 1e-12);
            }
            const double highest =
                *std::max_element(correlations.begin() + shortestLag, correlations.begin() + longestLag + 1);
            // The shortest period that correlates almost as well as the best: multiples of the period
            // correlate as well as the period itself and would halve the pitch.
            for (int lag = shortestLag; lag <= longestLag; ++lag) {
                const double c = correlations[size_t(lag)];
                // With a highest value of 0.90, a local peak counts from 0.855 upwards.
                if (c >= 0.95 * highest && c >= correlations[size_t(lag) - 1] &&
                    c >= correlations[size_t(lag) + 1]) {
                    bestCorrelation = c;
                    bestLag = lag;
                    break;
                }
            }
        }
        const double voicing = std::clamp(bestCorrelation, 0.0, 1.0);
        const double period = bestLag > 0 ? double(bestLag) / WavAudio::sampleRate : 0;
        analysis.voicing.push_back(voicing);
        // A period of 0.005 s is 200 Hz and gives about 5.3; 0 marks a frame without a pitch.
        analysis.pitchLog.push_back(period > 0 ? std::log(1.0 / period) : 0);
        analysis.jitter.push_back(period > 0 && previousPeriod > 0
                                      ? std::min(1.0, std::abs(period - previousPeriod) / previousPeriod)
                                      : 0);
        analysis.shimmer.push_back(
            rms >= silentRms && previousRms >= silentRms ? 20 * std::log10(rms / previousRms) : 0);
        // A weakly voiced frame leaves no period to compare with, so the next frame's jitter is 0.
        previousPeriod = voicing >= 0.55 ? period : 0;
        previousRms = rms;
    }
    return analysis;
}

} // namespace ZuzodozizOrir
