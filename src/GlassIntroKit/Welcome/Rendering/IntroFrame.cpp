/*
 * Derives new frames from an existing one for three transitions: contracting into a seed disc, a
 * seed shrinking away, and dissolving in place. Each method works on copies and leaves its source
 * frame as it was, so the result depends only on the arguments and the frame. Progress or elapsed
 * time is eased into factors that scale, move and fade the pieces and sprites. Glass shapes change
 * by mapping their paths about the centre of their bounds.
 */
#include "GlassIntroKit/Welcome/Rendering/IntroFrame.h"

#include "GlassIntroKit/Motion/Shaping.h"
#include "GlassIntroKit/Welcome/Rendering/PathShapes.h"

#include <QTransform>

#include <cmath>

namespace GlassIntroKit {

namespace {

// "No usable bounds": an empty path, or one with any coordinate that is not finite.
std::optional<QRectF> usableBounds(const QPainterPath &path)
{
    if (!PathShapes::hasUsableBounds(path))
        return std::nullopt;
    return path.boundingRect();
}

// The path scaled by the factor about the centre of its bounds, whose centre then moves to the target.
QPainterPath scaledAbout(const QPainterPath &path, const QPointF &centre, double scale, const QPointF &target)
{
    QTransform transform;
    transform.translate(target.x(), target.y());
    transform.scale(scale, scale);
    transform.translate(-centre.x(), -centre.y());
    return transform.map(path);
}

// Pieces whose bounds are empty or not finite are dropped, as they have no centre to move from. At
// a remaining scale of 0.02 or less the whole list goes, which leaves the seed to stand for it.
QList<GlassPiece> contracted(const QList<GlassPiece> &pieces, double remaining, double eased,
                             const QPointF &seed, double opacity)
{
    QList<GlassPiece> kept;
    if (remaining <= 0.02)
        return kept;
    for (const GlassPiece &piece : pieces) {
        const auto box = usableBounds(piece.path);
        if (!box)
            continue;
        GlassPiece moved = piece;
        const QPointF centre = box->center();
        moved.path = scaledAbout(piece.path, centre, remaining, lerp(centre, seed, eased));
        moved.opacity *= opacity;
        kept.append(moved);
    }
    return kept;
}

} // namespace

GlassPiece IntroFrame::seedPiece(const GlassSeed &seed, double diameter)
{
    return GlassPiece{QStringLiteral("seed"), PathShapes::circle(seed.center, diameter), 0, 1, 0};
}

IntroFrame IntroFrame::collapsed(const GlassSeed &seed, double progress, const IntroCanvas &canvas) const
{
    // Written as a negation so that a NaN progress also ends in the full seed.
    if (!(progress < 1.0)) {
        IntroFrame only;
        only.glass.append(seedPiece(seed, seed.diameter));
        return only;
    }
    const double p = std::max(progress, 0.0);
    const double e = smootherstep(p);
    const double r = 1 - e;
    // The fades are staggered: card content is gone at progress 0.35, particles at 0.4, symbols at
    // 0.5 and the mark at 0.6, while loose glass and the scene only begin to fade at 0.55. At 0.5,
    // where e and r are both 0.5, loose glass is half size but still at its full opacity.
    const double f1 = 1 - smootherstep(clamp01(2 * p));
    const double f2 = 1 - smootherstep(clamp01(p / 0.4));
    const double f3 = 1 - smootherstep(clamp01(p / 0.6));
    const double f4 = 1 - smootherstep(clamp01(p / 0.35));
    const double f5 = 1 - smootherstep(clamp01((p - 0.55) / 0.45));
    const QPointF to = seed.center;

    IntroFrame out;
    out.glass = contracted(glass, r, e, to, 1.0);
    // The seed starts growing at progress 0.1 and is half its diameter at 0.55. Its piece is in
    // the list from the start, with a diameter of 0 until then.
    out.glass.append(seedPiece(seed, seed.diameter * smootherstep(clamp01((p - 0.1) / 0.9))));
    out.looseGlass = contracted(looseGlass, r, e, to, f5);
    out.glassOpacity = lerp(glassOpacity, 1, e);
    for (SymbolSprite symbol : symbols) {
        symbol.center = lerp(symbol.center, to, e);
        symbol.scale *= r;
        symbol.opacity *= f1;
        out.symbols.append(symbol);
    }
    for (LineSprite line : lines) {
        line.width *= r;
        out.lines.append(line);
    }
    for (ParticleSprite particle : particles) {
        particle.opacity *= f2;
        out.particles.append(particle);
    }
    if (scene) {
        SceneSprite s = *scene;
        // A scene over the whole canvas has no lens to shrink, so it starts from the diameter that
        // covers the canvas, measured from the lens centre before that centre moves below. From
        // 1000 towards a seed of 100 it is 548.5 wide at the halfway point.
        const double start = s.lensDiameter ? *s.lensDiameter : canvas.coveringDiameter(s.lensCenter);
        s.lensDiameter = lerp(start, 0.97 * seed.diameter, e);
        s.lensCenter = lerp(s.lensCenter, to, e);
        s.opacity *= f5;
        out.scene = s;
    }
    if (mark) {
        MarkSprite m = *mark;
        m.center = lerp(m.center, to, e);
        m.opacity *= f3;
        out.mark = m;
    }
    if (card) {
        CardSprite c = *card;
        const QPointF centre = lerp(c.rect.center(), to, e);
        const QSizeF size(r * c.rect.width(), r * c.rect.height());
        c.rect = QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(),
                        size.height());
        c.contentOpacity *= f4;
        c.contentScale *= r;
        out.card = c;
    }
    return out;
}

IntroFrame IntroFrame::withDecayingSeed(const GlassSeed &seed, double elapsed) const
{
    // NaN would pass into the seed's diameter, so the picture is returned unchanged.
    if (std::isnan(elapsed))
        return *this;
    // The seed is whole at 0 s, half its diameter at 0.275 s and gone from 0.55 s; a negative time
    // counts as 0.
    const double k = 1 - smootherstep(clamp01(elapsed / 0.55));
    if (!(k > 0.001))
        return *this;
    IntroFrame out = *this;
    // The seed goes first in the list so that it comes before the picture's own pieces.
    out.glass.prepend(seedPiece(seed, seed.diameter * k));
    return out;
}

IntroFrame IntroFrame::dissolved(double progress) const
{
    if (!(progress < 1.0))
        return empty();
    const double k = 1 - smootherstep(std::max(progress, 0.0));
    IntroFrame out = *this;
    // Glass vanishes by shrinking alone; its opacities stay as they are. Unlike in the collapse, a
    // piece without usable bounds is kept unscaled.
    for (QList<GlassPiece> *pieces : {&out.glass, &out.looseGlass}) {
        for (GlassPiece &piece : *pieces) {
            if (const auto box = usableBounds(piece.path))
                piece.path = scaledAbout(piece.path, box->center(), k, box->center());
        }
    }
    for (SymbolSprite &symbol : out.symbols) {
        symbol.scale *= k;
        symbol.opacity *= k;
    }
    for (LineSprite &line : out.lines)
        line.opacity *= k;
    for (ParticleSprite &particle : out.particles)
        particle.opacity *= k;
    // Sheens have no opacity to fade, so they go at once, even at progress 0.
    out.sheens.clear();
    if (out.scene)
        out.scene->opacity *= k;
    if (out.mark)
        out.mark->opacity *= k;
    if (out.card) {
        out.card->contentOpacity *= k;
        out.card->contentScale *= k;
    }
    return out;
}

} // namespace GlassIntroKit
