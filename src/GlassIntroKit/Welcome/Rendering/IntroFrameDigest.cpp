/*
 * Writes a frame as lines of text in a fixed order, starting with the glass opacity and then
 * taking the glass, the sprites and the card in turn. Numbers pass through one formatter, and
 * paths are reduced to a few measurements instead of their full point lists. Stored digests depend
 * on the wording, the order and the rounding, so changing one of these changes the text of frames
 * that are themselves unchanged.
 */
#include "GlassIntroKit/Welcome/Rendering/IntroFrameDigest.h"

#include <QStringList>

#include <cmath>

namespace GlassIntroKit {

namespace {

QString point(const QPointF &p)
{
    return IntroFrameDigest::number(p.x()) + QLatin1Char(',') + IntroFrameDigest::number(p.y());
}

QString rect(const QRectF &r)
{
    return point(r.topLeft()) + QLatin1Char(' ') + IntroFrameDigest::number(r.width()) + QLatin1Char('x') +
           IntroFrameDigest::number(r.height());
}

// An absent value must differ from 0: a mark without a colour is drawn plain, while one with
// colour 0 is hidden.
QString optionalNumber(const std::optional<double> &value)
{
    return value ? IntroFrameDigest::number(*value) : QStringLiteral("none");
}

QString pieces(const char *list, const QList<GlassPiece> &pieces)
{
    QStringList lines;
    for (const GlassPiece &p : pieces)
        lines << QStringLiteral("%1 %2 blur %3 opacity %4 tint %5 %6")
                     .arg(QLatin1String(list), p.id, IntroFrameDigest::number(p.blur),
                          IntroFrameDigest::number(p.opacity), IntroFrameDigest::number(p.tint),
                          IntroFrameDigest::path(p.path));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString IntroFrameDigest::number(double value)
{
    // Values that are not finite are spelled out here, so the text does not depend on how a
    // library prints them.
    if (!std::isfinite(value))
        return value != value ? QStringLiteral("nan")
                              : (value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    const double rounded = std::round(value * 1000) / 1000;
    // No "-0": a value that rounds to zero reads the same whatever its sign.
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', 3);
}

QString IntroFrameDigest::path(const QPainterPath &path)
{
    if (path.isEmpty())
        return QStringLiteral("path empty");
    double area = 0;
    for (const QPolygonF &polygon : path.toSubpathPolygons()) {
        // The shoelace sum: the index wraps round to close the polygon, and if the last point
        // already repeats the first, that extra term is zero. The square (0,0), (10,0), (10,10),
        // (0,10) sums to 200, hence an area of 100. The reverse order gives -100, so a change of
        // direction shows in the text and a hole running the other way is subtracted.
        for (qsizetype i = 0, n = polygon.size(); i < n; ++i) {
            const QPointF &a = polygon[i];
            const QPointF &b = polygon[(i + 1) % n];
            area += a.x() * b.y() - b.x() * a.y();
        }
    }
    // The chained calls each fill the lowest marker still left, so their order must follow the
    // numbering in the text.
    return QStringLiteral("path %1 elements %2 area %3")
        .arg(rect(path.boundingRect()))
        .arg(path.elementCount())
        .arg(number(area / 2));
}

QString IntroFrameDigest::of(const IntroFrame &f)
{
    QStringList lines;
    lines << QStringLiteral("glassOpacity %1").arg(number(f.glassOpacity));
    // An empty list is skipped because its joined text would be empty and leave a blank line in
    // the digest. An empty frame gives the single line "glassOpacity 1.000".
    if (!f.glass.isEmpty())
        lines << pieces("glass", f.glass);
    if (!f.looseGlass.isEmpty())
        lines << pieces("loose", f.looseGlass);
    // Sprites are written in list order, so the same sprites in another order give another text.
    for (const SymbolSprite &s : f.symbols)
        lines << QStringLiteral("symbol %1 %2 at %3 size %4 weight %5 angle %6 scale %7 opacity %8")
                     .arg(s.id, s.name, point(s.center), number(s.size))
                     .arg(int(s.weight))
                     .arg(number(s.angle), number(s.scale), number(s.opacity));
    for (const LineSprite &l : f.lines)
        lines << QStringLiteral("line %1 at %2 width %3 thickness %4 opacity %5")
                     .arg(l.id, point(l.center), number(l.width), number(l.thickness), number(l.opacity));
    for (const SheenSprite &s : f.sheens)
        lines << QStringLiteral("sheen %1 %2 radius %3 progress %4")
                     .arg(s.id, rect(s.rect), number(s.cornerRadius), number(s.progress));
    for (const ParticleSprite &p : f.particles)
        lines << QStringLiteral("particle at %1 diameter %2 opacity %3")
                     .arg(point(p.center), number(p.diameter), number(p.opacity));
    if (f.scene) {
        const SceneSprite &s = *f.scene;
        // The float fields widen to double here, and rounding to three decimals hides the
        // difference: 0.1f still reads 0.100.
        lines << QStringLiteral(
                     "scene lens %1 at %2 cube %3 level %4 sweep %5 yaw %6 pitch %7 lift %8 opacity %9")
                     .arg(optionalNumber(s.lensDiameter), point(s.lensCenter), point(s.cubeCenter),
                          number(s.level), number(s.sweep), number(s.yaw), number(s.pitch), number(s.lift),
                          number(s.opacity));
    }
    if (f.mark) {
        const MarkSprite &m = *f.mark;
        lines << QStringLiteral("mark at %1 scale %2 detail %3 opacity %4 colour %5 glow %6 swell %7")
                     .arg(point(m.center), number(m.scale), number(m.detail), number(m.opacity),
                          optionalNumber(m.colour), number(m.glow), number(m.swell));
    }
    if (f.card)
        lines << QStringLiteral("card page %1 %2 content %3 scale %4")
                     .arg(f.card->page)
                     .arg(rect(f.card->rect), number(f.card->contentOpacity), number(f.card->contentScale));
    return lines.join(QLatin1Char('\n'));
}

} // namespace GlassIntroKit
