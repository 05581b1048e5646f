/*
 * Paints the backdrop for a fractional page position in a row of styles. Each BackdropStyle is
 * built from the host's background and a page's picture kind, and holds a mesh, perhaps an image,
 * and a plain colour. For painting, the meshes of the two neighbouring pages are blended,
 * rasterised at small size through a cache shared by all backdrops, and scaled up; the images are
 * then laid over it, fading and blurring with their distance from the current page. When
 * transparency is reduced, only the plain colours are drawn and cross-faded.
 */
#include "GlassIntroKit/Welcome/Backdrop/WelcomeBackdrop.h"

#include "GlassIntroKit/Glass/BoxBlur.h"
#include "GlassIntroKit/Welcome/Backdrop/OKLab.h"

#include <QCache>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

namespace GlassIntroKit {

namespace {

// Every palette shares its top and bottom rows; the middle row sets where the glow sits.
WelcomeBackdrop::Points meshPoints(double left, QPointF centre, double right)
{
    // Row by row, so index 4 is the centre. left and right are the heights of the middle row's
    // ends: 0.5 and 0.46 give (0, 0.5) and (1, 0.46).
    return {QPointF(0, 0),     QPointF(0.5, 0), QPointF(1, 0),   QPointF(0, left), centre,
            QPointF(1, right), QPointF(0, 1),   QPointF(0.5, 1), QPointF(1, 1)};
}

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

} // namespace

const WelcomeBackdrop::Points WelcomeBackdrop::duskPoints = meshPoints(0.5, QPointF(0.5, 0.38), 0.46);
const WelcomeBackdrop::Points WelcomeBackdrop::nightPoints = meshPoints(0.5, QPointF(0.58, 0.38), 0.5);
const WelcomeBackdrop::Points WelcomeBackdrop::stagePoints = meshPoints(0.48, QPointF(0.5, 0.36), 0.48);
const WelcomeBackdrop::Points WelcomeBackdrop::circuitPoints = meshPoints(0.38, QPointF(0.5, 0.36), 0.4);
const WelcomeBackdrop::Points WelcomeBackdrop::impactPoints = meshPoints(0.6, QPointF(0.5, 0.62), 0.58);
const WelcomeBackdrop::Points WelcomeBackdrop::dawnPoints = meshPoints(0.44, QPointF(0.5, 0.38), 0.42);
const WelcomeBackdrop::Points WelcomeBackdrop::oceanPoints = meshPoints(0.5, QPointF(0.5, 0.48), 0.5);
// Colours are in the same row order as the points. Entry 4 belongs to the movable centre point,
// and entry 1 is the one solid() darkens, so changing it also changes the plain colour.
const WelcomeBackdrop::Colors WelcomeBackdrop::duskColors = {
    rgb(0.06, 0.07, 0.1),  rgb(0.1, 0.12, 0.18), rgb(0.08, 0.09, 0.14),
    rgb(0.14, 0.19, 0.27), rgb(0.6, 0.47, 0.32), rgb(0.22, 0.23, 0.31),
    rgb(0.05, 0.06, 0.09), rgb(0.3, 0.22, 0.16), rgb(0.07, 0.08, 0.11)};
const WelcomeBackdrop::Colors WelcomeBackdrop::nightColors = {
    rgb(0.05, 0.07, 0.2), rgb(0.1, 0.18, 0.45),  rgb(0.2, 0.12, 0.38),
    rgb(0.0, 0.3, 0.62),  rgb(0.25, 0.48, 0.95), rgb(0.55, 0.3, 0.8),
    rgb(0.02, 0.1, 0.24), rgb(0.08, 0.36, 0.55), rgb(0.18, 0.1, 0.3)};
const WelcomeBackdrop::Colors WelcomeBackdrop::stageColors = {
    rgb(0.05, 0.05, 0.06), rgb(0.09, 0.1, 0.11), rgb(0.05, 0.05, 0.06),
    rgb(0.12, 0.13, 0.15), rgb(0.42, 0.45, 0.5), rgb(0.12, 0.13, 0.15),
    rgb(0.03, 0.03, 0.04), rgb(0.1, 0.11, 0.13), rgb(0.03, 0.03, 0.04)};
const WelcomeBackdrop::Colors WelcomeBackdrop::circuitColors = {
    rgb(0.02, 0.06, 0.07), rgb(0.04, 0.12, 0.13), rgb(0.03, 0.07, 0.09),
    rgb(0.05, 0.26, 0.28), rgb(0.2, 0.62, 0.58),  rgb(0.1, 0.28, 0.36),
    rgb(0.02, 0.05, 0.06), rgb(0.05, 0.16, 0.17), rgb(0.02, 0.05, 0.07)};
const WelcomeBackdrop::Colors WelcomeBackdrop::impactColors = {
    rgb(0.05, 0.04, 0.09), rgb(0.09, 0.06, 0.15), rgb(0.05, 0.04, 0.1),
    rgb(0.2, 0.1, 0.22),   rgb(0.74, 0.42, 0.22), rgb(0.24, 0.1, 0.24),
    rgb(0.04, 0.03, 0.06), rgb(0.16, 0.08, 0.1),  rgb(0.04, 0.03, 0.06)};
const WelcomeBackdrop::Colors WelcomeBackdrop::dawnColors = {
    rgb(0.04, 0.05, 0.12), rgb(0.08, 0.09, 0.2),  rgb(0.05, 0.05, 0.13),
    rgb(0.26, 0.14, 0.26), rgb(0.86, 0.56, 0.52), rgb(0.3, 0.16, 0.3),
    rgb(0.03, 0.04, 0.09), rgb(0.12, 0.08, 0.16), rgb(0.03, 0.04, 0.09)};
const WelcomeBackdrop::Colors WelcomeBackdrop::oceanColors = {
    rgb(0.02, 0.05, 0.16), rgb(0.04, 0.12, 0.32), rgb(0.03, 0.06, 0.2),
    rgb(0.05, 0.22, 0.55), rgb(0.2, 0.52, 0.95),  rgb(0.1, 0.25, 0.62),
    rgb(0.02, 0.06, 0.18), rgb(0.05, 0.18, 0.42), rgb(0.02, 0.05, 0.16)};

// In the initialisers the bracketed names are the parameters, so the move empties the parameter
// and not the member.
BackdropStyle::BackdropStyle(std::array<QPointF, 9> points, std::array<QColor, 9> colors,
                             std::optional<QImage> image, QColor solid)
    : points(points)
    , colors(colors)
    , image(std::move(image))
    , solid(solid)
{
}

namespace {

std::pair<WelcomeBackdrop::Points, WelcomeBackdrop::Colors> palette(IntroPicture picture)
{
    using B = WelcomeBackdrop;
    switch (picture) {
    case IntroPicture::greeting:
    case IntroPicture::launch:
        return {B::duskPoints, B::duskColors};
    case IntroPicture::mark:
    case IntroPicture::card:
        return {B::nightPoints, B::nightColors};
    case IntroPicture::symbols:
    case IntroPicture::scene:
        return {B::stagePoints, B::stageColors};
    case IntroPicture::graph:
        return {B::circuitPoints, B::circuitColors};
    case IntroPicture::physics:
        return {B::impactPoints, B::impactColors};
    case IntroPicture::icon:
        return {B::dawnPoints, B::dawnColors};
    // These leave the switch for the return below, which also gives any value outside the listed
    // ones a palette.
    case IntroPicture::rest:
    case IntroPicture::finale:
        break;
    }
    return {B::oceanPoints, B::oceanColors};
}

} // namespace

// A host colour decides the whole style and the picture kind plays no part. Any other background
// takes the picture's palette, and a host image is kept on top of it, so the mesh is there to show
// through while the image fades.
BackdropStyle::BackdropStyle(const GlassIntroBackground &background, IntroPicture picture)
{
    const auto [palettepoints, palettecolors] = palette(picture);
    if (const QColor *color = std::get_if<QColor>(&background.value)) {
        points = WelcomeBackdrop::nightPoints;
        colors = WelcomeBackdrop::colors(*color);
        solid = OKLab::mix(*color, Qt::black, 0.72);
        return;
    }
    points = palettepoints;
    colors = palettecolors;
    solid = WelcomeBackdrop::solid(palettecolors);
    // The name picture now means the host's image and hides the parameter.
    if (const QImage *picture = std::get_if<QImage>(&background.value))
        image = *picture;
}

// Starts from the second colour, the top centre of a mesh, with the first colour and then black as
// fallbacks for shorter lists.
QColor WelcomeBackdrop::solid(const QList<QColor> &colors)
{
    const QColor base = colors.size() > 1 ? colors[1] : (colors.isEmpty() ? QColor(Qt::black) : colors[0]);
    return OKLab::mix(base, Qt::black, 0.35);
}

// Derives a whole mesh from one colour: darkest in the corners, lightest in the centre. Black is
// zero in OKLab, so mixing it in scales lightness down: from L = 0.5 the corners get about 0.09,
// the sides 0.2 and the bottom centre 0.14, since low darkens side once more.
WelcomeBackdrop::Colors WelcomeBackdrop::colors(const QColor &around)
{
    const QColor edge = OKLab::mix(around, Qt::black, 0.82);
    const QColor side = OKLab::mix(around, Qt::black, 0.6);
    const QColor glow = OKLab::mix(around, Qt::white, 0.12);
    const QColor low = OKLab::mix(side, Qt::black, 0.3);
    return {edge, side, edge, side, glow, side, edge, low, edge};
}

// A page that is not finite becomes 0, because clamping and flooring it later would give no usable
// index. A finite page outside the range is kept as it is.
WelcomeBackdrop::WelcomeBackdrop(QList<BackdropStyle> styles, double page, bool reducesMotion,
                                 bool reducesTransparency)
    : m_styles(std::move(styles))
    , m_page(std::isfinite(page) ? page : 0)
    , m_reducesMotion(reducesMotion)
    , m_reducesTransparency(reducesTransparency)
{
}

// Blends the two styles around the page: page 1.25 of three takes three quarters of style 1 and
// one quarter of style 2. Points move in straight lines, colours through OKLab.
BackdropMesh WelcomeBackdrop::meshAt() const
{
    if (m_styles.isEmpty())
        return BackdropMesh{oceanPoints, oceanColors};
    const double last = double(m_styles.size() - 1);
    const double page = std::clamp(m_page, 0.0, last);
    const int from = int(std::floor(page));
    const double t = page - from;
    // On a whole page the style's mesh is returned unchanged, without a round trip through OKLab.
    // This also keeps from + 1 within the list on the last page.
    if (t <= 0 || from >= last)
        return m_styles[from].mesh();
    const BackdropStyle &a = m_styles[from];
    const BackdropStyle &b = m_styles[from + 1];
    BackdropMesh mesh;
    for (int i = 0; i < 9; ++i) {
        mesh.points[i] = a.points[i] + t * (b.points[i] - a.points[i]);
        mesh.colors[i] =
            OKLab::lerp(OKLab::fromColor(a.colors[i]), OKLab::fromColor(b.colors[i]), t).toColor();
    }
    return mesh;
}

// Falls from 1 on the image's own page to 0 a full page away; at page 1.25, image 1 has 0.75 and
// image 2 has 0.25. The page is not clamped here, so at -0.4 the first image fades to 0.6 although
// the mesh stays put.
double WelcomeBackdrop::imageOpacity(int index) const
{
    return std::clamp(1 - std::abs(m_page - index), 0.0, 1.0);
}

// Grows with the distance as the opacity falls: a quarter page away gives 8. The value is in
// logical units; paint() scales it to device pixels.
double WelcomeBackdrop::imageBlur(int index) const
{
    return m_reducesMotion ? 0 : 32 * std::clamp(std::abs(m_page - index), 0.0, 1.0);
}

double WelcomeBackdrop::solidOpacity(int index) const
{
    return imageOpacity(index);
}

// Goes backwards from each pixel: finds the patch that holds it and its position there, then reads
// the colour at that position. Alpha in the mesh colours is ignored and the result is opaque.
QImage WelcomeBackdrop::rasterised(const BackdropMesh &mesh, const QSize &size)
{
    // Colours follow a smooth surface through the nine colours (cubic Hermite in each direction, tangents
    // from the neighbours), in OKLab; positions follow the four bilinear patches between the points.
    std::array<OKLab, 9> lab;
    for (int i = 0; i < 9; ++i)
        lab[i] = OKLab::fromColor(mesh.colors[i]);
    // The middle value's tangent is the same for both halves, so the slope does not jump at s = 1.
    // For {0, 1, 0}, s = 0.5 gives 0.625, where a straight line gives 0.5. The curve can overshoot
    // its values; toRgb() clamps what leaves the range.
    const auto hermite = [](const std::array<double, 3> &v, double s) {
        // s runs 0...2 over the three values.
        const int k = s >= 1 ? 1 : 0;
        // At s = 2, k stays 1 and u becomes 1, which gives the last value without reading past it.
        const double u = s - k;
        const double t0 = k == 0 ? v[1] - v[0] : (v[2] - v[0]) / 2;
        const double t1 = k == 0 ? (v[2] - v[0]) / 2 : v[2] - v[1];
        const double u2 = u * u, u3 = u2 * u;
        return (2 * u3 - 3 * u2 + 1) * v[k] + (u3 - 2 * u2 + u) * t0 + (-2 * u3 + 3 * u2) * v[k + 1] +
               (u3 - u2) * t1;
    };
    // Interpolates along each of the three rows at s, then down the three results at t. Both run
    // 0...2, with 1 on the middle column or row.
    const auto colourAt = [&](double s, double t) {
        std::array<double, 3> columnL, columnA, columnB;
        for (int row = 0; row < 3; ++row) {
            const OKLab &p = lab[row * 3], &q = lab[row * 3 + 1], &r = lab[row * 3 + 2];
            columnL[row] = hermite({p.L, q.L, r.L}, s);
            columnA[row] = hermite({p.a, q.a, r.a}, s);
            columnB[row] = hermite({p.b, q.b, r.b}, s);
        }
        return OKLab{hermite(columnL, t), hermite(columnA, t), hermite(columnB, t)}.toRgb();
    };

    // Each pixel centre is found in its patch by inverting the patch's bilinear map.
    const auto cross = [](const QPointF &a, const QPointF &b) { return a.x() * b.y() - a.y() * b.x(); };
    // Solves p = a + u·e + v·f + u·v·g. Crossing h - v·f with e + v·g removes u and leaves k2·v² +
    // k1·v + k0 = 0; uFor() then gets u from v.
    const auto inverse = [&cross](const QPointF &p, const QPointF &a, const QPointF &b, const QPointF &c,
                                  const QPointF &d) -> std::optional<QPointF> {
        // a top-left, b top-right, c bottom-right, d bottom-left.
        const QPointF e = b - a, f = d - a, g = a - b + c - d, h = p - a;
        const double k2 = cross(g, f), k1 = cross(e, f) + cross(h, g), k0 = cross(h, e);
        const auto uFor = [&](double v) {
            // Divides by the larger component, as the other may be zero or close to it.
            const double dx = e.x() + g.x() * v, dy = e.y() + g.y() * v;
            return std::abs(dx) > std::abs(dy) ? (h.x() - f.x() * v) / dx : (h.y() - f.y() * v) / dy;
        };
        const auto inside = [](double u, double v) {
            // Rounding could put a pixel on a shared edge just outside both patches. The slack
            // lets one of them take it, and the caller clamps the position.
            constexpr double slack = 1e-6;
            return u >= -slack && u <= 1 + slack && v >= -slack && v <= 1 + slack;
        };
        // k2 vanishes when the patch's left and right sides are parallel, as they are with the
        // centre point at x = 0.5. The equation is then linear, and dividing by k2 would fail.
        if (std::abs(k2) < 1e-12) {
            if (std::abs(k1) < 1e-12)
                return std::nullopt;
            const double v = -k0 / k1;
            const double u = uFor(v);
            return inside(u, v) ? std::optional<QPointF>(QPointF(u, v)) : std::nullopt;
        }
        const double w = k1 * k1 - 4 * k0 * k2;
        if (w < 0)
            return std::nullopt;
        // Both roots solve the equation, but only one with u and v in the unit range lies in this
        // patch.
        for (const double root : {(-k1 - std::sqrt(w)) / (2 * k2), (-k1 + std::sqrt(w)) / (2 * k2)}) {
            const double u = uFor(root);
            if (inside(u, root))
                return QPointF(u, root);
        }
        return std::nullopt;
    };

    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Pixel centres, so an image 2 wide samples x at 0.25 and 0.75.
            const QPointF p((x + 0.5) / size.width(), (y + 0.5) / size.height());
            // Stays the centre colour if no patch claims the pixel.
            QRgb colour = mesh.colors[4].rgb();
            for (int patch = 0; patch < 4; ++patch) {
                const int pr = patch / 2, pc = patch % 2;
                // Corners go round the patch as inverse() expects: patch 3, at the bottom right,
                // uses points 4, 5, 8 and 7.
                const auto uv = inverse(p, mesh.points[pr * 3 + pc], mesh.points[pr * 3 + pc + 1],
                                        mesh.points[(pr + 1) * 3 + pc + 1], mesh.points[(pr + 1) * 3 + pc]);
                if (uv) {
                    // Adding the patch's column and row turns its own 0...1 into the surface's
                    // 0...2: u = 0.25 in the top right patch becomes s = 1.25.
                    colour = colourAt(pc + std::clamp(uv->x(), 0.0, 1.0), pr + std::clamp(uv->y(), 0.0, 1.0));
                    break;
                }
            }
            line[x] = colour;
        }
    }
    return image;
}

