/*
 * Paints one intro frame in layers from back to front. The scene goes down before the glass
 * because the glass refracts what the painter's image already holds; lines, symbols, sheens,
 * particles, the card and the mark follow on top. Glass comes in two kinds: joined pieces are
 * merged into one coverage and painted once, while loose pieces are painted one at a time.
 * Coverages and their union are kept per thread from the last joined glass drawn, so resting
 * pieces cost little. The painter's state is saved and restored around the changes made to it.
 */
#include "GlassIntroKit/Welcome/Rendering/FrameRenderer.h"

#include "GlassIntroKit/Glass/BoxBlur.h"
#include "GlassIntroKit/Glass/GlassPainter.h"
#include "GlassIntroKit/Glass/PaintLayer.h"
#include "GlassIntroKit/Glass/SymbolCatalog.h"
#include "GlassIntroKit/Welcome/Rendering/HostContent.h"
#include "GlassIntroKit/Welcome/Rendering/MarkSpriteRenderer.h"
#include "GlassIntroKit/Welcome/Rendering/PathShapes.h"
#include "GlassIntroKit/Welcome/Rendering/SceneLayer.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace GlassIntroKit {

namespace {

// Rounds up so that a partly covered last pixel still counts: 100.5 points at a ratio of 1.5 give
// 151 pixels. The minimum of 1 also keeps a real size distinct from the default QSize that marks a
// used cache entry.
QSize pixelsOf(const QSizeF &canvas, qreal ratio)
{
    return QSize(std::max(1, int(std::ceil(canvas.width() * ratio))),
                 std::max(1, int(std::ceil(canvas.height() * ratio))));
}

// What the painter has drawn so far, when its device is an image: the picture that glass refracts. The
// glass copies the part it needs before it paints over it.
const QImage &pictureUnder(const QPainter &painter)
{
    // Static because the function returns a reference, which must outlive the call when the device
    // is not an image.
    static const QImage none;
    if (const auto *image = dynamic_cast<const QImage *>(painter.device()))
        return *image;
    return none;
}

// Whether two paths are the same figure to the last bit: then they fill the same pixels.
bool sameFigure(const QPainterPath &a, const QPainterPath &b)
{
    if (a.elementCount() != b.elementCount() || a.fillRule() != b.fillRule())
        return false;
    for (int i = 0; i < a.elementCount(); ++i) {
        const QPainterPath::Element e = a.elementAt(i);
        const QPainterPath::Element f = b.elementAt(i);
        // Exact comparison is intended: a tolerance would let a slowly moving piece keep showing
        // its old pixels.
        if (e.type != f.type || e.x != f.x || e.y != f.y)
            return false;
    }
    return true;
}

// A joined piece's coverage, blurred, as the last frame drew it. Bubbles that rest, and a shape that holds
// still, give the same pixels from frame to frame: they are filled and blurred once, not every frame. Per
// thread, as the frames of one view are drawn on one.
struct KeptCoverage {
    QPainterPath path;
    QSize pixels;
    qreal ratio = 0;
    double opacity = 0;
    int spread = 0;
    double sigma = 0;
    GlassPainter::Patch patch;

    // The plain values are compared before the path, so the walk over its elements happens only
    // when everything else agrees.
    bool fits(const QPainterPath &p, const QSize &px, qreal r, double o, int sp, double sg) const
    {
        return pixels == px && ratio == r && opacity == o && spread == sp && sigma == sg &&
               sameFigure(path, p);
    }
};

// Looks for the piece among the last frame's coverages and moves a match into the list for this
// frame; otherwise it fills and blurs a new one. Either way the entry ends up in `used`, which the
// caller keeps for the next frame.
GlassPainter::Patch blurredCoverage(const GlassPiece &piece, const QSize &pixels, qreal ratio,
                                    std::vector<KeptCoverage> &kept, std::vector<KeptCoverage> &used)
{
    // Three boxes of about the blur's width each: the blur spreads at most this far.
    const double sigma = std::max(piece.blur, 0.0) * ratio;
    // A blur of 4.5 at a ratio of 2 gives a sigma of 9 and a margin of 27 + 4 = 31 pixels; without
    // the margin the blur would be cut off at the patch's edge.
    const int spread = sigma > 0 ? int(std::ceil(3 * sigma)) + 4 : 0;
    for (KeptCoverage &one : kept) {
        if (one.fits(piece.path, pixels, ratio, piece.opacity, spread, sigma)) {
            used.push_back(std::move(one));
            // The entry has just been moved from. An invalid size matches no request, so a second
            // identical piece in this frame cannot pick up the emptied entry.
            one.pixels = QSize();
            return used.back().patch;
        }
    }
    GlassPainter::Patch patch = GlassPainter::coveragePatch(piece.path, pixels, ratio, piece.opacity, spread);
    if (sigma > 0)
        BoxBlur::blur(patch.image, sigma);
    // Stored after the blur, so the kept patch and the returned one share the same finished image
    // and the same cache key, which joined() relies on.
    used.push_back(KeptCoverage{piece.path, pixels, ratio, piece.opacity, spread, sigma, patch});
    return patch;
}

// The joined coverage of the last frame, by the images it was joined from: the same images (and so the
// same pixels) give the same union.
struct KeptUnion {
    QList<qint64> images;
    QList<QPoint> origins;
    qreal ratio = 0;
    GlassPainter::Patch patch;
};

// Expects at least one coverage, as it reads the first one's canvas. One union is kept per thread,
// and the order of the pieces counts: the same images in another order are merged again.
GlassPainter::Patch joined(const QList<GlassPainter::Patch> &coverages, qreal ratio)
{
    thread_local KeptUnion kept;
    QList<qint64> images;
    QList<QPoint> origins;
    for (const GlassPainter::Patch &one : coverages) {
        // The key stands for the image's content without reading pixels. Copies that share data
        // have the same key, so a coverage reused by blurredCoverage is recognised here.
        images.append(one.image.cacheKey());
        origins.append(one.origin);
    }
    if (kept.ratio == ratio && kept.images == images && kept.origins == origins &&
        !kept.patch.image.isNull() && kept.patch.canvas == coverages.first().canvas)
        return kept.patch;
    kept = KeptUnion{images, origins, ratio,
                     GlassPainter::merged(coverages, ratio, FrameRenderer::glassSpacing)};
    return kept.patch;
}

} // namespace

