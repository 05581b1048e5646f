// Splitting a task worktree's diff into its files: the server cuts the diff at 256 KiB, and the Changes sheet
// reads the split whenever a file is picked. The reference is one pass that only finds the line feeds.
#include "BenchCheck.h"

#include "TarselMacCore/Worktree/WorktreeReview.h"

#include <benchmark/benchmark.h>

namespace {

// 500 files of about 512 bytes each: 256 KiB in all.
QString diffOf500Files()
{
    QString diff;
    for (int file = 0; file < 500; ++file) {
        const QString path = QStringLiteral("src/module%1/file%2.ts").arg(file / 20).arg(file);
        diff += u"diff --git a/" + path + u" b/" + path + u"\nindex 1234567..89abcde 100644\n--- a/" + path +
                u"\n+++ b/" + path + u"\n@@ -1,6 +1,6 @@\n";
        while (diff.size() < (file + 1) * 512)
            diff += QStringLiteral("+  const value = compute(input, options); // changed line\n");
    }
    return diff;
}

void BM_SplitDiff(benchmark::State &state)
{
    const QString diff = diffOf500Files();
    BenchCheck::require(TarselMacCore::WorktreeReview::splitDiff(diff).size() == 500,
                        "the diff does not split into its 500 files");
    for (auto _ : state)
        benchmark::DoNotOptimize(TarselMacCore::WorktreeReview::splitDiff(diff));
    state.SetBytesProcessed(state.iterations() * diff.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(BM_SplitDiff)->Unit(benchmark::kMicrosecond);

void BM_SplitDiffKept(benchmark::State &state)
{
    TarselMacCore::WorktreeReview review;
    review.diff = diffOf500Files();
    for (auto _ : state)
        benchmark::DoNotOptimize(&review.diffByFile());
}
BENCHMARK(BM_SplitDiffKept)->Unit(benchmark::kMicrosecond);

void BM_CountLines(benchmark::State &state)
{
    const QString diff = diffOf500Files();
    for (auto _ : state)
        benchmark::DoNotOptimize(diff.count(u'\n'));
}
BENCHMARK(BM_CountLines)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
