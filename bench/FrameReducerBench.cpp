// One message frame folded into a companion state whose thread already holds many messages.
#include "BenchCheck.h"

#include "StoreFixtures.h"

#include "ZuzodozizOrir/Frames/Frame.h"
#include "ZuzodozizOrir/Store/CompanionState.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;

namespace {

Message textMessage(int n, const char *role)
{
    nlohmann::json value = {{"id", "m" + std::to_string(n)},
                            {"role", role},
                            {"kind", "text"},
                            {"at", 1.7e12 + n},
                            {"text", "A reply of a few words, number " + std::to_string(n) + "."}};
    if (n > 0)
        value["parentId"] = "m" + std::to_string(n - 1);
    return Message::fromJson(value);
}

// One teammate whose thread holds `count` messages, user and bot in turn.
CompanionState stateWith(int count)
{
    CompanionState state;
    state.bots.append(StoreFixtures::bot("b1", "t1"));
    QList<Message> &thread = state.messages["t1"];
    for (int n = 0; n < count; ++n)
        thread.append(textMessage(n, n % 2 ? "bot" : "user"));
    BenchCheck::require(state.messages.value(QStringLiteral("t1")).size() == count,
                        "the thread does not hold its messages");
    return state;
}

// The newest reply arrives again (as it does after streaming): the stored one is replaced in place.
void FrameReducer_MessageFrameStored(benchmark::State &state)
{
    const int count = int(state.range(0));
    CompanionState companion = stateWith(count);
    const Frame frame{Frame::Message{QStringLiteral("t1"), textMessage(count - 1, "bot")}};
    companion.apply(frame);
    BenchCheck::require(companion.messages.value(QStringLiteral("t1")).size() == count,
                        "the reply arriving again is not replaced in place");
    for (auto _ : state) {
        companion.apply(frame);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FrameReducer_MessageFrameStored)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A new reply arrives and is appended; the state is put back every 256 frames so the thread keeps its size.
void FrameReducer_MessageFrameNew(benchmark::State &state)
{
    const int count = int(state.range(0));
    const CompanionState initial = stateWith(count);
    QList<Frame> frames;
    for (int n = 0; n < 256; ++n)
        frames.append(Frame{Frame::Message{QStringLiteral("t1"), textMessage(count + n, "bot")}});
    const Frame settle{Frame::Message{QStringLiteral("t1"), textMessage(count - 1, "bot")}};
    CompanionState companion = initial;
    companion.apply(frames.first());
    BenchCheck::require(companion.messages.value(QStringLiteral("t1")).size() == count + 1,
                        "a new reply is not appended");
    qsizetype next = frames.size();
    for (auto _ : state) {
        if (next == frames.size()) {
            state.PauseTiming();
            companion = initial;
            companion.messages["t1"].detach(); // its own copy, as a long-lived state holds
            companion.apply(settle);           // whatever the reducer prepares once per thread
            next = 0;
            state.ResumeTiming();
        }
        companion.apply(frames.at(next++));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FrameReducer_MessageFrameNew)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
