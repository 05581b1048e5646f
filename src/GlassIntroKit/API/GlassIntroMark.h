#pragma once

#include "GlassIntroKit/API/GlassIntroColor.h"
#include "GlassIntroKit/API/IntroEnvironment.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

class QPainter;

namespace GlassIntroKit {

// The side of the square the mark is drawn in on a canvas: 0.45 of the shorter side (at least 1), at most
// 200 points. The opening and the welcome both place the mark at this size.
double markDimension(const QSizeF &canvas);

// The mark's outline as glass takes it: a body disc with a symbol cut into it, or a path of the host's.
class GlassIntroMarkOutline {
public:
    using Function = std::function<QPainterPath(const QRectF &rect, double opening)>;
    struct Symbol {
        QString name;
    };
    struct Custom {
        Function function;
    };
    using Kind = std::variant<Symbol, Custom>;

    GlassIntroMarkOutline(Kind kind, double bodyDiameterRatio)
        : kind(std::move(kind))
        , bodyDiameterRatio(bodyDiameterRatio)
    {
    }

    static GlassIntroMarkOutline standard();

    // The outline filling the rectangle at an opening (clamped to 0...1). A traced symbol outline is
    // expected centred on the origin with its longer side 1.
    QPainterPath path(const QRectF &rect, double apertureOpening,
                      const std::optional<QPainterPath> &symbolOutline = std::nullopt) const;

    Kind kind;
    double bodyDiameterRatio;
};

// Paints a mark's picture into a rectangle (the picture keeps aspect ratio 1 and is centred).
using GlassIntroMarkContent =
    std::function<void(QPainter &painter, const QRectF &rect, const IntroEnvironment &environment)>;

// The host application's mark: a circular body with something inside it.
struct GlassIntroMark {
    double bodyDiameterRatio;
    QColor bodyColor;
    QPointF light;
    GlassIntroMarkOutline outline;
    GlassIntroMarkContent content;

    static GlassIntroMark standard();
    // A white body with the named symbol of the catalogue in the given colour.
    static GlassIntroMark symbol(const QString &name, const GlassIntroColor &color);
    static GlassIntroMark custom(double bodyDiameterRatio, const QColor &bodyColor, const QPointF &light,
                                 GlassIntroMarkOutline::Function outline, GlassIntroMarkContent view);
};

// Shows a mark's picture constrained to a centred square.
struct GlassIntroMarkView {
    static void paint(QPainter &painter, const GlassIntroMark &mark, const QRectF &rect,
                      const IntroEnvironment &environment);
};

// The picture of a symbol mark: a white disc with a soft shadow and the symbol in its colour.
struct SymbolMarkView {
    static void paint(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &color);
};

} // namespace GlassIntroKit
