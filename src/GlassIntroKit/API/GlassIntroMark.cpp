/*
 * Makes the host's mark in its standard, symbol and custom forms, computes its outline and paints
 * its picture. Each form pairs an outline with a paint function, and GlassIntroMarkView calls that
 * function with a centred square. For a symbol mark the outline and the picture are computed
 * separately, so the body ratio 0.76 and the symbol ratio 0.36 must agree in both or the glass and
 * the picture stop lining up.
 */
#include "GlassIntroKit/API/GlassIntroMark.h"

#include "GlassIntroKit/API/StandardMark.h"
#include "GlassIntroKit/Glass/PaintLayer.h"
#include "GlassIntroKit/Glass/SymbolCatalog.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace GlassIntroKit {

namespace {

QRectF centredSquare(const QPointF &centre, double side)
{
    return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
}

} // namespace

double markDimension(const QSizeF &canvas)
{
    // A 400 x 300 canvas gives 135, a 1000 x 640 canvas would give 288 and is held at 200, and an
    // empty canvas still gives 0.45.
    return std::min(std::max(std::min(canvas.width(), canvas.height()), 1.0) * 0.45, 200.0);
}

GlassIntroMarkOutline GlassIntroMarkOutline::standard()
{
    return GlassIntroMarkOutline(Custom{&StandardMark::outline}, 0.76);
}

QPainterPath GlassIntroMarkOutline::path(const QRectF &rect, double apertureOpening,
                                         const std::optional<QPainterPath> &symbolOutline) const
{
    // Written as comparisons so that a NaN opening fails both and becomes 0.
    const double o = apertureOpening > 1.0 ? 1.0 : (apertureOpening > 0.0 ? apertureOpening : 0.0);
    // A host's function gets the clamped opening and alone decides the shape: the body ratio and
    // the symbol outline are not used. An empty function gives an empty path.
    if (const auto *custom = std::get_if<Custom>(&kind))
        return custom->function ? custom->function(rect, o) : QPainterPath();
    const double side = std::min(rect.width(), rect.height());
    QPainterPath body;
    body.addEllipse(centredSquare(rect.center(), std::max(0.0, bodyDiameterRatio * side)));
    // The symbol's name is not looked up here, so a caller that passes no traced outline gets the
    // plain disc.
    if (!(o > 0.0) || !symbolOutline)
        return body;
    QTransform place;
    // Qt applies the later call first: the outline is scaled around the origin and then moved to
    // the centre. With side 100 and opening 0.5 its longer side becomes 18.
    place.translate(rect.center().x(), rect.center().y());
    place.scale(o * 0.36 * side, o * 0.36 * side);
    QPainterPath hole = place.map(*symbolOutline);
    // Under the winding rule, symbol parts that overlap in the same direction stay solid; under
    // Qt's default odd-even rule they would cancel out.
    hole.setFillRule(Qt::WindingFill);
    body.setFillRule(Qt::WindingFill);
    return body.subtracted(hole);
}

GlassIntroMark GlassIntroMark::standard()
{
    return GlassIntroMark{0.76, Qt::white, QPointF(0.358, 0.358), GlassIntroMarkOutline::standard(),
                          [](QPainter &painter, const QRectF &rect, const IntroEnvironment &environment) {
                              StandardMarkView::paint(painter, rect, environment);
                          }};
}

GlassIntroMark GlassIntroMark::symbol(const QString &name, const GlassIntroColor &color)
{
    // The name and colour are captured by value because the function outlives this call. The
    // colour is resolved at each paint, so a role follows a changed application palette.
    return GlassIntroMark{
        0.76, Qt::white, QPointF(0.5, 0.5), GlassIntroMarkOutline(GlassIntroMarkOutline::Symbol{name}, 0.76),
        [name, color](QPainter &painter, const QRectF &rect, const IntroEnvironment &) {
            SymbolMarkView::paint(painter, rect, name, color.resolved(QGuiApplication::palette()));
        }};
}

GlassIntroMark GlassIntroMark::custom(double bodyDiameterRatio, const QColor &bodyColor, const QPointF &light,
                                      GlassIntroMarkOutline::Function outline, GlassIntroMarkContent view)
{
    return GlassIntroMark{
        bodyDiameterRatio, bodyColor, light,
        GlassIntroMarkOutline(GlassIntroMarkOutline::Custom{std::move(outline)}, bodyDiameterRatio),
        std::move(view)};
}

void GlassIntroMarkView::paint(QPainter &painter, const GlassIntroMark &mark, const QRectF &rect,
                               const IntroEnvironment &environment)
{
    if (!mark.content)
        return;
    const double side = std::min(rect.width(), rect.height());
    // This form also turns away a NaN side.
    if (!(side > 0.0))
        return;
    mark.content(painter, centredSquare(rect.center(), side), environment);
}

void SymbolMarkView::paint(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &color)
{
    const double side = std::min(rect.width(), rect.height());
    if (!(side > 0.0))
        return;
    const QPointF centre = rect.center();
    const QRectF square = centredSquare(centre, side);
    const QRectF body = centredSquare(centre, 0.76 * side);
    QPainterPath bodyPath;
    bodyPath.addEllipse(body);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shadow goes first so that the body painted next covers its inner part.
    PaintLayer::shadow(painter, body, QColor::fromRgbF(0, 0, 0, 0.08f), 0.012 * side,
                       QPointF(0, 0.014 * side), [&](QPainter &p) { p.fillPath(bodyPath, Qt::black); });
    // The gradient spans the diagonal of the square, not of the disc, so the disc shows only about
    // 0.23 to 0.77 of it and never reaches either end colour.
    QLinearGradient fill(square.topLeft(), square.bottomRight());
    fill.setColorAt(0.0, Qt::white);
    fill.setColorAt(1.0, QColor::fromRgbF(0.9f, 0.9f, 0.9f));
    painter.fillPath(bodyPath, fill);
    // The colour's own gradient: a touch lighter at the top than at the bottom.
    const QRectF symbolRect = centredSquare(centre, 0.36 * side);
    // The first function lays down the colour and the second gives the shape, so the black passed
    // to the catalogue is not the colour shown.
    PaintLayer::masked(
        painter, symbolRect,
        [&](QPainter &p) {
            QLinearGradient shade(symbolRect.topLeft(), symbolRect.bottomLeft());
            shade.setColorAt(0.0, color.lighter(118));
            shade.setColorAt(1.0, color);
            p.fillRect(symbolRect, shade);
        },
        [&](QPainter &p) { SymbolCatalog::paint(p, symbol, symbolRect, Qt::black); });
    painter.restore();
}

} // namespace GlassIntroKit
