#include "GlassIntroKit/Glass/GlassPainter.h"

#include "GlassIntroKit/Glass/BoxBlur.h"

#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The distance passes are plain loops over 16-bit integers: where the processor has the wider vector
// registers a second copy of them uses those, chosen once when the program loads.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
#define GLASS_WIDE_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define GLASS_WIDE_LOOPS
#endif

namespace GlassIntroKit {

namespace {

constexpr double refractionSigma = 6;
constexpr double magnification = 1.03;

// Distances to a shape in thirds of a pixel, by the 3-4 chamfer (3 along an axis, 4 along a diagonal: within
// a few per cent of the Euclidean distance), in 16-bit integers. Integer sums are exact in any order, so a
// distance measured in a window around one shape is the one the whole canvas would give, and the passes
// can run over many pixels at once. Values never exceed `unreached`, so adding a step never overflows.
using Thirds = std::int16_t;
constexpr Thirds unreached = 32000;
constexpr Thirds axial = 3;
constexpr Thirds diagonal = 4;

// One row's running minimum along the row, `row[x] = min(row[x], row[x - 1] + 3)` from left to right (or
// from right to left), the serial part of a chamfer pass.
void runAlong(Thirds *row, int w, bool rightwards)
{
#if defined(__SSE2__)
    // Eight pixels at a time: with r[x] = row[x] - 3x inside a block, the running minimum is a prefix
    // minimum of r (three shifted minimums) plus 3x, joined to the pixel before the block.
    const __m128i ramp =
        rightwards ? _mm_setr_epi16(0, 3, 6, 9, 12, 15, 18, 21) : _mm_setr_epi16(21, 18, 15, 12, 9, 6, 3, 0);
    const __m128i fill1 = rightwards ? _mm_setr_epi16(unreached, 0, 0, 0, 0, 0, 0, 0)
                                     : _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, unreached);
    const __m128i fill2 = rightwards ? _mm_setr_epi16(unreached, unreached, 0, 0, 0, 0, 0, 0)
                                     : _mm_setr_epi16(0, 0, 0, 0, 0, 0, unreached, unreached);
    const __m128i fill4 = rightwards ? _mm_setr_epi16(unreached, unreached, unreached, unreached, 0, 0, 0, 0)
                                     : _mm_setr_epi16(0, 0, 0, 0, unreached, unreached, unreached, unreached);
    const int blocks = w / 8;
    // The pixel before a block reaches into it as `reach` (its value plus one step), kept in every lane:
    // the next block's is the smaller of this block's last prefix minimum and this one, moved on by eight
    // steps, so the serial chain is two operations a block.
    const __m128i eight = _mm_set1_epi16(8 * axial);
    __m128i reach = _mm_set1_epi16(Thirds(unreached + axial));
    if (rightwards) {
        int x = 0;
        for (int b = 0; b < blocks; ++b, x += 8) {
            __m128i r = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x)), ramp);
            r = _mm_min_epi16(r, _mm_or_si128(_mm_slli_si128(r, 2), fill1));
            r = _mm_min_epi16(r, _mm_or_si128(_mm_slli_si128(r, 4), fill2));
            r = _mm_min_epi16(r, _mm_or_si128(_mm_slli_si128(r, 8), fill4));
            const __m128i last = _mm_shufflehi_epi16(r, 0xFF);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row + x),
                             _mm_add_epi16(_mm_min_epi16(r, reach), ramp));
            reach = _mm_min_epi16(_mm_add_epi16(_mm_unpackhi_epi64(last, last), eight),
                                  _mm_add_epi16(reach, eight));
        }
        for (x = std::max(x, 1); x < w; ++x)
            row[x] = std::min<Thirds>(row[x], Thirds(row[x - 1] + axial));
    } else {
        int x = w - 8;
        for (int b = 0; b < blocks; ++b, x -= 8) {
            __m128i r = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x)), ramp);
            r = _mm_min_epi16(r, _mm_or_si128(_mm_srli_si128(r, 2), fill1));
            r = _mm_min_epi16(r, _mm_or_si128(_mm_srli_si128(r, 4), fill2));
            r = _mm_min_epi16(r, _mm_or_si128(_mm_srli_si128(r, 8), fill4));
            const __m128i first = _mm_shufflelo_epi16(r, 0);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row + x),
                             _mm_add_epi16(_mm_min_epi16(r, reach), ramp));
            reach = _mm_min_epi16(_mm_add_epi16(_mm_unpacklo_epi64(first, first), eight),
                                  _mm_add_epi16(reach, eight));
        }
        for (x = std::min(x + 7, w - 2); x >= 0; --x)
            row[x] = std::min<Thirds>(row[x], Thirds(row[x + 1] + axial));
    }
