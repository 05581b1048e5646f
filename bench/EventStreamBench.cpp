// The event stream's body, bytes to decoded frames, fed in network-sized chunks.
#include "BenchCorpus.h"

#include "ZuzodozizOrir/SSE/SSEFrameReader.h"

#include <benchmark/benchmark.h>

using namespace ZuzodozizOrir;

namespace {

qsizetype readAll(const QByteArray &body, qsizetype chunk)
{
    SSEFrameReader reader;
    qsizetype frames = 0;
    for (qsizetype at = 0; at < body.size(); at += chunk)
        frames += reader.feed(QByteArrayView(body).sliced(at, qMin(chunk, body.size() - at))).size();
    return frames;
}

void EventStream_Frames(benchmark::State &state)
{
    static const QByteArray body = BenchCorpus::eventStream(10000);
    qsizetype frames = 0;
    for (auto _ : state) {
        frames = readAll(body, 16 * 1024);
        benchmark::DoNotOptimize(frames);
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(EventStream_Frames)->Unit(benchmark::kMillisecond);

// One hostile line: colons that each carry a combining mark, 120,004 characters.
void EventStream_CombiningColonLine(benchmark::State &state)
{
    QByteArray body = "data";
    for (int i = 0; i < 40000; ++i)
        body += "x:\xCC\x81";
    body += "\n\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(readAll(body, 16 * 1024));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(EventStream_CombiningColonLine)->Unit(benchmark::kMillisecond);

} // namespace
