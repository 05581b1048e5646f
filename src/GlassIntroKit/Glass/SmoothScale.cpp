#include "GlassIntroKit/Glass/SmoothScale.h"

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// Two rows mixed pixel by pixel as mix() does.
void mixRows(const quint32 *upper, const quint32 *lower, quint32 *out, int w, int weight)
{
    int x = 0;
#if defined(__SSE2__)
    // Four pixels at a time, each channel in 16 bits: a * (256 - w) + b * w stays below 65536.
    const __m128i keep = _mm_set1_epi16(short(256 - weight));
    const __m128i take = _mm_set1_epi16(short(weight));
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= w; x += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(upper + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lower + x));
        const __m128i low = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), keep),
                                                         _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), take)),
                                           8);
        const __m128i high = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), keep),
                                                          _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), take)),
                                            8);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(low, high));
    }
#endif
    for (; x < w; ++x)
        out[x] = mix(upper[x], lower[x], weight);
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
            mixRows(upper, lower, row.data(), source.width(), b.next);
            mixed = row.data();
        }
        auto *out = reinterpret_cast<quint32 *>(target.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const Blend &a = across[size_t(x)];
            out[x] = a.next > 0 ? mix(mixed[a.at], mixed[a.at + 1], a.next) : mixed[a.at];
        }
    }
}

// One source row summed across for every target column: four channels, each a weighted sum divided by 16
// as the reduction does.
void sumRow(const quint32 *line, const Taps &across, int w, quint32 *out)
{
    for (int x = 0; x < w; ++x) {
        quint32 b = 0, g = 0, r = 0, a = 0;
        const quint32 *p = line + across.first[size_t(x)];
        const int *weights = across.weights.data() + across.start[size_t(x)];
        for (int i = 0; i < across.count[size_t(x)]; ++i) {
            const quint32 c = p[i];
            const quint32 weight = quint32(weights[i]);
            b += (c & 0xff) * weight;
            g += ((c >> 8) & 0xff) * weight;
            r += ((c >> 16) & 0xff) * weight;
            a += (c >> 24) * weight;
        }
        quint32 *s = out + size_t(x) * 4;
        s[0] = b >> 4;
        s[1] = g >> 4;
        s[2] = r >> 4;
        s[3] = a >> 4;
    }
}

// The summed rows of one target row weighted down and divided by 1 << 24. Unsigned: a bright channel's
// total reaches past the largest signed value (it stays below 1 << 32).
void finishRow(const quint32 *const *rows, const int *weights, int count, int w, quint32 *out)
{
    for (int x = 0; x < w; ++x) {
        quint32 c[4] = {0, 0, 0, 0};
        for (int k = 0; k < count; ++k)
            for (int i = 0; i < 4; ++i)
                c[i] += rows[k][size_t(x) * 4 + size_t(i)] * quint32(weights[k]);
        out[x] = (c[0] >> 24) | ((c[1] >> 24) << 8) | ((c[2] >> 24) << 16) | ((c[3] >> 24) << 24);
    }
}

#if defined(__x86_64__)
// The same two steps with the four channels of a pixel side by side in one register (the same integer
// sums, so the same bytes).
__attribute__((target("sse4.1"))) void sumRowWide(const quint32 *line, const Taps &across, int w,
                                                  quint32 *out)
{
    for (int x = 0; x < w; ++x) {
        const quint32 *p = line + across.first[size_t(x)];
        const int *weights = across.weights.data() + across.start[size_t(x)];
        __m128i sum = _mm_setzero_si128();
        for (int i = 0; i < across.count[size_t(x)]; ++i) {
            const __m128i c = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(p[i])));
            sum = _mm_add_epi32(sum, _mm_mullo_epi32(c, _mm_set1_epi32(weights[i])));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + size_t(x) * 4), _mm_srli_epi32(sum, 4));
    }
}

__attribute__((target("sse4.1"))) void finishRowWide(const quint32 *const *rows, const int *weights,
                                                     int count, int w, quint32 *out)
{
    for (int x = 0; x < w; ++x) {
        __m128i sum = _mm_setzero_si128();
        for (int k = 0; k < count; ++k) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[k] + size_t(x) * 4));
            sum = _mm_add_epi32(sum, _mm_mullo_epi32(s, _mm_set1_epi32(weights[k])));
        }
        sum = _mm_srli_epi32(sum, 24);
        sum = _mm_packus_epi32(sum, sum);
        out[x] = quint32(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
    }
}

bool hasWideSteps()
{
    static const bool has = __builtin_cpu_supports("sse4.1");
    return has;
}
#endif

void reduce(const QImage &source, QImage &target, const Taps &across, const Taps &down)
{
    const int w = target.width();
    const int h = target.height();
#if defined(__x86_64__)
    const bool wide = hasWideSteps();
#endif
    // Each source row is summed across once (a row serves two or three target rows) and kept by row.
    // As many as one target row spans, so that the rows of one target row are kept all at once.
    const int rowsKept = std::max(1, *std::max_element(down.count.begin(), down.count.end()));
    thread_local std::vector<quint32> sums;
    sums.resize(size_t(rowsKept) * size_t(w) * 4);
    thread_local std::vector<int> keptRow;
    keptRow.assign(size_t(rowsKept), -1);
    const auto summed = [&](int y) -> const quint32 * {
        quint32 *slot = sums.data() + size_t(y % rowsKept) * size_t(w) * 4;
        if (keptRow[size_t(y % rowsKept)] == y)
            return slot;
        keptRow[size_t(y % rowsKept)] = y;
        const auto *line = reinterpret_cast<const quint32 *>(source.constScanLine(y));
#if defined(__x86_64__)
        if (wide) {
            sumRowWide(line, across, w, slot);
            return slot;
        }
#endif
        sumRow(line, across, w, slot);
        return slot;
    };
    std::vector<const quint32 *> rows;
    for (int y = 0; y < h; ++y) {
        const int count = down.count[size_t(y)];
        rows.resize(size_t(count));
        for (int k = 0; k < count; ++k)
            rows[size_t(k)] = summed(down.first[size_t(y)] + k);
        const int *weights = down.weights.data() + down.start[size_t(y)];
        auto *out = reinterpret_cast<quint32 *>(target.scanLine(y));
#if defined(__x86_64__)
        if (wide) {
            finishRowWide(rows.data(), weights, count, w, out);
            continue;
        }
#endif
        finishRow(rows.data(), weights, count, w, out);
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