#else
    if (rightwards) {
        for (int x = 1; x < w; ++x)
            row[x] = std::min<Thirds>(row[x], Thirds(row[x - 1] + axial));
    } else {
        for (int x = w - 2; x >= 0; --x)
            row[x] = std::min<Thirds>(row[x], Thirds(row[x + 1] + axial));
    }
#endif
}

// The candidates of the row before (or after) `row`: straight on, and both diagonals.
GLASS_WIDE_LOOPS void takeFrom(Thirds *row, const Thirds *near, int w)
{
    row[0] = std::min<Thirds>(row[0], Thirds(near[0] + axial));
    if (w > 1)
        row[0] = std::min<Thirds>(row[0], Thirds(near[1] + diagonal));
    for (int x = 1; x < w - 1; ++x) {
        const Thirds straight = Thirds(near[x] + axial);
        const Thirds slant = Thirds(std::min(near[x - 1], near[x + 1]) + diagonal);
        row[x] = std::min(row[x], std::min(straight, slant));
    }
    if (w > 1) {
        row[w - 1] = std::min<Thirds>(row[w - 1], Thirds(near[w - 1] + axial));
        row[w - 1] = std::min<Thirds>(row[w - 1], Thirds(near[w - 2] + diagonal));
    }
}

// Distance from each pixel of `area` to the nearest pixel of the coverage (placed at `origin`) that is at
// least half covered, 0 on those, into `d` (reused between calls), by the two-pass chamfer transform.
void distanceOutside(const QImage &coverage, const QPoint &origin, const QRect &area, std::vector<Thirds> &d)
{
    const int w = area.width();
    const int h = area.height();
    d.assign(size_t(w) * h, unreached);
    const QRect shared = QRect(origin, coverage.size()).intersected(area);
    // Rows above the first covered one hold nothing to carry downwards: the first pass starts there.
    int first = h;
    int last = -1;
    for (int y = shared.top(); y <= shared.bottom(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(coverage.constScanLine(y - origin.y()));
        Thirds *row = d.data() + size_t(y - area.top()) * w - area.left();
        for (int x = shared.left(); x <= shared.right(); ++x) {
            if (qAlpha(line[x - origin.x()]) >= 128) {
                row[x] = 0;
                first = std::min(first, y - area.top());
                last = y - area.top();
            }
        }
    }
    if (first == h)
        return;
    for (int y = first; y < h; ++y) {
        Thirds *row = d.data() + size_t(y) * w;
        if (y > 0)
            takeFrom(row, row - w, w);
        runAlong(row, w, true);
    }
    // Below the last covered row a shortest path never comes back up: there the first pass already holds
    // every path that arrives from above, and only the runs to the left remain.
    for (int y = h - 1; y >= 0; --y) {
        Thirds *row = d.data() + size_t(y) * w;
        if (y < h - 1 && y <= last)
            takeFrom(row, row + w, w);
        runAlong(row, w, false);
    }
}

// One shape's distances `e` (capped at `cap`) taken into the nearest and second nearest of the shapes so far.
GLASS_WIDE_LOOPS void keepTwoNearest(Thirds *n, Thirds *s, const Thirds *e, int w, Thirds cap)
{
    for (int x = 0; x < w; ++x) {
        const Thirds v = std::min(e[x], cap);
        s[x] = std::min(s[x], std::max(n[x], v));
        n[x] = std::min(n[x], v);
    }
}

// The 3-4 chamfer distance of a displacement with nothing in the way, in thirds of a pixel.
int chamfer(int dx, int dy)
{
    dx = std::abs(dx);
    dy = std::abs(dy);
    return 3 * std::max(dx, dy) + std::min(dx, dy);
}

// The least distance along one axis between the spans [a0, a1] and [b0, b1] (0 when they overlap).
int gapBetween(int a0, int a1, int b0, int b1)
{
    return std::max({0, b0 - a1, a0 - b1});
}

// The leftmost, rightmost, topmost and bottommost pixels of a coverage that are at least half covered (the
// pixels its distances are measured from), in canvas pixels; (-1, -1) each when there is none.
std::array<QPoint, 4> extremePixels(const GlassPainter::Patch &patch)
{
    std::array<QPoint, 4> found{QPoint(-1, -1), QPoint(-1, -1), QPoint(-1, -1), QPoint(-1, -1)};
    const QImage &image = patch.image;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) < 128)
                continue;
            const QPoint p = QPoint(x, y) + patch.origin;
            if (found[0].x() < 0) {
                found.fill(p);
                continue;
            }
            if (p.x() < found[0].x())
                found[0] = p;
            if (p.x() > found[1].x())
                found[1] = p;
            found[3] = p;
        }
    }
    return found;
}

