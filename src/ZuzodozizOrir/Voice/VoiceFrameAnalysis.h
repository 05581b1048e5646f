#pragma once

#include "ZuzodozizOrir/Voice/WavAudio.h"

#include <vector>

namespace ZuzodozizOrir {

// Per-frame voice measurements of recorded speech, in the units speaker matching compares: natural log of
// the pitch in hertz, jitter as the relative change of the pitch period from the frame before, shimmer as
// the change of loudness from the frame before in decibels (signed), and voicing as the peak of the
// normalised autocorrelation (0 to 1). Frames are 40 ms long, one every 20 ms.
struct VoiceFrameAnalysis {
    std::vector<double> pitchLog;
    std::vector<double> jitter;
    std::vector<double> shimmer;
    std::vector<double> voicing;

    static VoiceFrameAnalysis of(const WavAudio &audio);
};

} // namespace ZuzodozizOrir
