/*
 * Turns a fixed chain of Bézier segments into evenly spaced points that are looked up by writing
 * progress. The segments are flattened to a dense polyline, which is then resampled by arc length,
 * so equal steps of progress cover nearly equal lengths of stroke. The anchors come from the
 * samples' x values, one per sample, so a single index and fraction address both tables.
 */
#include "GlassIntroKit/Welcome/Model/HelloLettering.h"

#include "GlassIntroKit/Motion/Shaping.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GlassIntroKit {

namespace {

// Evaluates the segment with the Bernstein weights, which sum to 1; t = 0 gives exactly the first
// control point and t = 1 exactly the last.
QPointF cubic(const HelloLettering::Segment &s, double t)
{
    const double u = 1 - t;
    const double a = u * u * u;
    const double b = 3 * u * u * t;
    const double c = 3 * u * t * t;
    const double d = t * t * t;
    return QPointF(a * s[0].x() + b * s[1].x() + c * s[2].x() + d * s[3].x(),
                   a * s[0].y() + b * s[1].y() + c * s[2].y() + d * s[3].y());
}

// Follows the pen's x with a slow average, because the raw x runs backwards in the loops and would
// shake the word if used directly.
QList<double> computeAnchors()
{
    const QList<QPointF> &samples = HelloLettering::samples();
    QList<double> xs;
    xs.reserve(samples.size());
    for (const QPointF &p : samples)
        xs.append(p.x());
    QList<double> smoothed = HelloLettering::gaussianSmoothed(xs, 110);
    // Once the pen has passed the middle of the word, the word holds still at its centre.
    const double half = HelloLettering::width / 2;
    const auto middle = std::find_if(smoothed.begin(), smoothed.end(), [&](double x) { return x >= half; });
    // If the average never reaches the half width, only the last entry is replaced by it.
    const qsizetype m = middle == smoothed.end() ? smoothed.size() - 1 : middle - smoothed.begin();
    for (qsizetype i = m; i < smoothed.size(); ++i)
        smoothed[i] = half;
    // The second pass rounds the corner where the moving part meets the held part, so the word
    // eases to a stop.
    return HelloLettering::gaussianSmoothed(smoothed, 90);
}

} // namespace

const QList<HelloLettering::Segment> &HelloLettering::centerline()
{
    using P = QPointF;
    // Each segment begins at the point where the one before it ends; flattened() relies on this
    // and takes a start point from the first segment only.
    static const QList<Segment> table = {
        {P(0, 238.7), P(44.4, 231.3), P(169.3, 86.3), P(169.3, 36.4)},
        {P(169.3, 36.4), P(169.3, 17.4), P(167, 0), P(143.4, 0)},
        {P(143.4, 0), P(105.2, 0), P(79.3, 222.5), P(79.5, 255.7)},
        {P(79.5, 255.7), P(82.8, 222), P(109.5, 129.5), P(151.1, 129.5)},
        {P(151.1, 129.5), P(183.2, 129.5), P(181.7, 163.6), P(181.7, 185.1)},
        {P(181.7, 185.1), P(181.7, 225.2), P(172.6, 253.8), P(227.6, 253.8)},
        {P(227.6, 253.8), P(267.3, 253.8), P(336.4, 203), P(336.4, 160.7)},
        {P(336.4, 160.7), P(336.4, 140.6), P(324, 127.9), P(303.9, 127.9)},
        {P(303.9, 127.9), P(269.9, 127.9), P(260.1, 171.2), P(260.1, 197.6)},
        {P(260.1, 197.6), P(260.1, 250.7), P(274.7, 252), P(321.6, 252)},
        {P(321.6, 252), P(405.2, 252), P(494.3, 121.6), P(494.3, 41.6)},
        {P(494.3, 41.6), P(494.3, 22.6), P(493.3, 2.8), P(469.1, 2.8)},
        {P(469.1, 2.8), P(429.5, 2.8), P(414, 114.3), P(414, 143.3)},
        {P(414, 143.3), P(414, 189.3), P(410.8, 255.5), P(472, 255.5)},
        {P(472, 255.5), P(533.5, 255.5), P(626.7, 101.8), P(626.7, 41.1)},
        {P(626.7, 41.1), P(626.7, 22.7), P(624.8, 4.1), P(601.5, 4.1)},
        {P(601.5, 4.1), P(562.4, 4.1), P(546, 117.7), P(546, 146.6)},
        {P(546, 146.6), P(546, 190.9), P(544.8, 254.6), P(605.4, 254.6)},
        {P(605.4, 254.6), P(631, 254.6), P(639.9, 229.2), P(654, 207.7)},
        {P(654, 207.7), P(677.3, 172.1), P(698.9, 137.6), P(741.5, 137.6)},
        {P(741.5, 137.6), P(771.5, 137.6), P(783.6, 158.5), P(783.6, 185.6)},
        {P(783.6, 185.6), P(783.6, 219.8), P(761.6, 254.8), P(724.5, 254.8)},
        {P(724.5, 254.8), P(693.6, 254.8), P(676.5, 226), P(676.5, 197.9)},
        {P(676.5, 197.9), P(676.5, 164.5), P(704.7, 137.2), P(739, 137.2)},
        {P(739, 137.2), P(760.7, 137.2), P(771.3, 141.2), P(793, 141.2)},
        {P(793, 141.2), P(814.3, 141.2), P(822.3, 133), P(839, 119.7)},
    };
    return table;
}

