// Finding work again: ingesting the transcripts when nothing new was said (it runs on every transcript
// change), ranking the palette's items, and loading a full deliverables library.
#include "BenchCheck.h"

#include "TarselMacCore/Deliverables/DeliverableLibraryModel.h"
#include "TarselMacCore/Palette/CommandPaletteItems.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace TarselMacCore;
using ZuzodozizOrir::Message;

namespace {

// 100 teammates, 50 messages each; every tenth message mentions a file, a link or a pull request.
std::pair<ZuzodozizOrir::Fleet, TranscriptMap> team()
{
    // Thread ids tie the two halves together: bot b3 has thread t3, and its messages are stored
    // under that key.
    ZuzodozizOrir::Fleet fleet;
    TranscriptMap transcripts;
    for (int b = 0; b < 100; ++b) {
        ZuzodozizOrir::Bot bot;
        bot.id = QStringLiteral("b%1").arg(b);
        bot.threadId = QStringLiteral("t%1").arg(b);
        bot.name = QStringLiteral("Teammate %1").arg(b);
        fleet.bots.append(bot);
        QList<Message> messages;
        for (int m = 0; m < 50; ++m) {
            Message message;
            message.id = QStringLiteral("m%1-%2").arg(b).arg(m);
            message.role = m % 2 ? Message::Role::bot : Message::Role::user;
            message.kind = Message::Kind::text;
            // With fewer than 1000 messages per teammate the times never collide: message 11 of
            // teammate 3 is at 3011.
            message.at = b * 1000 + m;
            QString text = QStringLiteral("I looked at the build and the tests again; everything in the "
                                          "queue is green now and the notes are updated for review.");
            // True for m = 1, 11, 21, 31 and 41, all odd and so all spoken by the bot: 500
            // messages in total. Teammate 3's message 11 names report-3-11.md and pull/11. The
            // pull request number comes from m alone, so the same five addresses recur for every
            // teammate, while the files and the example.com links are all different.
            if (m % 10 == 1)
                text +=
                    QStringLiteral(" See /home/ana/out/report-%1-%2.md and https://example.com/r/%1/%2 and "
                                   "https://github.com/acme/app/pull/%2")
                        .arg(b)
                        .arg(m);
            message.text = text;
            messages.append(message);
        }
        transcripts.insert(bot.threadId, messages);
    }
    return {fleet, transcripts};
}

void IngestFindingNothingNew(benchmark::State &state)
{
    const auto [fleet, transcripts] = team();
    DeliverableLibraryModel model(QString{});
    model.ingest(fleet, transcripts); // the first pass finds everything
    // Without this check, a model that recognised nothing would look like a very fast one.
    BenchCheck::require(fleet.bots.size() == 100 && !model.library().items.isEmpty(),
                        "the transcripts' files, links and pull requests are not found");
    // The same fleet and transcripts go in each time, so every timed pass repeats work the first
    // pass has already done.
    for (auto _ : state)
        model.ingest(fleet, transcripts);
    state.counters["items"] = double(model.library().items.size());
}
BENCHMARK(IngestFindingNothingNew)->Unit(benchmark::kMillisecond);

void RankThousandItems(benchmark::State &state)
{
    QList<PaletteItem> items;
    // Every title contains "launches", so the query "lau" occurs in all thousand and no item can
    // be dropped for lacking the text.
    for (int i = 0; i < 1000; ++i)
        items.append({QStringLiteral("bot:b%1").arg(i),
                      QStringLiteral("Research helper %1 for launches").arg(i), QString(),
                      PaletteItem::Bot{QStringLiteral("t%1").arg(i), false}});
    BenchCheck::require(!CommandPaletteRanker::rank(QStringLiteral("lau"), items).isEmpty(),
                        "the query finds none of the thousand items");
    for (auto _ : state)
        benchmark::DoNotOptimize(CommandPaletteRanker::rank(QStringLiteral("lau"), items));
}
BENCHMARK(RankThousandItems)->Unit(benchmark::kMicrosecond);

void LoadThousandItems(benchmark::State &state)
{
    // Removed with its contents when the function returns, so it has to outlive the store's last
    // load.
    QTemporaryDir dir;
    const auto store = DeliverableLibraryStore::forAccount(QStringLiteral("bench"), dir.path());
    DeliverableLibrary library;
    // Paths and message ids are unique, teammates repeat every 50 items, and the times fall from
    // 2000 to 1001, so the list is saved newest first.
    for (int i = 0; i < 1000; ++i)
        library.items.append({Deliverable::Kind::report, QStringLiteral("/home/ana/out/report-%1.md").arg(i),
                              QStringLiteral("report-%1.md").arg(i), QStringLiteral("b%1").arg(i % 50),
                              QStringLiteral("Teammate"), QStringLiteral("t1"), QStringLiteral("m%1").arg(i),
                              double(2000 - i)});
    store.save(library);
    BenchCheck::require(store.load().library.items.size() == 1000, "the saved library does not load whole");
    // Saving happens once, outside the loop; only loading is timed.
    for (auto _ : state)
        benchmark::DoNotOptimize(store.load());
}
BENCHMARK(LoadThousandItems)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Created before any benchmark runs and alive until the last has finished. Initialize() then
    // takes the benchmark library's own flags out of the arguments.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