// Pixel buffers kept from one piece and frame to the next, one per use: a piece's working images are laid
// over them instead of being allocated, and their pages faulted in, afresh for every piece of every frame.
// Per thread, so that render threads never share one.
// The mask, the picture under it, the light and the finished piece come in two sets: one holds the last
// piece painted and what it was made of, the other takes the next, so that a piece whose shape and picture
// are unchanged is painted again without being rebuilt (and nothing is copied to keep it).
enum class Scratch { mask, piece, shadow, under, source, soft, light, count };

QImage scratchImage(Scratch use, const QSize &size, int set = 0)
{
    thread_local std::array<std::array<std::vector<quint32>, size_t(Scratch::count)>, 2> buffers;
    std::vector<quint32> &buffer = buffers[size_t(set)][size_t(use)];
    const size_t needed = size_t(size.width()) * size_t(size.height());
    if (buffer.size() < needed)
        buffer.resize(needed);
    return QImage(reinterpret_cast<uchar *>(buffer.data()), size.width(), size.height(), size.width() * 4,
                  QImage::Format_ARGB32_Premultiplied);
}

QImage clearScratch(Scratch use, const QSize &size, int set = 0)
{
    QImage image = scratchImage(use, size, set);
    image.fill(Qt::transparent);
    return image;
}

// The pixels of `image` (placed at `origin`) over `area`, clear where the image does not reach. Only what
// the image does not cover is cleared: the rest is written over at once.
QImage scratchCopy(Scratch use, const QImage &image, const QPoint &origin, const QRect &area, int set = 0)
{
    const QRect shared = QRect(origin, image.size()).intersected(area);
    if (shared.isEmpty() || image.isNull())
        return clearScratch(use, area.size(), set);
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        return scratchCopy(use, image.convertToFormat(QImage::Format_ARGB32_Premultiplied), origin, area,
                           set);
    QImage target = scratchImage(use, area.size(), set);
    const QRect within = shared.translated(-area.topLeft());
    for (int y = 0; y < target.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(target.scanLine(y));
        if (y < within.top() || y > within.bottom()) {
            std::fill(line, line + target.width(), 0u);
            continue;
        }
        std::fill(line, line + within.left(), 0u);
        std::fill(line + within.right() + 1, line + target.width(), 0u);
    }
    for (int y = shared.top(); y <= shared.bottom(); ++y) {
        const auto *from = reinterpret_cast<const quint32 *>(image.constScanLine(y - origin.y())) +
                           (shared.left() - origin.x());
        auto *to =
            reinterpret_cast<quint32 *>(target.scanLine(y - area.top())) + (shared.left() - area.left());
        std::copy(from, from + shared.width(), to);
    }
    return target;
}

void drawPiece(QPainter &painter, QImage piece, const QRect &area, qreal ratio,
               const GlassPainter::Look &look);

// Whether two images of one size and format hold the same pixels.
bool samePixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    const size_t bytes = size_t(a.width()) * size_t(a.depth() / 8);
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), bytes) != 0)
            return false;
    return true;
}

