// Opening the Changes sheet over a task worktree's largest review: a 256 KiB diff of 500 files (the server
// cuts the diff there). One iteration builds the sheet, shows it, waits for the review and draws it once:
// what a person waits for between the click and the sheet with its file list and diff. Run under Xvfb
// (QT_QPA_PLATFORM=xcb with DISPLAY set); offscreen when no display is given.
#include "BenchCheck.h"

#include "Platform/DesktopOpener.h"
#include "TarselMac/TeammateDetail/TeammateSheet.h"
#include "TarselMac/Worktree/TaskWorktreeView.h"
#include "TarselMacCore/Worktree/TaskWorktreeReviewModel.h"
#include "TarselMacCore/Worktree/TaskWorktreeTransport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QWindow>

#include <benchmark/benchmark.h>

namespace {

using namespace TarselMacCore;

// Builds the fixture in memory alone, with repository paths that are plain text in the record.
WorktreeReview largestReview()
{
    WorktreeReview review;
    review.worktree = {QStringLiteral("/home/ana/billing"), QStringLiteral("/nonexistent/wt"),
                       QStringLiteral("tarsel/task-large"), QStringLiteral("main"), QStringLiteral("active")};
    for (int file = 0; file < 500; ++file) {
        // Integer division puts twenty files in each folder: files 0 to 19 go to module0, file 499
        // to module24.
        const QString path = QStringLiteral("src/module%1/file%2.ts").arg(file / 20).arg(file);
        review.files.append({path, QStringLiteral("M")});
        review.diff += u"diff --git a/" + path + u" b/" + path + u"\nindex 1234567..89abcde 100644\n--- a/" +
                       path + u"\n+++ b/" + path + u"\n@@ -1,6 +1,6 @@\n";
        // The target is the running total, not a size per file. File 0 fills up to at least 512
        // characters and file 1 up to 1024, so the overshoot of one file (less than one
        // 58-character line) comes off the next and does not add up.
        while (review.diff.size() < (file + 1) * 512)
            review.diff += QStringLiteral("+  const value = compute(input, options); // changed line\n");
    }
    review.truncated = true;
    // The hash is the commit number in base 16, padded with 'a' to twelve characters: commit 0
    // gives aaaaaaaaaaa0 and commit 19 gives aaaaaaaaaa13.
    for (int commit = 0; commit < 20; ++commit)
        review.commits.append({QStringLiteral("%1").arg(commit, 12, 16, QLatin1Char('a')),
                               QStringLiteral("Step %1").arg(commit), QStringLiteral("Wren"),
                               QStringLiteral("2025-03-04T10:12:00+01:00")});
    return review;
}

// The server's answer, already there.
class ReadyTransport final : public TaskWorktreeTransport {
public:
    // Built once with the transport, before the timed loop, so the cost of making the review stays
    // out of the figures.
    WorktreeReview review = largestReview();
    QCoro::Task<WorktreeReview> worktreeReview(QString, QString) const override { co_return review; }
    QCoro::Task<> keepWorktree(QString, QString) const override { co_return; }
    QCoro::Task<> discardWorktree(QString, QString) const override { co_return; }
};

// Reports success without opening anything, so the run starts no other program.
class NoOpener final : public Platform::DesktopOpener {
public:
    bool open(const QUrl &) override { return true; }
};

void OpenChangesSheetWithLargestDiff(benchmark::State &state)
{
    auto transport = std::make_shared<ReadyTransport>();
    QMainWindow window;
    window.resize(1000, 720);
    window.show();
    QElapsedTimer waited;
    waited.start();
    // The window handle stays null until the native window exists, hence the check before
    // isExposed(). The wait gives up after five seconds, and the check below then reports it.
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    BenchCheck::require(window.windowHandle() && window.windowHandle()->isExposed(), "the window was not shown");
    BenchCheck::require(transport->review.files.size() == 500 && transport->review.diff.size() >= 256 * 1024 - 512,
                        "the review is not 500 files of 256 KiB");
    // Lives outside the loop because the counter is set after it; it holds the line count of the
    // last iteration.
    qsizetype shownLines = 0;
    for (auto _ : state) {
        auto *sheet = new TarselMac::TeammateSheet(QStringLiteral("changes-sheet"), QSize(900, 620), &window);
        auto *view = new TarselMac::TaskWorktreeView(
            new TaskWorktreeReviewModel(QStringLiteral("wren"), QStringLiteral("thread-7"), transport), [] {},
            std::make_shared<NoOpener>(), sheet);
        sheet->setContent(view);
        sheet->open();
        // Only the ready phase ends this loop, which relies on the transport answering every
        // request with a review.
        while (view->model()->phase().kind != TaskWorktreeReviewModel::Phase::Kind::ready)
            QCoreApplication::processEvents();
        // One more pass handles what was posted while the model became ready, so that the draw
        // below sees it.
        QCoreApplication::processEvents();
        // One full draw of the sheet as it now stands.
        benchmark::DoNotOptimize(sheet->grab());
        const auto *diff = view->findChild<QPlainTextEdit *>(QStringLiteral("native-worktree-diff"));
        if (!diff || diff->blockCount() < 500)
            BenchCheck::fail("the sheet does not show the diff");
        shownLines = diff->blockCount();
        // Tearing the sheet down, and the events this leaves behind, is not part of opening it.
        // The window outlives the loop, so without the delete each iteration would add another
        // sheet to it.
        state.PauseTiming();
        delete sheet;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["diffLines"] = double(shownLines);
}
// Wall-clock time, because a person also waits while the process is idle and CPU time would leave
// that out.
BENCHMARK(OpenChangesSheetWithLargestDiff)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The platform has to be chosen before QApplication is constructed, which is when Qt reads the
    // variable. A value that is set but empty counts as not given.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication takes its own options out of argv first, and the benchmark library then parses
    // what remains.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
