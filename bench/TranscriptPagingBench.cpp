// A conversation of 10,000 messages in the live transcript, offscreen: what the process holds at its peak
// once it was opened and scrolled through, what opening it costs (at its end, painted), what one page down
// costs while paging from the top to the bottom (most rows painted for the first time), and what one
// repaint costs, of a page already painted and of a page never painted.
#include "BenchCheck.h"

#include "LongThread.h"

#include "TarselMac/Conversation/LiveTranscriptView.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/LiveSession/TranscriptStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <memory>

#include <sys/resource.h>

using namespace TarselMac;
using namespace TarselMacCore;

namespace {

constexpr int messageCount = 10000;
const QString threadId = QStringLiteral("t1");

// The session holding the long thread; it never connects.
LiveSessionModel &session()
{
    static LiveSessionModel *live = [] {
        auto *model = new LiveSessionModel(LiveSessionModel::Collaborators{});
        model->transcriptStore(threadId)->reset(LongThread::messages(messageCount));
        return model;
    }();
    return *live;
}

// A turn of the event loop, as between two presses of Page Down.
void turn()
{
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The transcript in a window about the size of a conversation pane, shown and painted at the end.
std::unique_ptr<LiveTranscriptView> openTranscript()
{
    auto view = std::make_unique<LiveTranscriptView>(session().transcriptStore(threadId), false);
    view->resize(1000, 640);
    view->show();
    turn();
    turn();
    view->list()->viewport()->repaint();
    return view;
}

double milliseconds(qint64 nanoseconds)
{
    return double(nanoseconds) / 1e6;
}

// The process's peak resident memory, in MiB.
double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
#ifdef __APPLE__
    return double(usage.ru_maxrss) / (1024.0 * 1024.0); // bytes there
#else
    return double(usage.ru_maxrss) / 1024.0; // kilobytes here
#endif
}

// The peak of the whole process after the transcript was opened and scrolled from the top to the bottom,
// every row painted once. Registered first, so that no other benchmark of this program has run before.
void TranscriptPeakMemory(benchmark::State &state)
{
    const double before = peakResidentMiB();
    session();
    for (auto _ : state) {
        auto view = openTranscript();
        QScrollBar *bar = view->list()->verticalScrollBar();
        bar->setValue(0);
        turn();
        view->list()->viewport()->repaint();
        while (bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + bar->pageStep());
            turn();
            view->list()->viewport()->repaint();
        }
    }
    state.counters["peak_rss_MiB"] = peakResidentMiB();
    state.counters["peak_rss_before_MiB"] = before;
}
BENCHMARK(TranscriptPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void TranscriptOpen(benchmark::State &state)
{
    session();
    for (auto _ : state) {
        auto view = openTranscript();
        state.PauseTiming();
        if (view->list()->verticalScrollBar()->value() != view->list()->verticalScrollBar()->maximum())
            BenchCheck::fail("did not open at the end");
        view.reset();
        turn();
        state.ResumeTiming();
    }
}
BENCHMARK(TranscriptOpen)->Unit(benchmark::kMillisecond)->Iterations(5);

// A fresh transcript paged from the top to the bottom; a page is the scroll, a turn of the event loop (the
// rows measured on their first paint are laid out again there) and the repaint. The time reported is the
// whole pass; the counters give the page's mean and worst and the worst repaint alone.
void TranscriptPageDown(benchmark::State &state)
{
    session();
    for (auto _ : state) {
        auto view = openTranscript();
        QScrollBar *bar = view->list()->verticalScrollBar();
        QWidget *viewport = view->list()->viewport();
        bar->setValue(0);
        turn();
        viewport->repaint();
        qint64 total = 0;
        qint64 worstPage = 0;
        qint64 worstRepaint = 0;
        int pages = 0;
        while (bar->value() < bar->maximum()) {
            QElapsedTimer page;
            page.start();
            bar->setValue(bar->value() + bar->pageStep());
            turn();
            QElapsedTimer repaint;
            repaint.start();
            viewport->repaint();
            worstRepaint = std::max(worstRepaint, repaint.nsecsElapsed());
            const qint64 spent = page.nsecsElapsed();
            worstPage = std::max(worstPage, spent);
            total += spent;
            ++pages;
        }
        state.SetIterationTime(double(total) / 1e9);
        state.counters["pages"] = pages;
        state.counters["page_mean_ms"] = milliseconds(total / std::max(1, pages));
        state.counters["page_worst_ms"] = milliseconds(worstPage);
        state.counters["repaint_worst_ms"] = milliseconds(worstRepaint);
    }
}
BENCHMARK(TranscriptPageDown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// One repaint of the page in the middle of the thread, its rows painted before.
void TranscriptRepaintPainted(benchmark::State &state)
{
    session();
    auto view = openTranscript();
    QScrollBar *bar = view->list()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    turn();
    view->list()->viewport()->repaint();
    turn();
    for (auto _ : state)
        view->list()->viewport()->repaint();
}
BENCHMARK(TranscriptRepaintPainted)->Unit(benchmark::kMillisecond);

// One repaint of a page whose rows were never painted: the view scrolls a page down with its updates held
// back (not timed), then repaints.
void TranscriptRepaintNew(benchmark::State &state)
{
    session();
    auto view = openTranscript();
    QScrollBar *bar = view->list()->verticalScrollBar();
    bar->setValue(0);
    turn();
    view->list()->viewport()->repaint();
    qint64 worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (bar->value() >= bar->maximum()) {
            view = openTranscript();
            bar = view->list()->verticalScrollBar();
            bar->setValue(0);
            turn();
            view->list()->viewport()->repaint();
        }
        view->list()->viewport()->setUpdatesEnabled(false);
        bar->setValue(bar->value() + bar->pageStep());
        turn();
        view->list()->viewport()->setUpdatesEnabled(true);
        state.ResumeTiming();
        QElapsedTimer repaint;
        repaint.start();
        view->list()->viewport()->repaint();
        worst = std::max(worst, repaint.nsecsElapsed());
    }
    state.counters["worst_ms"] = milliseconds(worst);
}
BENCHMARK(TranscriptRepaintNew)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