const QList<QPointF> &HelloLettering::samples()
{
    // The initialiser runs once, and anchors() in turn builds on this table, so neither may call
    // back into the other's construction.
    static const QList<QPointF> table = resample(flattened(centerline()), sampleCount);
    return table;
}

const QList<double> &HelloLettering::anchors()
{
    static const QList<double> table = computeAnchors();
    return table;
}

QList<QPointF> HelloLettering::flattened(const QList<Segment> &segments)
{
    QList<QPointF> points;
    if (segments.isEmpty())
        return points;
    points.reserve(1 + segments.size() * 48);
    points.append(segments.first()[0]);
    for (const Segment &segment : segments) {
        // Starts at 1 because the point at 0 is already in the list as the end of the previous
        // segment; the 26 segments of the table give 1249 points.
        for (int k = 1; k <= 48; ++k)
            points.append(cubic(segment, k / 48.0));
    }
    return points;
}

// Measures the running length at each point, then walks along the polyline once, interpolating at
// count evenly spaced targets. For x positions 0, 1, 4 and a count of 3 the targets are 0, 2, 4;
// the middle one lies a third of the way from 1 to 4, at 2.
QList<QPointF> HelloLettering::resample(const QList<QPointF> &points, int count)
{
    QList<QPointF> out;
    const qsizetype n = points.size();
    if (n == 0 || count <= 0)
        return out;
    if (n == 1)
        return QList<QPointF>(count, points.first());
    QList<double> lengths(n, 0.0);
    for (qsizetype i = 1; i < n; ++i) {
        const QPointF d = points[i] - points[i - 1];
        lengths[i] = lengths[i - 1] + std::hypot(d.x(), d.y());
    }
    const double total = lengths[n - 1];
    const double tiny = std::numeric_limits<double>::epsilon();
    out.reserve(count);
    qsizetype j = 1;
    for (int k = 0; k < count; ++k) {
        // A count of 1 would divide by zero here, so it yields just the first point.
        const double target = count > 1 ? total * k / (count - 1) : 0.0;
        // Targets only grow, so j never has to go back; stopping at n - 1 keeps it inside the list
        // when rounding puts the last target past the total.
        while (j < n - 1 && lengths[j] < target)
            ++j;
        double d = lengths[j] - lengths[j - 1];
        // Coinciding neighbours have no length between them; the floor keeps the division finite.
        if (d <= tiny)
            d = tiny;
        out.append(lerp(points[j - 1], points[j], clamp01((target - lengths[j - 1]) / d)));
    }
    return out;
}

QList<double> HelloLettering::gaussianSmoothed(const QList<double> &values, int sigma)
{
    const qsizetype n = values.size();
    if (n == 0 || sigma <= 0)
        return values;
    const int radius = 3 * sigma;
    QList<double> weights;
    weights.reserve(2 * radius + 1);
    double sum = 0;
    for (int k = -radius; k <= radius; ++k) {
        const double w = std::exp(-double(k * k) / double(2 * sigma * sigma));
        weights.append(w);
        sum += w;
    }
    QList<double> out(n, 0.0);
    for (qsizetype j = 0; j < n; ++j) {
        double acc = 0;
        for (int k = -radius; k <= radius; ++k)
            acc += weights[k + radius] * values[std::clamp<qsizetype>(j + k, 0, n - 1)];
        // Dividing by the sum of the weights leaves a constant list unchanged apart from rounding.
        out[j] = acc / sum;
    }
    return out;
}

HelloLettering::Position HelloLettering::position(double progress)
{
    // A progress that is not a number reads as 0 rather than as an index out of the table.
    const double u = progress == progress ? clamp01(progress) * (sampleCount - 1) : 0.0;
    // Progress 0.5 gives u = 799.5, so index 799 and fraction 0.5. Progress 1 gives u = 1599,
    // which the cap turns into index 1598 with fraction 1, so that index + 1 still exists.
    const int index = std::min(int(u), sampleCount - 2);
    return Position{index, u - index};
}

QPointF HelloLettering::samplePoint(double progress)
{
    const Position p = position(progress);
    const QList<QPointF> &s = samples();
    return lerp(s[p.index], s[p.index + 1], p.fraction);
}

QList<QPointF> HelloLettering::samplePoints(double from, double through)
{
    const int a = position(from).index;
    const int b = position(through).index;
    const QList<QPointF> &s = samples();
    // Indices 10 and 14 give the four samples 11 to 14; two equal indices of 10 give sample 11
    // alone.
    return s.mid(a + 1, std::max(b, a + 1) - a);
}

} // namespace GlassIntroKit
