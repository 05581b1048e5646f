// The welcome's glass outline: what a frame pays for the union of the written word's stroke, against
// gathering the parts in one winding-fill path; and a whole frame drawn offscreen.
#include "BenchCheck.h"

#include "GlassIntroKit/API/GlassIntroMark.h"
#include "GlassIntroKit/Welcome/Model/HelloLayout.h"
#include "GlassIntroKit/Welcome/Model/WelcomeContent.h"
#include "GlassIntroKit/Welcome/Motions/Card/CardMotion.h"
#include "GlassIntroKit/Welcome/Motions/Mark/MarkMotion.h"
#include "GlassIntroKit/Welcome/Rendering/FrameRenderer.h"
#include "GlassIntroKit/Welcome/Rendering/GlassFrame.h"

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

// The written word with the mark beside it, as one boundary (boolean union) or gathered in one
// winding-fill path (what the motions hand to the renderer).
void WordOutline(benchmark::State &state, bool united)
{
    const IntroContext c = context();
    const HelloLayout layout = HelloLayout::resting(c.canvas);
    const GlassFrame g = writtenWord();
    const double d = c.canvas.markDimension();
    BenchCheck::require(!g.unitedPath(layout, d, c).isEmpty() && !g.path(layout, d, c).isEmpty(),
                        "the written word has no outline");
    for (auto _ : state)
        benchmark::DoNotOptimize(united ? g.unitedPath(layout, d, c) : g.path(layout, d, c));
}
BENCHMARK_CAPTURE(WordOutline, United, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WordOutline, Winding, false)->Unit(benchmark::kMillisecond);

// One frame drawn at 1200 x 800 over a plain picture, as the welcome draws it every tick.
void DrawFrame(benchmark::State &state, int which)
{
    IntroContext c = context();
    c.textTop = 560;
    IntroFrame frame;
    if (which == 0)
        frame = MarkMotion(IntroHandoff(Handoff::Word{}), c).frame(0.3, {});
    else if (which == 1)
        frame = CardMotion(Entry::FromSeed{}, c).frame(0.3, {});
    else {
        SceneSprite scene;
        scene.cubeCenter = QPointF(0.5, 0.4);
        scene.level = 3;
        scene.sweep = 1;
        scene.lensDiameter = 300;
        scene.lensCenter = QPointF(600, 320);
        frame.scene = scene;
    }
    const WelcomeContent content(GlassIntro(QStringLiteral("Tarsel")));
    QImage image(1200, 800, QImage::Format_ARGB32_Premultiplied);
    {
        image.fill(QColor(60, 60, 120));
        QPainter painter(&image);
        FrameRenderer::paint(painter, frame, QSizeF(1200, 800), content);
        painter.end();
        QImage plain(image.size(), image.format());
        plain.fill(QColor(60, 60, 120));
        BenchCheck::require(image != plain, "the frame draws nothing");
    }
    for (auto _ : state) {
        image.fill(QColor(60, 60, 120));
        QPainter painter(&image);
        FrameRenderer::paint(painter, frame, QSizeF(1200, 800), content);
    }
}
BENCHMARK_CAPTURE(DrawFrame, MarkTurnWriting, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DrawFrame, CardGrowing, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DrawFrame, SceneThroughLens, 2)->Unit(benchmark::kMillisecond);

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
