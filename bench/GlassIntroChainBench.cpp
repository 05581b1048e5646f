// The default welcome chain (greeting, mark, symbols, scene, graph, physics, icon, the ready screen and the
// finale) as the welcome view composes it: black base, backdrop, scene and frame into one 1200 x 800 image
// at device pixel ratio 1, every 1/60 s from each page's turn to its settle. The process keeps to one core
// (the last one it may use) and the scene's rows to one thread, so the figures are what one core gives.
// Each page is played once, in order, on the welcome's virtual clock; a page's figure is its frames per
// second and its slowest frame. The physics page's construction (its simulated drop) is timed apart.
#include "BenchCheck.h"

#include "../tools/common/PageKinds.h"

#include "GlassIntroKit/Motion/VirtualIntroClock.h"
#include "GlassIntroKit/Welcome/Motions/Physics/PhysicsMotion.h"
#include "GlassIntroKit/Welcome/Rendering/WelcomeScene.h"
#include "GlassIntroKit/Welcome/WelcomeView.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QImage>

#include <benchmark/benchmark.h>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdio>

using namespace GlassIntroKit;

namespace {

constexpr double frameInterval = 1.0 / 60;

struct PageFigures {
    QString name;
    int frames = 0;
    double seconds = 0;
    double slowest = 0;
    // When the slowest frame was drawn, in seconds from the page's turn.
    double slowestAt = 0;
    QByteArray digest;
};

struct ChainFigures {
    QList<PageFigures> pages;
    // The turn into the physics page, which builds its motion and simulates the drop.
    double physicsTurn = 0;
    QList<GraphNodeFrame> physicsTiles;
    double physicsWidth = 0;
    double platformY = 0;
};

// Processor time of the whole process (every thread, the render pool's included), so that waiting for a
// busy core does not count as drawing.
double processorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Composes every 1/60 s from now until the view's last segment has settled, timing each composition.
PageFigures composeUntilSettled(WelcomeView &view, VirtualIntroClock &clock, const QString &name)
{
    PageFigures page{name};
    const WelcomePlayer::Segment &last = view.player()->segments().last();
    const double settle = last.start + last.motion->settleTime();
    // For a profile of one page, GLASSINTRO_CHAIN_ONLY names it: the other pages play without drawing.
    const QString only = qEnvironmentVariable("GLASSINTRO_CHAIN_ONLY");
    const bool draws = only.isEmpty() || only == name;
    // GLASSINTRO_CHAIN_FRAMES=1 lists every frame's time on the standard error, to find the slow ones.
    const bool listsFrames = qEnvironmentVariable("GLASSINTRO_CHAIN_FRAMES") == QLatin1String("1");
    const double turn = view.elapsed();
    // GLASSINTRO_CHAIN_DIGESTS=1 prints a digest of each page's frames, to show that a change to the drawing
    // left every pixel as it was.
    const bool digests = qEnvironmentVariable("GLASSINTRO_CHAIN_DIGESTS") == QLatin1String("1");
    // GLASSINTRO_CHAIN_SHOTS=folder keeps every 30th frame there as a PNG, to look at what such a change did.
    const QString shots = qEnvironmentVariable("GLASSINTRO_CHAIN_SHOTS");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        if (draws) {
            const double start = processorSeconds();
            QImage image = view.composed(1);
            benchmark::DoNotOptimize(image.constBits());
            const double seconds = processorSeconds() - start;
            ++page.frames;
            page.seconds += seconds;
            if (!shots.isEmpty() && (page.frames - 1) % 30 == 0)
                image.save(QStringLiteral("%1/%2-%3.png")
                               .arg(shots, name)
                               .arg(page.frames - 1, 3, 10, QLatin1Char('0')));
            if (digests)
                hash.addData(
                    QByteArrayView(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()));
            if (seconds > page.slowest) {
                page.slowest = seconds;
                page.slowestAt = view.elapsed() - turn;
            }
            if (listsFrames)
                std::fprintf(stderr, "%s %.4f %.3f ms\n", qPrintable(name), view.elapsed() - turn,
                             1000 * seconds);
        }
        if (view.elapsed() + frameInterval > settle + 1e-9)
            break;
        clock.advance(frameInterval);
    }
    if (digests)
        page.digest = hash.result();
    return page;
}

void printDigest(const PageFigures &page)
{
    if (qEnvironmentVariable("GLASSINTRO_CHAIN_DIGESTS") == QLatin1String("1"))
        std::fprintf(stderr, "digest %s %d frames %s\n", qPrintable(page.name), page.frames,
                     page.digest.toHex().constData());
}

// Moves the clock, without composing, until the page's texts show and the flow takes a continue.
bool waitForTexts(WelcomeView &view, VirtualIntroClock &clock, int page)
{
    for (int i = 0; i < 600 && (view.revealedPage() != page || view.isBusy()); ++i)
        clock.advance(frameInterval);
    return view.revealedPage() == page && !view.isBusy();
}