namespace {

// The mesh at small size: its colours change slowly across the screen, and it is scaled up smoothly.
QImage cachedMesh(const BackdropMesh &mesh, const QSizeF &size)
{
    const double longest = std::max(size.width(), size.height());
    // The longer side becomes 128 pixels, so 1600 × 1000 is drawn at 128 × 80. Neither side goes
    // below one pixel, even for an empty size.
    const QSize small = longest <= 0 ? QSize(1, 1)
                                     : QSize(std::max(1, int(std::ceil(128 * size.width() / longest))),
                                             std::max(1, int(std::ceil(128 * size.height() / longest))));
    // The key has to name everything rasterised() depends on: points, colours and pixel size. An
    // input left out would bring back another mesh's image.
    QByteArray key;
    for (int i = 0; i < 9; ++i)
        key.append(QStringLiteral("%1,%2,%3;")
                       .arg(mesh.points[i].x())
                       .arg(mesh.points[i].y())
                       .arg(mesh.colors[i].rgba())
                       .toLatin1());
    key.append(QByteArray::number(small.width()) + 'x' + QByteArray::number(small.height()));
    // Each entry has the default cost of 1, so 32 images are kept and the least recently used go
    // first.
    static QCache<QByteArray, QImage> cache(32);
    if (const QImage *hit = cache.object(key))
        return *hit;
    QImage image = WelcomeBackdrop::rasterised(mesh, small);
    // The cache owns the new QImage and may delete it on a later insert, so callers get a QImage
    // by value, never a pointer into the cache. The copies share their pixels.
    cache.insert(key, new QImage(image));
    return image;
}

} // namespace

