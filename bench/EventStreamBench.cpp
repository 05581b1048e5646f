// The event stream's body, bytes to decoded frames, fed in network-sized chunks.
#include "BenchCheck.h"

#include "BenchCorpus.h"

#include "ZuzodozizOrir/SSE/SSEFrameReader.h"

#include <benchmark/benchmark.h>

using namespace ZuzodozizOrir;

namespace {

// Each call starts with a fresh reader, so no partial frame carries over from one pass to the
// next.
qsizetype readAll(const QByteArray &body, qsizetype chunk)
{
    SSEFrameReader reader;
    qsizetype frames = 0;
    // The last chunk is cut to what is left, as sliced() must stay inside the body: 160,006 bytes
    // make nine chunks of 16,384 and one of 12,550.
    for (qsizetype at = 0; at < body.size(); at += chunk)
        frames += reader.feed(QByteArrayView(body).sliced(at, qMin(chunk, body.size() - at))).size();
    return frames;
}

void EventStream_Frames(benchmark::State &state)
{
    // Static, because the library may call this function several times while it settles on an
    // iteration count.
    static const QByteArray body = BenchCorpus::eventStream(10000);
    BenchCheck::require(readAll(body, 16 * 1024) == 10000, "the stream does not read as its 10,000 frames");
    qsizetype frames = 0;
    for (auto _ : state) {
        frames = readAll(body, 16 * 1024);
        benchmark::DoNotOptimize(frames);
    }
    // Counted in frames rather than passes, so the reported rate is frames per second.
    state.SetItemsProcessed(state.iterations() * frames);
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(EventStream_Frames)->Unit(benchmark::kMillisecond);

// One hostile line: colons that each carry a combining mark, 120,004 characters.
void EventStream_CombiningColonLine(benchmark::State &state)
{
    QByteArray body = "data";
    // Three characters in four bytes, since the combining mark takes two in UTF-8.
    for (int i = 0; i < 40000; ++i)
        body += "x:\xCC\x81";
    body += "\n\n";
    BenchCheck::require(body.size() == 4 + 40000 * 4 + 2, "the line is not the one described");
    for (auto _ : state)
        benchmark::DoNotOptimize(readAll(body, 16 * 1024));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(EventStream_CombiningColonLine)->Unit(benchmark::kMillisecond);

} // namespace
