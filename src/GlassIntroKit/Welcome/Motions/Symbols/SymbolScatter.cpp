/*
 * Lays a set of symbols out on two rings once, then works out for a given moment where each bubble
 * is, how large and how blurred. Those values follow from the time and the stored layout alone,
 * with nothing carried from one call to the next, so a caller may run the time forwards, backwards
 * or from any point. The centre's glyph and body fades read one shared morph curve, which keeps
 * them in step.
 */
#include "GlassIntroKit/Welcome/Motions/Symbols/SymbolScatter.h"

#include "GlassIntroKit/Motion/Ease.h"
#include "GlassIntroKit/Motion/Shaping.h"
#include "GlassIntroKit/Motion/TwoPi.h"
#include "GlassIntroKit/Welcome/Rendering/PathShapes.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace GlassIntroKit {

namespace {

// The morph of the mark into the centre glyph, over the first 0.9 s.
double morphAt(double t)
{
    // SymbolsMotion::glassFrame computes its morph with this same 0.9 s curve; changing one alone
    // would let the fades below slip against the morph.
    return smootherstep(clamp01(t / 0.9));
}

} // namespace

QPainterPath ScatterBubbleFrame::path(const QHash<QString, QPainterPath> &outlines) const
{
    const auto found = outlines.constFind(symbol);
    if (found == outlines.cend())
        return PathShapes::circle(center, diameter / 2);
    // Points are scaled first and moved second, so the outline grows about its own origin before
    // it lands on the bubble's centre.
    QTransform place;
    place.translate(center.x(), center.y());
    place.scale(diameter, diameter);
    return place.map(*found);
}

SymbolScatter SymbolScatter::around(const QPointF &center, const QSizeF &canvasSize,
                                    const QStringList &symbols)
{
    const double w = canvasSize.width();
    const double h = canvasSize.height();
    return SymbolScatter{center, bubblesFor(symbols), canvasSize,
                         QSizeF(std::min(0.4 * w, 460.0), std::min(0.25 * h, 210.0)), w < 640 ? 0.8 : 1.0};
}

QList<SymbolScatter::Bubble> SymbolScatter::bubblesFor(const QStringList &symbols)
{
    const qsizetype n = symbols.size();
    // Nine sixteenths, rounded up, go to the inner ring: 8 symbols give 87 / 16 = 5 inside and 3
    // outside.
    const qsizetype inner = n <= 3 ? n : (9 * n + 15) / 16;
    const qsizetype outer = n - inner;
    QList<Bubble> rings;
    rings.reserve(n);
    for (qsizetype i = 0; i < inner; ++i)
        rings.append(Bubble{symbols[i], double(i) * 360 / double(inner) - 70, i % 2 == 0 ? 1.0 : 0.92,
                            i % 3 == 0 ? 64.0 : 56.0});
    for (qsizetype j = 0; j < outer; ++j)
        rings.append(Bubble{symbols[inner + j], double(j) * 360 / double(outer) - 65, 0.56, 46});
    QList<Bubble> order;
    order.reserve(n);
    // Even places leave before odd ones: 8 bubbles go 0, 2, 4, 6, 1, 3, 5, 7.
    for (int parity : {0, 1})
        for (qsizetype k = parity; k < n; k += 2)
            order.append(rings[k]);
    return order;
}

QList<ScatterBubbleFrame> SymbolScatter::bubblesAt(double t) const
{
    QList<ScatterBubbleFrame> frames;
    if (!(t >= 1.15))
        return frames;
    const double w = canvasSize.width();
    const double h = canvasSize.height();
    const double blurReach = std::max(0.3 * std::min(w, h), 1.0);
    frames.reserve(bubbles.size());
    for (qsizetype k = 0; k < bubbles.size(); ++k) {
        const Bubble &bubble = bubbles[k];
        // Bubble 9 leaves at 1.83 s, but bubble 10 only at 2.33 s, which sets the later ones apart
        // as a second wave.
        const double delay = k < 10 ? 1.2 + 0.07 * double(k) : 2.33 + 0.05 * double(k - 10);
        const double s = Ease::spring(t - delay, 1.6, 0.88);
        const double angle = bubble.degrees * pi / 180;
        const QPointF at(center.x() + radii.width() * bubble.reach * std::cos(angle) * s,
                         center.y() + radii.height() * bubble.reach * std::sin(angle) * s);
        const double diameter = sizeScale * bubble.size * (0.3 + 0.7 * smootherstep(clamp01(s / 0.7)));
        const double edge = std::min({at.x(), at.y(), w - at.x(), h - at.y()});
        // On a 1000 x 800 canvas the reach is 240: a centre 120 from the nearest edge gets a blur
        // of 4.5, one on or past the edge the full 9.
        const double blur = 9 * (1 - smootherstep(clamp01(edge / blurReach)));
        frames.append(ScatterBubbleFrame{int(k), bubble.symbol, at, diameter, blur});
    }
    return frames;
}

double SymbolScatter::glyphEmergence(double t)
{
    return 0.02 + 0.98 * smootherstep(clamp01((morphAt(t) - 0.2) / 0.12));
}

double SymbolScatter::bodyRemaining(double t)
{
    // The body stays whole until the morph reaches 0.75, long after the glyph is full at 0.32, so
    // the two overlap and the centre is not left bare.
    return 1 - smootherstep(clamp01(4 * (morphAt(t) - 0.75)));
}

} // namespace GlassIntroKit