void FrameRenderer::paintGlass(QPainter &painter, const IntroFrame &frame, const QSizeF &canvas)
{
    if (frame.glass.isEmpty() && frame.looseGlass.isEmpty())
        return;
    const qreal ratio = PaintLayer::ratioOf(painter);
    const QSize pixels = pixelsOf(canvas, ratio);
    // A reference to the live image, not a snapshot: when the painter draws on an image, loose
    // glass refracts the joined glass and the loose pieces painted before it.
    const QImage &backdrop = pictureUnder(painter);

    // The joined glass: every piece into one coverage (each at its own opacity and blur), merged where
    // pieces come close, painted once.
    if (!frame.glass.isEmpty() && frame.glassOpacity > 0) {
        thread_local std::vector<KeptCoverage> kept;
        std::vector<KeptCoverage> used;
        QList<GlassPainter::Patch> coverages;
        double tint = 0;
        for (const GlassPiece &piece : frame.glass) {
            // Written as a negated comparison so that a NaN opacity is skipped too.
            if (!(piece.opacity > 0) || !PathShapes::hasUsableBounds(piece.path))
                continue;
            coverages.append(blurredCoverage(piece, pixels, ratio, kept, used));
            // The union is painted with a single look, so the strongest tint among the pieces
            // holds for all of them.
            tint = std::max(tint, piece.tint);
        }
        // Entries that no piece used are dropped here, so the cache holds at most one entry for
        // each piece drawn and does not grow over the animation.
        kept = std::move(used);
        if (!coverages.isEmpty())
            GlassPainter::paint(painter, backdrop, joined(coverages, ratio), ratio,
                                GlassPainter::Look{tint, 0, frame.glassOpacity});
    }
    // Loose glass: piece by piece, never merged.
    for (const GlassPiece &piece : frame.looseGlass) {
        if (!PathShapes::hasUsableBounds(piece.path))
            continue;
        // Blur and opacity go into the look here, whereas joined pieces have them worked into
        // their coverage; the frame's glassOpacity does not affect loose glass.
        GlassPainter::paint(painter, backdrop, GlassPainter::coveragePatch(piece.path, pixels, ratio), ratio,
                            GlassPainter::Look{piece.tint, piece.blur, piece.opacity},
                            piece.path.boundingRect());
    }
}

void FrameRenderer::paintLine(QPainter &painter, const LineSprite &line)
{
    if (!(line.opacity > 0))
        return;
    QColor white(Qt::white);
    // Opacity may run above 1, for instance when a spring overshoots, but a colour's alpha must
    // stay within 0 to 1.
    white.setAlphaF(float(std::min(line.opacity, 1.0)));
    painter.fillPath(PathShapes::capsule(line.center, line.drawnWidth(), std::max(line.thickness, 0.0)),
                     white);
}