// Whether any of `count` pixels has some alpha: one pass that the compiler runs many pixels at a time.
GLASS_WIDE_LOOPS bool anyAlpha(const QRgb *line, int count)
{
    quint32 seen = 0;
    for (int x = 0; x < count; ++x)
        seen |= line[x];
    return seen >> 24;
}

// What one set of scratch buffers was last made from, and the shadow made with it (an image of its own).
struct GlassSet {
    bool valid = false;
    QRect area;
    QRect covered;
    qreal ratio = 0;
    double tint = 0;
    double blur = 0;
    bool hasBackdrop = false;
    QImage shadow;
};

// The pixels of `image` over `part`, without a copy: Qt draws a whole image along its quick path, where a
// part of one given as a source rectangle takes a slower one.
QImage partOf(const QImage &image, const QRect &part)
{
    return QImage(image.constScanLine(part.top()) + size_t(part.left()) * 4, part.width(), part.height(),
                  image.bytesPerLine(), image.format());
}

} // namespace

GlassPainter::Patch GlassPainter::coveragePatch(const QPainterPath &path, const QSize &pixels, qreal ratio,
                                                double alpha, int margin)
{
    Patch patch{QImage(), QPoint(), pixels};
    if (path.isEmpty() || !(alpha > 0))
        return patch;
    const QRectF bounds = path.boundingRect();
    const QRect area = QRectF(bounds.topLeft() * ratio, bounds.size() * ratio)
                           .toAlignedRect()
                           .adjusted(-1 - margin, -1 - margin, 1 + margin, 1 + margin)
                           .intersected(QRect(QPoint(), pixels));
    if (area.isEmpty())
        return patch;
    patch.origin = area.topLeft();
    patch.image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    patch.image.fill(Qt::transparent);
    QPainter painter(&patch.image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A whole-pixel shift: the path lands on the same pixel grid as on the whole canvas.
    painter.translate(-patch.origin);
    painter.scale(ratio, ratio);
    QColor colour(Qt::black);
    colour.setAlphaF(float(std::min(alpha, 1.0)));
    painter.fillPath(path, colour);
    return patch;
}

QImage GlassPainter::coverage(const QPainterPath &path, const QSize &pixels, qreal ratio, double alpha)
{
    return coveragePatch(path, pixels, ratio, alpha).copy(QRect(QPoint(), pixels));
}

QImage GlassPainter::Patch::copy(const QRect &area) const
{
    if (image.isNull()) {
        QImage clear(area.size(), QImage::Format_ARGB32_Premultiplied);
        clear.fill(Qt::transparent);
        return clear;
    }
    // QImage::copy fills what lies beyond the image with zeros, which is clear.
    return image.copy(area.translated(-origin)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QRect GlassPainter::Patch::coveredRect() const
{
    const QRect covered = GlassPainter::coveredRect(image);
    return covered.isNull() ? QRect() : covered.translated(origin);
}

namespace {

GlassPainter::Patch wholeCanvas(const QImage &image)
{
    return GlassPainter::Patch{image, QPoint(), image.size()};
}

} // namespace

QImage GlassPainter::merged(const QList<QImage> &coverages, qreal ratio, double spacing)
{
    if (coverages.isEmpty())
        return QImage();
    QList<Patch> patches;
    for (const QImage &coverage : coverages)
        patches.append(wholeCanvas(coverage));
    const Patch joined = merged(patches, ratio, spacing);
    return joined.copy(QRect(QPoint(), joined.canvas));
}

GlassPainter::Patch GlassPainter::merged(const QList<Patch> &coverages, qreal ratio, double spacing)
{
    if (coverages.isEmpty())
        return Patch();
    // One shape alone is its own outline.
    if (coverages.size() == 1)
        return coverages.first();
    const QSize canvas = coverages.first().canvas;
    // Two shapes g apart meet when g / 2 - k ln 2 <= 0: k puts that at the spacing. Each pixel blends only
    // its two nearest shapes, so shapes piled on one another swell their union by at most k ln 2 (half the
    // spacing), never by k ln n as a blend of every shape would: sixteen bubbles waiting at one centre stay
    // the size of a bubble and a bridge.
    const float k = float(spacing * ratio / (2 * std::log(2.0)));
    QRect bounds;
    QList<const Patch *> parts;
    for (const Patch &coverage : coverages) {
        const QRect covered = coverage.coveredRect();
        if (!covered.isNull()) {
            bounds |= covered;
            parts.append(&coverage);
        }
    }
    if (bounds.isNull())
        return Patch{QImage(), QPoint(), canvas};
    const int grow = int(std::ceil(k * std::log(2.0))) + 2;
    const QRect area = bounds.adjusted(-grow, -grow, grow, grow).intersected(QRect(QPoint(), canvas));
    // How far a shape's distance can matter. A pixel no shape covers shows only within k ln 2 + 1/2 of one;
    // a pixel a shape covers is lifted by a second shape less than half an alpha step once that one is
    // k ln(510 k) away, and beyond that every distance gives the same pixel as no second shape at all. So
    // each shape's distances are measured only in a window that far around it, and farther ones count as
    // unreached.
    const int reach = int(std::ceil(k * std::log(510.0 * std::max(k, 1.0f)))) + 2;
    const int reachThirds = std::min(3 * reach, int(unreached));
    const QSize areaSize = area.size();
    constexpr float far = std::numeric_limits<float>::infinity();
    const size_t count = size_t(areaSize.width()) * areaSize.height();
    // Kept between frames: at the size of the canvas these would fault in megabytes of pages per shape.
    thread_local std::vector<Thirds> nearest;
    thread_local std::vector<Thirds> second;
    thread_local std::vector<Thirds> d;
    nearest.assign(count, unreached);
    second.assign(count, unreached);
    // Past k ln 2 + 1/2 from every shape the blend gives 0 whatever the second distance: no logarithm there.
    const int silent = int(std::ceil(3 * (k * std::log(2.0) + 0.5))) + 1;
    // So a shape's distance is needed only where some shape is nearer than that: a step costs at least 3
    // thirds, so within silent / 3 pixels across or down of a shape's covered pixels. Each shape's
    // distances are measured over the box of its own pixels and of those places within its reach; the
    // chamfer's shortest paths keep within the box of their two ends, so they are the distances the whole
    // reach window gives.
    const int silentPixels = (silent + 2) / 3;
    QList<QRect> covered;
    QList<QRect> heard;
    QList<std::array<QPoint, 4>> solid;
    for (const Patch *part : parts) {
        covered.append(part->coveredRect());
        heard.append(covered.last().adjusted(-silentPixels, -silentPixels, silentPixels, silentPixels));
        solid.append(extremePixels(*part));
    }
    // A shape's distances are not needed over another's place when two other shapes are surely nearer to
    // every pixel there: then it is neither the nearest nor the second anywhere in it. Surely nearer: the
    // farthest a pixel of the place can be from one solid pixel of a shape is less than the least it can be
    // from the first shape's box.
    const auto farthestFrom = [](const QRect &place, const QPoint &p) {
        int most = 0;
        for (const QPoint &corner :
             {place.topLeft(), place.topRight(), place.bottomLeft(), place.bottomRight()})
            most = std::max(most, chamfer(corner.x() - p.x(), corner.y() - p.y()));
        return most;
    };
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const Patch *part = parts[i];
        const QRect reachWindow = covered[i].adjusted(-reach, -reach, reach, reach).intersected(area);
        QRect needed = covered[i];
        for (qsizetype j = 0; j < heard.size(); ++j) {
            const QRect within = heard[j].intersected(reachWindow);
            if (within.isEmpty())
                continue;
            if (j != i) {
                const int least = chamfer(
                    gapBetween(covered[i].left(), covered[i].right(), heard[j].left(), heard[j].right()),
                    gapBetween(covered[i].top(), covered[i].bottom(), heard[j].top(), heard[j].bottom()));
                int nearer = 0;
                for (qsizetype m = 0; m < parts.size() && nearer < 2; ++m) {
                    if (m == i || solid[m][0].x() < 0)
                        continue;
                    int most = std::numeric_limits<int>::max();
                    for (const QPoint &p : solid[m])
                        most = std::min(most, farthestFrom(heard[j], p));
                    if (most < least)
                        ++nearer;
                }
                if (nearer >= 2)
                    continue;
            }
            needed |= within;
        }
        const QRect window = needed.intersected(reachWindow);
        distanceOutside(part->image, part->origin, window, d);
        const int w = window.width();
        for (int y = 0; y < window.height(); ++y) {
            const size_t at =
                size_t(y + window.top() - area.top()) * areaSize.width() + (window.left() - area.left());
            Thirds *n = nearest.data() + at;
            Thirds *s = second.data() + at;
            keepTwoNearest(n, s, d.data() + size_t(y) * w, w, Thirds(reachThirds));
        }
    }
    Patch out{QImage(area.size(), QImage::Format_ARGB32_Premultiplied), area.topLeft(), canvas};
    // The blend depends on the two distances alone, whole thirds both, the nearest below `silent` and the
    // second at most `reachThirds` (farther counts as none): every alpha it can give is worked out once for
    // these limits and looked up, instead of a logarithm and an exponential for every pixel.
    struct BlendTable {
        float k = 0;
        int silent = 0;
        int reachThirds = 0;
        std::vector<quint8> alpha;
    };
    thread_local BlendTable table;
    if (table.k != k || table.silent != silent || table.reachThirds != reachThirds) {
        table = BlendTable{k, silent, reachThirds, {}};
        table.alpha.resize(size_t(silent) * size_t(reachThirds + 1));
        for (int a = 0; a < silent; ++a) {
            for (int b = 0; b <= reachThirds; ++b) {
                const float d1 = float(a) / 3;
                const float d2 = b >= reachThirds ? far : float(b) / 3;
                const float field = d1 - k * std::log1p(std::exp(-(d2 - d1) / k));
                table.alpha[size_t(a) * size_t(reachThirds + 1) + size_t(b)] =
                    quint8(std::lround(std::clamp(0.5f - field, 0.0f, 1.0f) * 255));
            }
        }
    }
    for (int y = 0; y < area.height(); ++y) {
        QRgb *o = reinterpret_cast<QRgb *>(out.image.scanLine(y));
        const Thirds *n = nearest.data() + size_t(y) * areaSize.width();
        const Thirds *s = second.data() + size_t(y) * areaSize.width();
        for (int x = 0; x < area.width(); ++x) {
            if (n[x] >= silent) {
                o[x] = 0;
                continue;
            }
            const int b = std::min(int(s[x]), reachThirds);
            o[x] = quint32(table.alpha[size_t(n[x]) * size_t(reachThirds + 1) + size_t(b)]) << 24;
        }
    }
    for (const Patch *part : parts) {
        const QRect shared = part->rect().intersected(area);
        for (int y = shared.top(); y <= shared.bottom(); ++y) {
            QRgb *o =
                reinterpret_cast<QRgb *>(out.image.scanLine(y - area.top())) + (shared.left() - area.left());
            const QRgb *l = reinterpret_cast<const QRgb *>(part->image.constScanLine(y - part->origin.y())) +
                            (shared.left() - part->origin.x());
            for (int x = 0; x < shared.width(); ++x)
                if (qAlpha(l[x]) > qAlpha(o[x]))
                    o[x] = qRgba(0, 0, 0, qAlpha(l[x]));
        }
    }
    return out;
}

QRect GlassPainter::coveredRect(const QImage &coverage)
{
    const int width = coverage.width();
    const int height = coverage.height();
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(coverage.constScanLine(y));
        if (!anyAlpha(line, width))
            continue;
        int x0 = 0;
        while (!qAlpha(line[x0]))
            ++x0;
        int x1 = width - 1;
        while (!qAlpha(line[x1]))
            --x1;
        left = std::min(left, x0);
        right = std::max(right, x1);
        top = std::min(top, y);
        bottom = y;
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

void GlassPainter::paint(QPainter &painter, const QImage &backdrop, const QImage &coverage, qreal ratio,
                         const Look &look, const QRectF &within)
{
    paint(painter, backdrop, wholeCanvas(coverage), ratio, look, within);
}

void GlassPainter::paint(QPainter &painter, const QImage &backdrop, const Patch &coverage, qreal ratio,
                         const Look &look, const QRectF &within)
{
    if (!(look.opacity > 0))
        return;
    const QRect canvas(QPoint(), coverage.canvas);
    const QRectF scaled(within.topLeft() * ratio, within.size() * ratio);
    const QRect covered = within.isEmpty()
                              ? coverage.coveredRect()
                              : scaled.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(canvas);
    if (covered.isNull())
        return;
    const int margin = int(std::ceil((3 * std::max(look.blur, 0.0) + 3 * refractionSigma + 12) * ratio));
    const QRect area = covered.adjusted(-margin, -margin, margin, margin).intersected(canvas);

    // The set that holds the last piece, and the other one, which this piece is built in.
    thread_local std::array<GlassSet, 2> sets;
    thread_local int keptSet = 0;
    const int set = 1 - keptSet;
    GlassSet &kept = sets[size_t(keptSet)];
    const QImage mask = scratchCopy(Scratch::mask, coverage.image, coverage.origin, area, set);
    const bool sameShape = kept.valid && kept.area == area && kept.covered == covered &&
                           kept.ratio == ratio &&
                           samePixels(mask, scratchImage(Scratch::mask, area.size(), keptSet));
    // The picture under the glass as it was before anything is drawn over it: what the refraction shows.
    const QImage picture =
        backdrop.isNull() ? QImage() : scratchCopy(Scratch::source, backdrop, QPoint(), area, set);
    const bool samePicture =
        sameShape && kept.hasBackdrop == !backdrop.isNull() &&
        (backdrop.isNull() || samePixels(picture, scratchImage(Scratch::source, area.size(), keptSet)));
    if (samePicture && kept.tint == look.tint && kept.blur == look.blur) {
        // The same shape over the same picture: the piece the last call made is this one.
        drawPiece(painter, scratchImage(Scratch::piece, area.size(), keptSet), area, ratio, look);
        return;
    }
    GlassSet &made = sets[size_t(set)];
    made = GlassSet{false, area, covered, ratio, look.tint, look.blur, !backdrop.isNull(), QImage()};

    // The glass piece, built in device pixels over the area.
    QImage piece = clearScratch(Scratch::piece, area.size(), set);
    {
        QPainter p(&piece);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Shadow: the shape's own alpha, soft and a little below it. The same shape casts the same one.
        if (sameShape) {
            made.shadow = kept.shadow;
        } else {
            made.shadow = scratchCopy(Scratch::shadow, mask, QPoint(), mask.rect());
            BoxBlur::blurWide(made.shadow, 5 * ratio);
            // Kept with the set: a narrow blur leaves it in the scratch buffer the next shadow takes.
            if (made.shadow.constBits() == scratchImage(Scratch::shadow, area.size()).constBits())
                made.shadow = made.shadow.copy();
        }
        p.setOpacity(0.16);
        p.drawImage(QPointF(0, 3 * ratio), made.shadow);
        p.setOpacity(1);

        // Refraction: the picture under the shape, blurred and magnified about the shape's centre. It shows
        // only through the shape, so it is drawn, tinted and masked over the shape's box alone; the margin
        // around it stays clear, as the mask would leave it.
        const QRect inside = covered.translated(-area.topLeft());
        // Magnified about a point of the area, the picture covers the whole area and is copied in (what
        // laying it over clear pixels gives), so every pixel is written: only without a picture is there
        // anything to clear.
        QImage under = backdrop.isNull() ? clearScratch(Scratch::under, area.size())
                                         : scratchImage(Scratch::under, area.size());
        if (!backdrop.isNull()) {
            // Blurred as a copy of its own (the buffer keeps the picture as it was, for the next piece to
            // compare with): the wide blur makes one anyway, and a narrow one copies on its first write.
            QImage source = picture;
            source.setDevicePixelRatio(1);
            BoxBlur::blurWide(source, refractionSigma * ratio, BoxBlur::Edges::extend);
            QPainter u(&under);
            u.setRenderHint(QPainter::SmoothPixmapTransform);
            u.setCompositionMode(QPainter::CompositionMode_Source);
            const QPointF centre = QRectF(covered.translated(-area.topLeft())).center();
            u.translate(centre);
            u.scale(magnification, magnification);
            u.translate(-centre);
            u.drawImage(QPointF(0, 0), source);
        }
        {
            QPainter u(&under);
            // A breath of white even in clear glass, so it reads on a flat picture; then the tint.
            QColor white(Qt::white);
            white.setAlphaF(float(std::clamp(0.06 + look.tint, 0.0, 1.0)));
            u.fillRect(inside, white);
            u.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            u.drawImage(inside.topLeft(), partOf(mask, inside));
        }
        p.drawImage(inside.topLeft(), partOf(under, inside));

        // Inner edge light: where the shape is covered but its slightly blurred self is not, brighter on
        // the edges that face up and to the left.
        // The same shape has the same light: the kept set's is copied over, not worked out again.
        QImage light = scratchImage(Scratch::light, area.size(), set);
        if (sameShape) {
            const QImage before = scratchImage(Scratch::light, area.size(), keptSet);
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                std::memcpy(light.scanLine(y) + size_t(inside.left()) * 4,
                            before.constScanLine(y) + size_t(inside.left()) * 4, size_t(inside.width()) * 4);
            p.drawImage(inside.topLeft(), partOf(light, inside));
        }
        QImage soft = sameShape ? QImage() : scratchCopy(Scratch::soft, mask, QPoint(), mask.rect());
        if (!sameShape)
            BoxBlur::blur(soft, 2.5 * ratio);
        // Light only over the shape's box (it is clear around it), and laid on there alone.
        for (int y = inside.top(); y <= inside.bottom() && !sameShape; ++y) {
            auto *line = reinterpret_cast<quint32 *>(light.scanLine(y));
            std::fill(line + inside.left(), line + inside.right() + 1, 0u);
        }
        const int shift = std::max(1, int(std::lround(2 * ratio)));
        // Light falls only where the shape covers: the rows and columns of its box.
        for (int y = inside.top(); y <= inside.bottom() && !sameShape; ++y) {
            const QRgb *m = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
            const QRgb *s = reinterpret_cast<const QRgb *>(soft.constScanLine(y));
            const QRgb *above =
                y >= shift ? reinterpret_cast<const QRgb *>(mask.constScanLine(y - shift)) : nullptr;
            QRgb *l = reinterpret_cast<QRgb *>(light.scanLine(y));
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const int own = qAlpha(m[x]);
                if (!own)
                    continue;
                const int rim = std::max(0, own - qAlpha(s[x]));
                const int upLeft = above && x >= shift ? qAlpha(above[x - shift]) : 0;
                const int facing = std::max(0, own - upLeft);
                const int a = std::min(own, std::min(255, rim * 2 + facing) * 150 / 255);
                l[x] = qRgba(a, a, a, a);
            }
        }
        if (!sameShape)
            p.drawImage(inside.topLeft(), partOf(light, inside));
    }
    if (look.blur > 0) {
        BoxBlur::blur(piece, look.blur * ratio);
        // Kept in the set's buffer, where the next identical piece is looked for.
        QImage buffer = scratchImage(Scratch::piece, area.size(), set);
        if (piece.constBits() != buffer.constBits())
            std::memcpy(buffer.bits(), piece.constBits(), size_t(piece.sizeInBytes()));
        piece = buffer;
    }
    made.valid = true;
    keptSet = set;
    drawPiece(painter, piece, area, ratio, look);
}

namespace {

void drawPiece(QPainter &painter, QImage piece, const QRect &area, qreal ratio,
               const GlassPainter::Look &look)
{
    piece.setDevicePixelRatio(ratio);
    painter.save();
    painter.resetTransform();
    painter.setOpacity(painter.opacity() * std::min(look.opacity, 1.0));
    // A raster engine draws at once; another (a picture, a printer) may keep the image for later, and the
    // scratch buffer under it is overwritten by the next piece.
    const bool drawsAtOnce = painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster;
    painter.drawImage(QPointF(area.topLeft()) / ratio, drawsAtOnce ? piece : piece.copy());
    painter.restore();
}

} // namespace

} // namespace GlassIntroKit
