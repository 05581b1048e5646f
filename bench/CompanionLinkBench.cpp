// The phone side of the companion link: reading a scanned pairing invitation, and folding one event-stream
// frame (its JSON decoded, applied to the companion's state, the cursor advanced) as the event pump does.
// Targets: under 20 µs per invitation, under 50 µs per frame.
#include "BenchCheck.h"

#include "ZuzodozizOrir/CompanionLink/PairingInvite.h"
#include "ZuzodozizOrir/Frames/StreamFrame.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Store/CompanionState.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;

namespace {

const QString invitation = QStringLiteral(
    "tarsel://pair?address=https%3A%2F%2F192.168.1.20%3A8810&fingerprint="
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef&token=zuv_pair_"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA&code=K7Q2-M9XD&hostId="
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef&challengeId="
    "0f8fad5b-d9cb-469f-a165-70867728950e&hostProof=bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb-&access=full"
    "&name=Ada%E2%80%99s%20MacBook%20Pro");

void CompanionLink_ParseInvitation(benchmark::State &state)
{
    BenchCheck::require(PairingInvite::parse(invitation).has_value(), "the invitation is refused");
    for (auto _ : state) {
        std::optional<PairingInvite> invite = PairingInvite::parse(invitation);
        benchmark::DoNotOptimize(invite);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CompanionLink_ParseInvitation)->Unit(benchmark::kMicrosecond);

QByteArray messageFrame(int n)
{
    nlohmann::json frame = {{"kind", "message"},
                            {"seq", n},
                            {"threadId", "t1"},
                            {"message",
                             {{"id", "m" + std::to_string(n)},
                              {"role", n % 2 ? "bot" : "user"},
                              {"kind", "text"},
                              {"at", 1.7e12 + n},
                              {"text", "A reply of a few words, number " + std::to_string(n) + "."}}}};
    return QByteArray::fromStdString(frame.dump());
}

// A thread of `range` messages; each new message frame is decoded, applied and advances the cursor. The
// state is put back every 256 frames so the thread keeps its size.
void CompanionLink_FoldStreamFrame(benchmark::State &state)
{
    const int count = int(state.range(0));
    CompanionState initial;
    Bot bot;
    bot.id = QStringLiteral("b1");
    bot.threadId = QStringLiteral("t1");
    initial.bots.append(bot);
    for (int n = 0; n < count; ++n)
        initial.apply(StreamFrame::fromJson(*Json::parse(messageFrame(n))));
    initial.resetCursor(QStringLiteral("s1:%1").arg(count));
    BenchCheck::require(initial.messages.value(QStringLiteral("t1")).size() == count,
                        "the thread does not hold the messages folded into it");
    QList<QByteArray> frames;
    for (int n = 0; n < 256; ++n)
        frames.append(messageFrame(count + n));
    {
        CompanionState probe = initial;
        probe.apply(StreamFrame::fromJson(*Json::parse(frames[0])));
        BenchCheck::require(probe.messages.value(QStringLiteral("t1")).size() == count + 1,
                            "a new message frame does not add its message");
    }
    CompanionState companion = initial;
    int next = 0;
    for (auto _ : state) {
        const StreamFrame frame = StreamFrame::fromJson(*Json::parse(frames[next]));
        companion.apply(frame);
        companion.advance(frame.seq);
        benchmark::ClobberMemory();
        if (++next == frames.size()) {
            state.PauseTiming();
            companion = initial;
            next = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CompanionLink_FoldStreamFrame)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
