// The welcome's glass outline: what a frame pays for the union of the written word's stroke, against
// gathering the parts in one winding-fill path; and a whole frame drawn offscreen.
#include "GlassIntroKit/API/GlassIntroMark.h"
#include "GlassIntroKit/Welcome/Model/HelloLayout.h"
#include "GlassIntroKit/Welcome/Model/WelcomeContent.h"
#include "GlassIntroKit/Welcome/Motions/Card/CardMotion.h"
#include "GlassIntroKit/Welcome/Motions/Mark/MarkMotion.h"
#include "GlassIntroKit/Welcome/Rendering/FrameRenderer.h"
#include "GlassIntroKit/Welcome/Rendering/GlassFrame.h"
#include "GlassIntroKit/Welcome/Rendering/WelcomeScene.h"

#include <QImage>
#include <QPainter>

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace GlassIntroKit;

namespace {

IntroContext context()
{
    return IntroContext{IntroCanvas{QSizeF(1200, 800), 0.76, std::nullopt},
                        GlassIntroMarkOutline::standard()};
}

GlassFrame writtenWord()
{
    GlassFrame g;
    g.from = 0;
    g.through = 1;
    g.markCenter = QPointF(600, 288);
    g.markGrowth = 0.5;
    g.apertureOpening = 0.5;
    return g;
}

void WordOutlineUnited(benchmark::State &state)
{
    const IntroContext c = context();
    const HelloLayout layout = HelloLayout::resting(c.canvas);
    const GlassFrame g = writtenWord();
    for (auto _ : state)
        benchmark::DoNotOptimize(g.unitedPath(layout, c.canvas.markDimension(), c));
}
BENCHMARK(WordOutlineUnited)->Unit(benchmark::kMillisecond);

void WordOutlineWinding(benchmark::State &state)
{
    const IntroContext c = context();
    const HelloLayout layout = HelloLayout::resting(c.canvas);
    const GlassFrame g = writtenWord();
    for (auto _ : state)
        benchmark::DoNotOptimize(g.path(layout, c.canvas.markDimension(), c));
}
BENCHMARK(WordOutlineWinding)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
