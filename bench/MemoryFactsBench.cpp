// Remembered facts over a full memory (256 KB, about 4,000 facts): a two-word search, the secret detector
// over the whole text, and reading the facts and the profile. The reference is a plain case-insensitive
// containment of both words in every fact, so each figure reads as a ratio.
#include "BenchCheck.h"

#include "TarselMacCore/TeammateMemory/MemoryFacts.h"

#include <benchmark/benchmark.h>

#include <QStringList>

using namespace TarselMacCore;

namespace {

// The three lists hold eight entries each, and the generator's indexes modulo 8 rely on that.
const QStringList subjects = {u"Deploys"_qs,   u"Prefers"_qs, u"Reviews"_qs,   u"Writes"_qs,
                              u"Schedules"_qs, u"Tests"_qs,   u"Documents"_qs, u"Answers"_qs};
const QStringList objects = {u"the billing service"_qs, u"short replies"_qs,     u"release notes"_qs,
                             u"pull requests"_qs,       u"the weekly report"_qs, u"database migrations"_qs,
                             u"customer tickets"_qs,    u"the design system"_qs};
const QStringList times = {u"on Fridays"_qs, u"before lunch"_qs, u"every morning"_qs, u"after standup"_qs,
                           u"in English"_qs, u"with care"_qs,    u"at night"_qs,      u"on Mondays"_qs};

// A memory text of about 256 KB: a title, a profile and fact lines of about 64 bytes.
const QString &fullMemory()
{
    // Built on the first call and then shared by reference, so every benchmark reads the same
    // text.
    static const QString text = [] {
        QString memory =
            u"# Memory\n\n## Profile\nWorks on the billing service; prefers short replies.\n\n## Facts\n"_qs;
        int i = 0;
        // size() counts UTF-16 units, which equal bytes here because the text is all ASCII. The
        // last line added may run slightly past the limit.
        while (memory.size() < 262'000) {
            // The index is read as three base-8 digits, so the wording repeats only after 512
            // lines and the number keeps each line distinct. For 75 the digits are 3, 1 and 1: "-
            // Writes short replies before lunch #75 (learned 2025-04-15)".
            memory += u"- " + subjects[i % 8] + u' ' + objects[(i / 8) % 8] + u' ' + times[(i / 64) % 8] +
                      u" #" + QString::number(i) + u" (learned 2025-0" + QString::number(1 + i % 9) + u"-1" +
                      QString::number(i % 10) + u")\n";
            ++i;
        }
        return memory;
    }();
    return text;
}

void BM_SearchTwoWords(benchmark::State &state)
{
    // Parsed once ahead of the loop, so the figure covers the search alone.
    const QList<MemoryFact> facts = MemoryFacts::facts(fullMemory());
    BenchCheck::require(facts.size() > 3000, "the full memory does not read as its facts");
    BenchCheck::require(!MemoryFacts::search(u"deploy fridays"_qs, facts).isEmpty(), "the search finds nothing");
    for (auto _ : state) {
        QList<MemoryFact> found = MemoryFacts::search(u"deploy fridays"_qs, facts);
        benchmark::DoNotOptimize(found);
    }
    state.counters["facts"] = double(facts.size());
    state.counters["bytes"] = double(fullMemory().toUtf8().size());
}
BENCHMARK(BM_SearchTwoWords)->Unit(benchmark::kMillisecond);

void BM_ReferencePlainContainment(benchmark::State &state)
{
    // Uses the same parsed facts as the search, which is what makes the two times comparable.
    const QList<MemoryFact> facts = MemoryFacts::facts(fullMemory());
    for (auto _ : state) {
        int found = 0;
        // Adds 1 for a fact holding both words and 0 otherwise. The second word is looked for only
        // when the first is present.
        for (const MemoryFact &fact : facts)
            found += fact.text.contains(u"deploy", Qt::CaseInsensitive) &&
                     fact.text.contains(u"fridays", Qt::CaseInsensitive);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ReferencePlainContainment)->Unit(benchmark::kMillisecond);

void BM_SecretDetectorFullMemory(benchmark::State &state)
{
    for (auto _ : state) {
        // The whole text is passed as one string rather than fact by fact, so the figure is for a
        // single scan of about 256 KB.
        std::optional<QString> reason = MemoryFacts::secretReason(fullMemory());
        benchmark::DoNotOptimize(reason);
    }
}
BENCHMARK(BM_SecretDetectorFullMemory)->Unit(benchmark::kMillisecond);

void BM_FactsAndProfileFullMemory(benchmark::State &state)
{
    // Each pass parses the text twice, once for the facts and once for the profile, and the figure
    // is the sum of both.
    for (auto _ : state) {
        QList<MemoryFact> facts = MemoryFacts::facts(fullMemory());
        QString profile = MemoryFacts::profile(fullMemory());
        benchmark::DoNotOptimize(facts);
        benchmark::DoNotOptimize(profile);
    }
}
BENCHMARK(BM_FactsAndProfileFullMemory)->Unit(benchmark::kMillisecond);

} // namespace

// Expands to a main that runs the registered benchmarks. It creates no Qt application object, so
// benchmarks added here cannot count on one.
BENCHMARK_MAIN();
