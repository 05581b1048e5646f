/*
 * Decodes the board's PCM bytes into float samples and tracks their peak in the same pass.
 */
#include "TarselMacCore/Nearby/KavriAudio.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace TarselMacCore::KavriAudio {

Samples floatSamples(const QByteArray &pcm)
{
    Samples result;
    const qsizetype count = pcm.size() / 2;
    result.samples.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const auto value = qFromLittleEndian<std::int16_t>(pcm.constData() + 2 * i);
        // Full scale is 32768, so -32768 gives -1, 16384 gives 0.5 and 32767 stays just below 1.
        const float sample = float(value) / 32768.0f;
        result.samples.append(sample);
        result.peak = std::max(result.peak, std::fabs(sample));
    }
    return result;
}

} // namespace TarselMacCore::KavriAudio