void FrameRenderer::paintSymbol(QPainter &painter, const SymbolSprite &symbol)
{
    if (!(symbol.opacity > 0))
        return;
    const double size = symbol.drawnSize();
    painter.save();
    // With the origin moved to the symbol's centre and the box laid evenly around it, turning and
    // scaling leave the symbol in place.
    painter.translate(symbol.center);
    painter.rotate(symbol.angle * 180 / 3.141592653589793);
    painter.scale(symbol.drawnScale(), symbol.drawnScale());
    // Multiplied by the painter's own opacity, so a fade already set by the caller still applies.
    painter.setOpacity(painter.opacity() * std::min(symbol.opacity, 1.0));
    SymbolCatalog::paint(painter, symbol.name, QRectF(-size / 2, -size / 2, size, size), Qt::white);
    painter.restore();
}

void FrameRenderer::paintSheen(QPainter &painter, const SheenSprite &sheen)
{
    const double w = std::max(sheen.rect.width(), 0.0);
    const double h = std::max(sheen.rect.height(), 0.0);
    if (!(w > 0) || !(h > 0))
        return;
    painter.save();
    // The clip is set before the painter is moved and turned, so it stays upright on the rectangle
    // while the band slides and tilts inside it. Intersecting keeps a clip the caller has set.
    painter.setClipPath(PathShapes::continuousRect(sheen.rect, sheen.cornerRadius), Qt::IntersectClip);
    // Adding the colours brightens what lies below instead of covering it with white.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.translate(sheen.rect.center() + QPointF(sheen.bandOffset(), 0));
    painter.rotate(20);
    // For a width of 200 the band runs from -45 to 45 across and from -200 to 200 along, centred
    // on the moved origin.
    const QRectF band(-0.45 * w / 2, -w, 0.45 * w, 2 * w);
    QLinearGradient light(band.left(), 0, band.right(), 0);
    light.setColorAt(0, Qt::transparent);
    light.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.4f));
    light.setColorAt(1, Qt::transparent);
    painter.fillRect(band, light);
    painter.restore();
}

void FrameRenderer::paintParticles(QPainter &painter, const QList<ParticleSprite> &particles)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    for (const ParticleSprite &particle : particles) {
        if (!(particle.opacity > 0))
            continue;
        QColor warm = QColor::fromRgbF(1, 0.9f, 0.78f);
        warm.setAlphaF(float(std::min(particle.opacity, 1.0)));
        painter.setBrush(warm);
        // A negative diameter counts as 0, which keeps the rectangle from turning inside out.
        const double d = std::max(particle.diameter, 0.0);
        painter.drawEllipse(QRectF(particle.center.x() - d / 2, particle.center.y() - d / 2, d, d));
    }
    painter.restore();
}

void FrameRenderer::paintCard(QPainter &painter, const CardSprite &card, const WelcomeContent &content)
{
    // The range is tested before the page is looked up; an index outside the list or a page
    // without custom content draws nothing.
    if (card.page < 0 || card.page >= content.pages.size() || !content.pages[card.page].customContent ||
        !(card.contentOpacity > 0))
        return;
    // The content is rendered at the card's unscaled size, at least 1 x 1, and the card's scale is
    // applied to the finished picture, so a scale animation does not change the size the content
    // is laid out in.
    const QSizeF box(std::max(card.rect.width(), 1.0), std::max(card.rect.height(), 1.0));
    const QImage picture =
        HostContent::render(content.pages[card.page].customContent, box, PaintLayer::ratioOf(painter));
    if (picture.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(card.rect.center());
    painter.scale(card.drawnScale(), card.drawnScale());
    painter.setOpacity(painter.opacity() * std::min(card.contentOpacity, 1.0));
    painter.drawImage(QRectF(-box.width() / 2, -box.height() / 2, box.width(), box.height()), picture);
    painter.restore();
}

// The order of the calls is the stacking order. Moving the scene after the glass would both cover
// the glass and leave it nothing of the scene to refract.
void FrameRenderer::paint(QPainter &painter, const IntroFrame &frame, const QSizeF &canvas,
                          const WelcomeContent &content)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (frame.scene)
        SceneLayer::paint(painter, *frame.scene, canvas, content);
    paintGlass(painter, frame, canvas);
    for (const LineSprite &line : frame.lines)
        paintLine(painter, line);
    for (const SymbolSprite &symbol : frame.symbols)
        paintSymbol(painter, symbol);
    for (const SheenSprite &sheen : frame.sheens)
        paintSheen(painter, sheen);
    if (!frame.particles.isEmpty())
        paintParticles(painter, frame.particles);
    if (frame.card)
        paintCard(painter, *frame.card, content);
    if (frame.mark) {
        // Sides of at least 1 keep the mark's canvas from being empty when the view has no size
        // yet.
        const IntroCanvas markCanvas{QSizeF(std::max(canvas.width(), 1.0), std::max(canvas.height(), 1.0)),
                                     content.mark.bodyDiameterRatio, std::nullopt};
        MarkSpriteRenderer::paint(painter, *frame.mark, content.mark, markCanvas);
    }
    painter.restore();
}

} // namespace GlassIntroKit
