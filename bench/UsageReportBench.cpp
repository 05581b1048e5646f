// The usage report of a large account: 100 teammates with 2,000 tasks each (about 14 MB of JSON). Decoding
// the teammate list is measured beside a bare JSON parse of the same bytes (the reference), and the assembly
// (`make`) on its own. Run: build/bench/UsageReportBench
#include "BenchCheck.h"

#include "TarselMacCore/Usage/UsageReport.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using namespace TarselMacCore;

// Built on the first call and kept for the whole run, so the benchmarks work on the same bytes and
// only the first caller pays, outside its timed loop.
const std::string &teammateList()
{
    static const std::string text = [] {
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        nlohmann::json bots = nlohmann::json::array();
        for (int bot = 0; bot < 100; ++bot) {
            nlohmann::json tasks = nlohmann::json::array();
            // Tasks lie one hour (3,600,000 ms) apart going back from now, so task 1999 is about
            // 83 days old.
            for (int task = 0; task < 2000; ++task)
                tasks.push_back(
                    {{"id", "t" + std::to_string(task)},
                     {"title", "Task number " + std::to_string(task)},
                     {"createdAt", now - double(task) * 3'600'000.0},
                     {"usage",
                      {{"input", 1000 + task}, {"output", 200 + bot}, {"costUsd", 0.0125}, {"turns", 2}}}});
            // The remainder spreads the teammates over three instances: i0 gets 34 of them, i1 and
            // i2 get 33 each.
            bots.push_back({{"id", "b" + std::to_string(bot)},
                            {"name", "Teammate " + std::to_string(bot)},
                            {"color", "rose"},
                            {"modelSelection", {{"instanceId", "i" + std::to_string(bot % 3)}}},
                            {"tasks", tasks}});
        }
        return nlohmann::json{{"bots", bots}}.dump();
    }();
    return text;
}

// The teammate list decodes whole: 100 teammates of 2,000 tasks each.
void requireWholeRoster(const UsageRoster &roster)
{
    // A decoder that dropped entries would look faster than it is, so the counts are checked
    // outside the timed loops.
    BenchCheck::require(roster.bots.size() == 100, "the list decodes to " + std::to_string(roster.bots.size()) +
                                                       " of 100 teammates");
    for (const auto &bot : roster.bots)
        BenchCheck::require(bot.tasks.size() == 2000, "a teammate decodes without its 2,000 tasks");
}

void BM_BareJsonParse(benchmark::State &state)
{
    const std::string &text = teammateList();
    // Decoded once before timing starts, only to check the fixture.
    requireWholeRoster(UsageRoster::fromJson(nlohmann::json::parse(text)));
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_BareJsonParse)->Unit(benchmark::kMillisecond);

void BM_DecodeUsageRoster(benchmark::State &state)
{
    const std::string &text = teammateList();
    // The parse is timed here too, so the cost of fromJson alone is this result less that of the
    // bare parse.
    for (auto _ : state)
        benchmark::DoNotOptimize(UsageRoster::fromJson(nlohmann::json::parse(text)));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_DecodeUsageRoster)->Unit(benchmark::kMillisecond);

void BM_MakeReport(benchmark::State &state)
{
    // Decoding happens once up front, which leaves only the assembly in the loop.
    const UsageRoster roster = UsageRoster::fromJson(nlohmann::json::parse(teammateList()));
    requireWholeRoster(roster);
    // Instance i2 is left out on purpose of neither map value: its 33 teammates reach the report
    // with no billing entry.
    const QHash<QString, UsageBilling> billing{{QStringLiteral("i0"), UsageBilling::metered},
                                               {QStringLiteral("i1"), UsageBilling::subscription}};
    // The time and the zone are read once, so each iteration assembles the report from the same
    // input.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    for (auto _ : state)
        benchmark::DoNotOptimize(UsageReport::make(roster, billing, now, zone, UsageReport::chartDays));
}
BENCHMARK(BM_MakeReport)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