void WelcomeBackdrop::paint(QPainter &painter, const QSizeF &size) const
{
    const QRectF rect(QPointF(0, 0), size);
    if (m_reducesTransparency) {
        // A full layer of the first plain colour goes underneath, since between pages the colours
        // above are only partly opaque.
        painter.fillRect(rect, m_styles.isEmpty() ? solid(oceanColors) : m_styles.first().solid);
        for (int i = 0; i < m_styles.size(); ++i) {
            const double opacity = solidOpacity(i);
            if (opacity <= 0)
                continue;
            painter.save();
            // Multiplied, so that an opacity the caller has set still applies.
            painter.setOpacity(painter.opacity() * opacity);
            painter.fillRect(rect, m_styles[i].solid);
            painter.restore();
        }
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, cachedMesh(meshAt(), size));
    for (int i = 0; i < m_styles.size(); ++i) {
        const std::optional<QImage> &picture = m_styles[i].image;
        const double opacity = imageOpacity(i);
        if (!picture || picture->isNull() || opacity <= 0)
            continue;
        // Scaled to fill, centred and clipped; away from its page it blurs as it fades.
        QSizeF fill = picture->size();
        // A 400 × 300 picture on a 1000 × 500 backdrop grows to 1000 × 750 and starts at y = -125.
        fill.scale(size, Qt::KeepAspectRatioByExpanding);
        const QRectF target(rect.center().x() - fill.width() / 2, rect.center().y() - fill.height() / 2,
                            fill.width(), fill.height());
        painter.save();
        painter.setClipRect(rect);
        painter.setOpacity(opacity);
        const double blur = imageBlur(i);
        if (blur > 0) {
            // The picture is brought to its size in device pixels before blurring, so the blur
            // looks the same whatever the picture's own resolution: a blur of 8 at ratio 2 becomes
            // 16 pixels. The style's image is left untouched, as only the scaled copy is blurred.
            const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
            QImage scaled = picture->scaled((target.size() * ratio).toSize(), Qt::IgnoreAspectRatio,
                                            Qt::SmoothTransformation);
            BoxBlur::blurWide(scaled, blur * ratio, BoxBlur::Edges::extend);
            painter.drawImage(target, scaled);
        } else {
            painter.drawImage(target, *picture);
        }
        painter.restore();
    }
    painter.restore();
}

} // namespace GlassIntroKit
