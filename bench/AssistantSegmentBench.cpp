// Sealing and opening the largest transcript segment (5,242,831 bytes of plaintext), in bytes per second.
#include "BenchCheck.h"

#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentCodec.h"

#include <benchmark/benchmark.h>

using namespace ZuzodozizOrir;

namespace {

// Both seal and open take the same key, key id and context, so they are made together and kept for
// the whole run. The context is that of a thread's first segment: position 1 and no hash of an
// earlier one.
struct Material {
    AssistantDataKey key = AssistantDataKey::generate();
    AssistantKeyID keyID = AssistantKeyID::generate();
    AssistantTranscriptSegmentContext context = AssistantTranscriptSegmentContext::make(
        QStringLiteral("account-v1-") + QString(64, u'a'), QStringLiteral("LL3Iqf-Li_OHc83Y_KR3mw"),
        QStringLiteral("AAECAwQFBgcICQoLDA0ODw"), 1);
    QByteArray plaintext = assistantSecureRandomBytes(AssistantTranscriptSegmentCodec::maximumPlaintextBytes);
};

// The static is built on the first call and then shared by both benchmarks, so key generation, the
// random plaintext and the round trip run once per process. Each benchmark calls this ahead of its
// loop, which keeps that work out of the timing.
const Material &material()
{
    static const Material shared = [] {
        Material made;
        BenchCheck::require(made.plaintext.size() == AssistantTranscriptSegmentCodec::maximumPlaintextBytes,
                            "the plaintext is not the largest a segment holds");
        const QByteArray sealed = AssistantTranscriptSegmentCodec::seal(made.plaintext, made.key, made.keyID,
                                                                        made.context);
        BenchCheck::require(AssistantTranscriptSegmentCodec::open(sealed, made.key, made.keyID, made.context) ==
                                made.plaintext,
                            "a sealed segment does not open to its plaintext");
        return made;
    }();
    return shared;
}

void sealLargestSegment(benchmark::State &state)
{
    const Material &m = material();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            AssistantTranscriptSegmentCodec::seal(m.plaintext, m.key, m.keyID, m.context));
    // Counts plaintext, not envelope bytes, as the opening benchmark does, so the two rates
    // compare directly: 10 iterations are 52,428,310 bytes.
    state.SetBytesProcessed(state.iterations() * m.plaintext.size());
}

void openLargestSegment(benchmark::State &state)
{
    const Material &m = material();
    // Sealed once, ahead of the loop, so that only opening is timed.
    const QByteArray blob = AssistantTranscriptSegmentCodec::seal(m.plaintext, m.key, m.keyID, m.context);
    for (auto _ : state)
        benchmark::DoNotOptimize(AssistantTranscriptSegmentCodec::open(blob, m.key, m.keyID, m.context));
    state.SetBytesProcessed(state.iterations() * m.plaintext.size());
}

} // namespace

BENCHMARK(sealLargestSegment)->Unit(benchmark::kMillisecond);
BENCHMARK(openLargestSegment)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