ChainFigures playChain()
{
    ChainFigures figures;
    VirtualIntroClock clock;
    const QStringList kinds = PageKinds::defaultChain();
    GlassIntro intro(QStringLiteral("Tarsel"), GlassIntroMark::standard(), *PageKinds::pages(kinds));
    bool finished = false;
    WelcomeView view(WelcomeContent(intro), false, false, &clock, [&finished] { finished = true; });
    view.resize(1200, 800);
    view.show();
    // The symbols are traced on another thread before the first page starts: seconds alone, minutes
    // under an instruction-counting profiler.
    QElapsedTimer waited;
    waited.start();
    while (!view.hasStarted() && waited.elapsed() < 600000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!view.hasStarted()) {
        std::fprintf(stderr, "the welcome did not start\n");
        return figures;
    }

    const int pages = int(kinds.size());
    for (int i = 0; i < pages; ++i) {
        if (i > 0) {
            if (!waitForTexts(view, clock, i - 1)) {
                std::fprintf(stderr, "page %d showed no texts\n", i - 1);
                return figures;
            }
            const double start = processorSeconds();
            view.advance(i - 1);
            if (kinds[i] == QLatin1String("physics")) {
                figures.physicsTurn = processorSeconds() - start;
                const WelcomePlayer::Segment &segment = view.player()->segments().last();
                const auto *physics = dynamic_cast<const PhysicsMotion *>(segment.motion.get());
                if (physics && physics->growth()) {
                    figures.physicsTiles = physics->growth()->resting;
                } else if (const auto *handoff = std::get_if<IntroHandoff>(&segment.entry)) {
                    if (const auto *graph = std::get_if<Handoff::Graph>(handoff))
                        figures.physicsTiles = graph->frame.nodes;
                }
                figures.physicsWidth = segment.motion->context().canvas.size.width();
                figures.platformY = physics ? physics->reveal().platformCenter().y() : 0;
            }
        }
        figures.pages.append(composeUntilSettled(view, clock, kinds[i]));
        printDigest(figures.pages.last());
    }
    if (!waitForTexts(view, clock, pages - 1))
        return figures;
    view.advance(pages - 1);
    figures.pages.append(composeUntilSettled(view, clock, QStringLiteral("ready")));
    printDigest(figures.pages.last());
    if (!waitForTexts(view, clock, pages))
        return figures;
    view.beginFinale();
    figures.pages.append(composeUntilSettled(view, clock, QStringLiteral("finale")));
    printDigest(figures.pages.last());
    for (int i = 0; i < 120 && !finished; ++i)
        clock.advance(frameInterval);
    if (!finished)
        std::fprintf(stderr, "the welcome did not finish\n");
    return figures;
}

const ChainFigures &chain()
{
    static const ChainFigures figures = playChain();
    return figures;
}

void report(benchmark::State &state, const PageFigures &page)
{
    for (auto _ : state)
        state.SetIterationTime(page.seconds);
    state.counters["frames"] = page.frames;
    state.counters["fps"] = page.seconds > 0 ? page.frames / page.seconds : 0;
    state.counters["slowest_ms"] = 1000 * page.slowest;
    state.counters["slowest_at_s"] = page.slowestAt;
}

void ChainPage(benchmark::State &state, int index)
{
    if (index >= chain().pages.size()) {
        BenchCheck::fail("the chain did not reach this page");
        return;
    }
    report(state, chain().pages[int(index)]);
}

void WholeChain(benchmark::State &state)
{
    PageFigures whole{QStringLiteral("chain")};
    for (const PageFigures &page : chain().pages) {
        whole.frames += page.frames;
        whole.seconds += page.seconds;
        if (page.slowest > whole.slowest) {
            whole.slowest = page.slowest;
            whole.slowestAt = page.slowestAt;
        }
    }
    report(state, whole);
    state.counters["physics_turn_ms"] = 1000 * chain().physicsTurn;
}

// The physics page's drop simulated anew (the welcome simulates it once, when it turns to the page).
void PhysicsConstruction(benchmark::State &state)
{
    const ChainFigures &figures = chain();
    if (figures.physicsTiles.isEmpty()) {
        BenchCheck::fail("the chain did not reach the physics page");
        return;
    }
    int trials = 0;
    for (auto _ : state) {
        const PhysicsReveal::Drop drop =
            PhysicsReveal::computeDrop(figures.physicsWidth, figures.physicsTiles, figures.platformY);
        trials = drop.trials;
        benchmark::DoNotOptimize(drop.samples.data());
    }
    state.counters["tiles"] = figures.physicsTiles.size();
    state.counters["trials"] = trials;
}

// Keeps the process, and every thread it starts, on the last core it may use.
void pinToOneCore()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
        return;
    }
}

} // namespace

int main(int argc, char **argv)
{
    pinToOneCore();
    setWelcomeSceneThreads(1);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList names = PageKinds::defaultChain() + QStringList{"ready", "finale"};
    for (int i = 0; i < names.size(); ++i)
        benchmark::RegisterBenchmark(
            QString(QStringLiteral("GlassIntroChain/") + names[i]).toStdString().c_str(), ChainPage, i)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("GlassIntroChain/whole", WholeChain)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("GlassIntroChain/PhysicsConstruction", PhysicsConstruction)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
