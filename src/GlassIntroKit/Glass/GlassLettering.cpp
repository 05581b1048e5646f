/*
 * Turns a word into a centred vector outline in the bundled font, then tilts that outline in
 * perspective point by point; layout, scaling and projection all work on painter paths, so no
 * pixels are involved.
 */
#include "GlassIntroKit/Glass/GlassLettering.h"

#include "GlassIntroKit/Glass/SymbolCatalog.h"

#include <QFont>
#include <QFontDatabase>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace GlassIntroKit {

QString GlassLettering::family()
{
    // The initialiser runs once, on the first call, and a failed registration is remembered too:
    // the name then stays empty for later calls.
    static const QString registered = [] {
        SymbolCatalog::ensureResources();
        const int id =
            QFontDatabase::addApplicationFont(QStringLiteral(":/GlassIntroKit/Fonts/Comfortaa-Light.ttf"));
        return id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0);
    }();
    return registered;
}

QPainterPath GlassLettering::laidOut(const QString &text)
{
    QPainterPath path;
    if (text.isEmpty())
        return path;
    QFont font(family());
    font.setStyleName(QStringLiteral("Light"));
    font.setPixelSize(int(layoutSize));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    path.addText(QPointF(0, 0), font, text);
    return path;
}

QPainterPath GlassLettering::path(const QString &text, double size)
{
    QPainterPath laid = laidOut(text);
    if (laid.isEmpty())
        return laid;
    const QRectF box = laid.boundingRect();
    const double k = size / layoutSize;
    QTransform place;
    // Qt applies the later call to a point first, so the box centre moves to the origin before
    // scaling. At size 50, k is 0.05: with the centre at x 400, a point at 600 lands at 10.
    place.scale(k, k);
    place.translate(-box.center().x(), -box.center().y());
    return place.map(laid);
}

QPainterPath GlassLettering::project(const QPainterPath &path, double turnX, double turnY, double roll,
                                     double depth, double distance, const QPointF &position)
{
    const double cr = std::cos(roll), sr = std::sin(roll);
    const double cy = std::cos(turnY), sy = std::sin(turnY);
    const double cx = std::cos(turnX), sx = std::sin(turnX);
    QPainterPath projected = path;
    // Curve control points are elements too, so they are projected like end points and the curves
    // stay curves.
    for (int i = 0; i < projected.elementCount(); ++i) {
        const QPainterPath::Element e = projected.elementAt(i);
        const double x1 = e.x * cr - e.y * sr;
        const double y1 = e.x * sr + e.y * cr;
        const double x2 = x1 * cy;
        const double z2 = -x1 * sy;
        const double y3 = y1 * cx - z2 * sx;
        const double z3 = y1 * sx + z2 * cx;
        // With distance 800, a point at depth 800 and z3 0 is drawn at half size. The floor of 1
        // keeps the divisor positive for points level with the eye or behind it.
        const double k = distance / std::max(distance + depth + z3, 1.0);
        projected.setElementPositionAt(i, position.x() + x2 * k, position.y() + y3 * k);
    }
    return projected;
}

} // namespace GlassIntroKit
