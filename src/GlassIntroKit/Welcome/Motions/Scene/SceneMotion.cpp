#include "GlassIntroKit/Welcome/Motions/Scene/SceneMotion.h"

#include "GlassIntroKit/Motion/IntroAnimation.h"
#include "GlassIntroKit/Motion/Shaping.h"
#include "GlassIntroKit/Motion/TwoPi.h"
#include "GlassIntroKit/Welcome/Rendering/GlassFrame.h"
#include "GlassIntroKit/Welcome/Rendering/PathShapes.h"

#include <algorithm>
#include <cmath>

namespace GlassIntroKit {

namespace {

const Handoff::Symbols *scattered(const IntroEntry &entry)
{
    const auto *handoff = std::get_if<IntroHandoff>(&entry);
    return handoff ? std::get_if<Handoff::Symbols>(handoff) : nullptr;
}

const GlassPiece *firstPiece(const QList<GlassPiece> &pieces, const QString &id)
{
    for (const GlassPiece &piece : pieces)
        if (piece.id == id)
            return &piece;
    return nullptr;
}

} // namespace

SceneMotion::SceneMotion(const IntroEntry &entry, IntroContext context)
    : m_context(std::move(context))
    , m_reveal(m_context.canvas.size, m_context.canvas.seed().center, m_context.scene.revealsRendering)
    , m_layout(HelloLayout::resting(m_context.canvas))
    , m_skip(SceneReveal::growStart)
{
    if (const Handoff::Symbols *symbols = scattered(entry)) {
        IntroContext previous = m_context;
        previous.centerSymbol = symbols->center;
        previous.graph.reset();
        m_gathering =
            Gathering{SymbolScatter::around(m_reveal.center, m_context.canvas.size, symbols->scatter),
                      std::move(previous)};
        m_skip = 0;
    }
}

double SceneMotion::orbStart() const
{
    // The orb grows out of the seed, or out of nothing where the gathered bubbles vanish.
    return m_gathering ? 0.0 : m_context.canvas.seed().diameter;
}

IntroFrame SceneMotion::frame(double t, const IntroInteraction &interaction) const
{
    static const IntroAnimation glassFade = IntroAnimation::easeOut(0.4);
    t = std::max(t, 0.0);
    const double tau = t + m_skip;
    const SceneRevealFrame revealed = m_reveal.scene(tau, orbStart());

    IntroFrame frame;
    // The orb's glass fades while the lens opens; after 3.41 only the sweep bar is left to show.
    frame.glassOpacity = tau >= 2.96 && tau < 3.46 ? 1 - glassFade.progress(tau - 2.96) : 1;
    frame.glass = glass(tau, revealed.sweep);
    frame.scene = sprite(revealed, pose(t, interaction), t);
    return frame;
}

ScenePose SceneMotion::pose(double t, const IntroInteraction &interaction) const
{
    // Reduced motion holds the starting pose; only a yaw dragged on earlier still applies.
    if (interaction.reducesMotion || !std::isfinite(t))
        t = 0;
    const SceneLook &look = m_context.scene;
    double yaw = 0.6 + look.motion.speed * t;
    if (look.isDraggable)
        yaw += interaction.yawOffset;
    double pitch = 0, lift = 0;
    switch (look.motion.kind) {
    case GlassIntroScene::Motion::Kind::tumble:
        pitch = 0.38 * std::sin(0.7 * t);
        lift = 0.55 + 0.08 * std::sin(1.3 * t);
        break;
    case GlassIntroScene::Motion::Kind::floating:
        lift = 0.32 + 0.14 * std::sin(1.5 * t);
        break;
    case GlassIntroScene::Motion::Kind::turntable:
    case GlassIntroScene::Motion::Kind::still:
        break;
    }
    return ScenePose{float(yaw), float(pitch), float(lift)};
}

IntroHandoff SceneMotion::handoff(double t, const IntroInteraction &interaction) const
{
    const ScenePose p = pose(std::max(t, 0.0), interaction);
    return Handoff::Scene{p.yaw, p.pitch, p.lift, m_context.scene};
}

std::optional<SceneSprite> SceneMotion::sprite(const SceneRevealFrame &revealed, const ScenePose &pose,
                                               double t) const
{
    // A gathering page has no scene before its orb exists.
    if (t + m_skip < SceneReveal::growStart)
        return std::nullopt;
    SceneSprite scene;
    scene.lensDiameter = revealed.lensDiameter;
    scene.lensCenter = m_reveal.center;
    scene.cubeCenter = m_reveal.centerFraction;
    scene.level = revealed.level;
    scene.sweep = revealed.sweep;
    scene.yaw = pose.yaw;
    scene.pitch = pose.pitch;
    scene.lift = pose.lift;
    scene.look = m_context.scene;
    // Grown out of the seed, the scene fades in with it; gathered, it is there as soon as the orb is.
    scene.opacity = m_gathering ? 1.0 : smootherstep(clamp01(t / 0.3));
    return scene;
}

QList<GlassPiece> SceneMotion::glass(double tau, float sweep) const
{
    QList<GlassPiece> pieces;
    const QPainterPath lens = lensGlass(tau);
    if (!lens.isEmpty())
        pieces.append(GlassPiece{QStringLiteral("main"), lens, 0, 1, 0});
    if (m_gathering && tau < SceneReveal::growStart)
        pieces.append(bubbles(*m_gathering, tau));
    if (sweep < 1.5) {
        const QSizeF size = m_context.canvas.size;
        // A thin upright bar standing beyond the top and bottom edges.
        const QRectF bar(size.width() * sweep - 5, -20, 10, size.height() + 40);
        pieces.append(GlassPiece{QStringLiteral("sweep"), PathShapes::continuousRect(bar, 5), 0, 1, 0});
    }
    return pieces;
}

QPainterPath SceneMotion::lensGlass(double tau) const
{
    const double d = m_reveal.orbDiameter(tau, orbStart());
    const IntroContext &glassContext = m_gathering ? m_gathering->context : m_context;
    GlassFrame frame;
    frame.orbDiameter = d;
    frame.orbCenter = m_reveal.center;
    const double f = m_gathering ? 1 - smoothstep(clamp01(2 * (tau - SceneReveal::growStart))) : 0.0;
    if (f >= 0.01) {
        // The symbols page's centre glyph comes back from 0.55 to nearly full size while its time runs
        // back, then shrinks away as the orb grows.
        const double y = SceneReveal::nativeTime(tau);
        frame.markCenter = m_context.canvas.seed().center;
        frame.markGrowth = 1;
        frame.apertureOpening = 1;
        frame.morph = smootherstep(clamp01(y / 0.9));
        frame.centerScale = f * (1 - 0.45 * smootherstep(clamp01((y - 1) / 1.4)));
    } else if (!(d > 0.5)) {
        return QPainterPath();
    }
    return frame.path(m_layout, m_context.canvas.markDimension(), glassContext);
}

QList<GlassPiece> SceneMotion::bubbles(const Gathering &gathering, double tau) const
{
    // The bubbles retrace their scatter and shrink away just before the orb grows.
    const double k = 1 - smootherstep(clamp01((tau - 1.1) / 0.15));
    QList<GlassPiece> pieces;
    for (ScatterBubbleFrame bubble : gathering.scatter.bubblesAt(SceneReveal::nativeTime(tau))) {
        bubble.diameter *= k;
        if (!(bubble.diameter > 0.5))
            continue;
        pieces.append(GlassPiece{QStringLiteral("bubble.") + QString::number(bubble.id),
                                 bubble.path(m_context.outlines), bubble.blur, 1, 0});
    }
    return pieces;
}

IntroFrame SceneMotion::exitFrame(const IntroFrame &from, double, double p) const
{
    const QString sweepId = QStringLiteral("sweep");
    const GlassPiece *found = firstPiece(from.glass, sweepId);
    const std::optional<GlassPiece> sweep = found ? std::optional(*found) : std::nullopt;
    IntroFrame without = from;
    without.glass.removeIf([&sweepId](const GlassPiece &piece) { return piece.id == sweepId; });

    const IntroCanvas &canvas = m_context.canvas;
    const GlassSeed seed = canvas.seed();
    IntroFrame collapsed = without.collapsed(seed, p, canvas);
    if (sweep) {
        // The bar fades where it stands during the first fifth of the exit instead of shrinking away.
        const double k = 1 - smootherstep(clamp01(p / 0.2));
        if (k > 0.001) {
            GlassPiece fading = *sweep;
            fading.opacity *= k;
            collapsed.glass.append(fading);
        }
    }
    if (collapsed.scene && collapsed.scene->lensDiameter) {
        // The scene fades out as its lens closes from 8 % of the canvas's area to 97 % of the seed.
        const double l = *collapsed.scene->lensDiameter;
        const double s = 0.97 * seed.diameter;
        const double a = std::sqrt(0.32 * canvas.size.width() * canvas.size.height() / pi);
        collapsed.scene->opacity = (from.scene ? from.scene->opacity : 1.0) *
                                   smootherstep(clamp01((l - s) / (std::max(a, s + 1) - s)));
    }
    return collapsed;
}

} // namespace GlassIntroKit
