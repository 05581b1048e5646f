#pragma once

#include <QList>
#include <QPointF>

#include <array>

namespace GlassIntroKit {

// The hand-lettered "hello" the welcome writes: its centre line as cubic segments in lettering units
// (839 wide, 255.7 tall, y downwards), equally spaced samples along it, and the anchors that keep the pen
// near the middle while it writes. The tables are built once, on first use, and never change.
struct HelloLettering {
    using Segment = std::array<QPointF, 4>;
    struct Position {
        int index;
        double fraction;
        bool operator==(const Position &) const = default;
    };

    static constexpr double width = 839;
    static constexpr double height = 255.7;
    static constexpr double middle = 127.85;
    static constexpr double strokeWidth = 25;
    static constexpr double writingEnlargement = 0.24;
    static constexpr int sampleCount = 1600;

    static const QList<Segment> &centerline();
    static const QList<QPointF> &samples();
    static const QList<double> &anchors();

    // Each segment at 48 equal parameter steps after the first point: 1 + 48 per segment.
    static QList<QPointF> flattened(const QList<Segment> &segments);
    // Points equally spaced by arc length along the polyline, first and last kept.
    static QList<QPointF> resample(const QList<QPointF> &points, int count);
    // A Gaussian of 6σ + 1 taps; the edges repeat the first and last value.
    static QList<double> gaussianSmoothed(const QList<double> &values, int sigma);
    // The sample segment and the fraction along it for a writing progress (clamped to 0...1, finite).
    static Position position(double progress);
    static QPointF samplePoint(double progress);
    // The samples strictly after the one at `from` up to the one at `through` (at least one).
    static QList<QPointF> samplePoints(double from, double through);
};

} // namespace GlassIntroKit
