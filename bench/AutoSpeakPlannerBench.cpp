// The read-aloud planner on every change of a large fleet: 30 teammates with read-aloud on, each thread
// holding 1,000 messages, none of them going from busy to idle, so no update has a candidate. The planner
// must then not touch the transcripts at all; the target is 20 µs per update.
#include "BenchCheck.h"

#include "TarselMacCore/Voice/AutoSpeakPlanner.h"

#include <benchmark/benchmark.h>

using namespace TarselMacCore;
using ZuzodozizOrir::Bot;
using ZuzodozizOrir::Message;

namespace {

void BM_AutoSpeakPlannerNoCandidate(benchmark::State &run)
{
    QList<Bot> bots;
    QHash<QString, QList<Message>> transcripts;
    for (int b = 0; b < 30; ++b) {
        Bot bot;
        bot.id = QStringLiteral("bot%1").arg(b);
        bot.threadId = QStringLiteral("thread%1").arg(b);
        bot.speakReplies = true;
        bot.busy = b % 3 == 0; // a third stay busy, the rest stay idle
        bots.append(bot);
        QList<Message> messages;
        for (int m = 0; m < 1000; ++m) {
            Message message;
            message.id = QStringLiteral("%1-m%2").arg(bot.threadId).arg(m);
            message.role = m % 2 ? Message::Role::bot : Message::Role::user;
            message.kind = Message::Kind::text;
            message.text = QStringLiteral("A line of conversation number %1").arg(m);
            messages.append(message);
        }
        transcripts.insert(bot.threadId, messages);
    }
    AutoSpeakPlanner planner;
    planner.update(bots, transcripts);
    BenchCheck::require(bots.size() == 30 && transcripts.size() == 30, "the fleet is not thirty teammates");
    BenchCheck::require(planner.update(bots, transcripts).isEmpty(), "an update without a candidate picks one");
    for (auto _ : run) {
        auto picks = planner.update(bots, transcripts);
        benchmark::DoNotOptimize(picks);
    }
}
BENCHMARK(BM_AutoSpeakPlannerNoCandidate)->Unit(benchmark::kMicrosecond);

} // namespace
