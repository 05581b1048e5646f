#pragma once

#include <QByteArray>
#include <QList>

namespace TarselMacCore::KavriAudio {

// A clip whose loudest sample is at most this is silence.
inline constexpr float silencePeak = 0.01f;

struct Samples {
    QList<float> samples;
    float peak = 0;
};

// 16-bit signed little-endian PCM as samples in [-1, 1) (a trailing odd byte is ignored), with the largest
// absolute sample.
Samples floatSamples(const QByteArray &pcm);

} // namespace TarselMacCore::KavriAudio
