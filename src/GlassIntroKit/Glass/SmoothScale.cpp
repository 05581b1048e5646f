#include "GlassIntroKit/Glass/SmoothScale.h"

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace GlassIntroKit {

namespace {

// Weights in fixed point: a reduction spreads 1 << 14 over the source pixels one target pixel covers; an
// enlargement mixes two neighbours in 256ths. Every number below follows the fixed-point steps of Qt's
// smooth scaling exactly (the same truncations in the same order), or the bytes would differ.

// The target pixels of a reduction along an axis: for each, the first source pixel it covers and the
// weights of it and the ones after it, the first and last partial. A pixel's weights add up to 1 << 14.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<int> start;
    std::vector<int> weights;
};

// Fails where a weight would fall past the last source pixel (Qt reads beyond the picture there).
bool reductionTaps(int from, int to, Taps &taps)
{
    // Cleared, not made anew: the tables are kept from one scaling to the next.
    taps.first.clear();
    taps.count.clear();
    taps.start.clear();
    taps.weights.clear();
    const std::int64_t step = (std::int64_t(from) << 16) / to;
    const int whole = int(((std::int64_t(to) << 14) + from - 1) / from);
    std::int64_t position = 0;
    for (int i = 0; i < to; ++i, position += step) {
        const int first = int(position >> 16);
        taps.first.push_back(first);
        taps.start.push_back(int(taps.weights.size()));
        const int lead = int(((0x10000 - (position & 0xffff)) * whole) >> 16);
        taps.weights.push_back(lead);
        int left = (1 << 14) - lead;
        for (; left > whole; left -= whole)
            taps.weights.push_back(whole);
        taps.weights.push_back(left);
        int count = int(taps.weights.size()) - taps.start.back();
        // A last weight of nothing past the end reads nothing.
        while (first + count > from && taps.weights.back() == 0) {
            taps.weights.pop_back();
            --count;
        }
        if (first + count > from)
            return false;
        taps.count.push_back(count);
    }
    return true;
}

// One target pixel of an enlargement along an axis: the source pixel it starts from and how much of the
// next one it takes, in 256ths (0 at the ends, where there is no next one).
struct Blend {
    int at = 0;
    int next = 0;
};

std::vector<Blend> enlargementBlends(int from, int to)
{
    std::vector<Blend> blends(static_cast<size_t>(to));
    const std::int64_t step = (std::int64_t(from) << 16) / to;
    std::int64_t position = 0x8000 * std::int64_t(from) / to - 0x8000;
    for (int i = 0; i < to; ++i, position += step) {
        const int at = int(position >> 16);
        blends[size_t(i)].at = std::max(0, at);
        blends[size_t(i)].next = (at < 0 || at >= from - 1) ? 0 : int((position >> 8) & 0xff);
    }
    return blends;
}

// Two pixels mixed channel by channel, (a * (256 - w) + b * w) / 256 rounded down: red with blue and alpha
// with green, each pair in one 32-bit product (no channel's sum reaches the next).
inline quint32 mix(quint32 a, quint32 b, int w)
{
    const quint32 keep = quint32(256 - w);
    const quint32 take = quint32(w);
    const quint32 rb = (((a & 0xff00ffu) * keep + (b & 0xff00ffu) * take) >> 8) & 0xff00ffu;
    const quint32 ag = (((a >> 8) & 0xff00ffu) * keep + ((b >> 8) & 0xff00ffu) * take) & 0xff00ff00u;
    return rb | ag;
}

void enlarge(const QImage &source, QImage &target)
{
    const int w = target.width();
    const int h = target.height();
    const std::vector<Blend> across = enlargementBlends(source.width(), w);
    const std::vector<Blend> down = enlargementBlends(source.height(), h);
    thread_local std::vector<quint32> row;
    row.resize(size_t(source.width()));
    for (int y = 0; y < h; ++y) {
        const Blend &b = down[size_t(y)];
        const auto *upper = reinterpret_cast<const quint32 *>(source.constScanLine(b.at));
        // Between two rows, the rows are mixed first and the columns of that mix after: the order Qt's
        // four-pixel mix takes on these processors, whose truncations the bytes keep.
        const quint32 *mixed = upper;
        if (b.next > 0) {
            const auto *lower = reinterpret_cast<const quint32 *>(source.constScanLine(b.at + 1));
            for (int x = 0; x < source.width(); ++x)
                row[size_t(x)] = mix(upper[x], lower[x], b.next);
            mixed = row.data();
        }
        auto *out = reinterpret_cast<quint32 *>(target.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const Blend &a = across[size_t(x)];
            out[x] = a.next > 0 ? mix(mixed[a.at], mixed[a.at + 1], a.next) : mixed[a.at];
        }
    }
}

void reduce(const QImage &source, QImage &target, const Taps &across, const Taps &down)
{
    const int w = target.width();
    const int h = target.height();
    // Each source row summed across once for every target column (a row serves two or three target
    // rows), kept by row: four channels, each a weighted sum divided by 16 as the reduction does. A
    // reduction to half spans three rows at most.
    const int rowsKept = 4;
    thread_local std::vector<quint32> sums;
    sums.resize(size_t(rowsKept) * size_t(w) * 4);
    std::vector<int> keptRow(size_t(rowsKept), -1);
    const auto summed = [&](int y) -> const quint32 * {
        quint32 *slot = sums.data() + size_t(y % rowsKept) * size_t(w) * 4;
        if (keptRow[size_t(y % rowsKept)] == y)
            return slot;
        keptRow[size_t(y % rowsKept)] = y;
        const auto *line = reinterpret_cast<const quint32 *>(source.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            quint32 b = 0, g = 0, r = 0, a = 0;
            const quint32 *p = line + across.first[size_t(x)];
            const int *weights = across.weights.data() + across.start[size_t(x)];
            for (int i = 0; i < across.count[size_t(x)]; ++i) {
                const quint32 c = *p++;
                const quint32 weight = quint32(weights[i]);
                b += (c & 0xff) * quint32(weight);
                g += ((c >> 8) & 0xff) * quint32(weight);
                r += ((c >> 16) & 0xff) * quint32(weight);
                a += (c >> 24) * quint32(weight);
            }
            quint32 *s = slot + size_t(x) * 4;
            s[0] = b >> 4;
            s[1] = g >> 4;
            s[2] = r >> 4;
            s[3] = a >> 4;
        }
        return slot;
    };
    for (int y = 0; y < h; ++y) {
        thread_local std::vector<quint32> total;
        total.assign(size_t(w) * 4, 0);
        const int *weights = down.weights.data() + down.start[size_t(y)];
        for (int i = 0; i < down.count[size_t(y)]; ++i) {
            const quint32 *s = summed(down.first[size_t(y)] + i);
            const quint32 weight = quint32(weights[i]);
            // Unsigned: a bright channel's total reaches past the largest signed value.
            for (size_t i = 0; i < size_t(w) * 4; ++i)
                total[i] += s[i] * quint32(weight);
        }
        auto *out = reinterpret_cast<quint32 *>(target.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const quint32 *c = total.data() + size_t(x) * 4;
            out[x] = (c[0] >> 24) | ((c[1] >> 24) << 8) | ((c[2] >> 24) << 16) | ((c[3] >> 24) << 24);
        }
    }
}

} // namespace

bool SmoothScale::scale(const QImage &source, const QSize &size, QImage &target)
{
    if (source.isNull() || size.isEmpty() || source.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const bool smaller = size.width() < source.width() && size.height() < source.height();
    const bool larger = size.width() >= source.width() && size.height() >= source.height();
    if (!smaller && !larger)
        return false;
    thread_local Taps across;
    thread_local Taps down;
    if (smaller && !(reductionTaps(source.width(), size.width(), across) &&
                     reductionTaps(source.height(), size.height(), down)))
        return false;
    if (target.size() != size || target.format() != QImage::Format_ARGB32_Premultiplied ||
        !target.isDetached())
        target = QImage(size, QImage::Format_ARGB32_Premultiplied);
    if (target.isNull())
        return false;
    if (smaller)
        reduce(source, target, across, down);
    else
        enlarge(source, target);
    return true;
}

} // namespace GlassIntroKit
