#include "GlassIntroKit/Glass/BoxBlur.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace GlassIntroKit {

namespace {

// Widths of three boxes whose successive application has the given standard deviation.
std::array<int, 3> boxWidths(double sigma)
{
    constexpr int passes = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / passes + 1.0);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m = (12.0 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) /
                     (-4.0 * lower - 4.0);
    const int lowerCount = int(std::lround(m));
    std::array<int, 3> widths{};
    for (int i = 0; i < passes; ++i)
        widths[i] = i < lowerCount ? lower : upper;
    return widths;
}

// Rounded division by a box's width, by a multiply and a shift: exact for every sum a box of at most 4095
// pixels of one byte each can hold (the error of the reciprocal stays below one over the width).
struct Divider {
    quint64 reciprocal;
    quint32 half;
    explicit Divider(int width)
        : reciprocal(((quint64(1) << 32) + quint64(width) - 1) / quint64(width))
        , half(quint32(width / 2))
    {
    }
    quint32 operator()(quint32 sum) const { return quint32((quint64(sum + half) * reciprocal) >> 32); }
};

#if !defined(__SSE2__)
// One box pass over a line of pixels read with the given stride, written one after another into target.
// Channels from `first` to 3 are blurred (3 alone for coverage, whose other channels are all 0).
void boxLine(const quint32 *source, quint32 *target, int length, int stride, int radius, bool extend,
             int first)
{
    const Divider divide(2 * radius + 1);
    auto at = [&](int i) -> quint32 {
        if (i < 0)
            return extend ? source[0] : 0u;
        if (i >= length)
            return extend ? source[(length - 1) * stride] : 0u;
        return source[i * stride];
    };
    std::array<quint32, 4> sum{};
    for (int i = -radius; i <= radius; ++i) {
        const quint32 p = at(i);
        for (int c = first; c < 4; ++c)
            sum[c] += (p >> (8 * c)) & 0xff;
    }
    for (int i = 0; i < length; ++i) {
        quint32 out = 0;
        for (int c = first; c < 4; ++c)
            out |= divide(sum[c]) << (8 * c);
        target[i] = out;
        const quint32 incoming = at(i + radius + 1);
        const quint32 outgoing = at(i - radius);
        for (int c = first; c < 4; ++c)
            sum[c] += ((incoming >> (8 * c)) & 0xff) - ((outgoing >> (8 * c)) & 0xff);
    }
}

// The same box pass down every column at once, row after row, so that memory is read in order: the sums
// of all columns advance together. Gives exactly what boxLine gives column by column.
void boxColumns(quint32 *bits, int w, int h, int stride, int radius, bool extend, int first,
                std::vector<quint32> &source, std::vector<quint32> &sums)
{
    const Divider divide(2 * radius + 1);
    source.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        std::copy(bits + size_t(y) * stride, bits + size_t(y) * stride + w, source.begin() + size_t(y) * w);
    const auto row = [&](int y) -> const quint32 * {
        if (y < 0)
            return extend ? source.data() : nullptr;
        if (y >= h)
            return extend ? source.data() + size_t(h - 1) * w : nullptr;
        return source.data() + size_t(y) * w;
    };
    sums.assign(size_t(w) * 4, 0u);
    for (int i = -radius; i <= radius; ++i) {
        if (const quint32 *r = row(i)) {
            for (int x = 0; x < w; ++x)
                for (int c = first; c < 4; ++c)
                    sums[size_t(x) * 4 + c] += (r[x] >> (8 * c)) & 0xff;
        }
    }
    for (int y = 0; y < h; ++y) {
        quint32 *target = bits + size_t(y) * stride;
        const quint32 *incoming = row(y + radius + 1);
        const quint32 *outgoing = row(y - radius);
        if (first == 3) {
            // Coverage: one sum per column, the alpha byte alone.
            for (int x = 0; x < w; ++x) {
                quint32 &sum = sums[size_t(x) * 4 + 3];
                target[x] = divide(sum) << 24;
                sum += ((incoming ? incoming[x] : 0u) >> 24) - ((outgoing ? outgoing[x] : 0u) >> 24);
            }
            continue;
        }
        for (int x = 0; x < w; ++x) {
            quint32 *sum = sums.data() + size_t(x) * 4;
            quint32 out = 0;
            for (int c = 0; c < 4; ++c)
                out |= divide(sum[c]) << (8 * c);
            target[x] = out;
            const quint32 in = incoming ? incoming[x] : 0u;
            const quint32 gone = outgoing ? outgoing[x] : 0u;
            for (int c = 0; c < 4; ++c)
                sum[c] += ((in >> (8 * c)) & 0xff) - ((gone >> (8 * c)) & 0xff);
        }
    }
}

#endif

#if defined(__SSE2__)
// The colour passes with the four channels of a pixel in the four lanes of one register: the same sums and
// the same rounded division as above, so the same bytes.
struct LaneDivider {
    __m128i reciprocal;
    __m128i half;
    explicit LaneDivider(int width)
    {
        const Divider scalar(width);
        // Widths of 3 or more: the reciprocal fits in 32 bits, as the lane multiply needs.
        reciprocal = _mm_set1_epi32(int(quint32(scalar.reciprocal)));
        half = _mm_set1_epi32(int(scalar.half));
    }
    // (sum + half) * reciprocal >> 32 in each lane, as Divider does.
    __m128i operator()(__m128i sum) const
    {
        const __m128i s = _mm_add_epi32(sum, half);
        const __m128i even = _mm_srli_epi64(_mm_mul_epu32(s, reciprocal), 32);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(s, 32), reciprocal);
        return _mm_or_si128(even, _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
    }
};

inline __m128i lanesOf(quint32 pixel)
{
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(pixel)), zero), zero);
}

// Lanes of at most 255 back into one pixel.
inline quint32 pixelOf(__m128i lanes)
{
    const __m128i words = _mm_packs_epi32(lanes, lanes);
    return quint32(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

void boxRowColour(const quint32 *row, quint32 *target, int length, int radius, bool extend)
{
    const LaneDivider divide(2 * radius + 1);
    const quint32 before = extend ? row[0] : 0u;
    const quint32 after = extend ? row[length - 1] : 0u;
    const auto at = [&](int i) { return i < 0 ? before : i >= length ? after : row[i]; };
    __m128i sum = _mm_setzero_si128();
    for (int i = -radius; i <= radius; ++i)
        sum = _mm_add_epi32(sum, lanesOf(at(i)));
    const auto step = [&](int i, quint32 incoming, quint32 outgoing) {
        target[i] = pixelOf(divide(sum));
        sum = _mm_sub_epi32(_mm_add_epi32(sum, lanesOf(incoming)), lanesOf(outgoing));
    };
    // Away from both ends every pixel read lies in the row.
    const int safeFrom = std::min(radius, length);
    const int safeTo = std::max(safeFrom, length - radius - 1);
    int i = 0;
    for (; i < safeFrom; ++i)
        step(i, at(i + radius + 1), at(i - radius));
    for (; i < safeTo; ++i)
        step(i, row[i + radius + 1], row[i - radius]);
    for (; i < length; ++i)
        step(i, at(i + radius + 1), at(i - radius));
}

void boxColumnsColour(quint32 *bits, int w, int h, int stride, int radius, bool extend,
                      std::vector<quint32> &source, std::vector<quint32> &sums)
{
    const LaneDivider divide(2 * radius + 1);
    source.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        std::copy(bits + size_t(y) * stride, bits + size_t(y) * stride + w, source.begin() + size_t(y) * w);
    const auto row = [&](int y) -> const quint32 * {
        if (y < 0)
            return extend ? source.data() : nullptr;
        if (y >= h)
            return extend ? source.data() + size_t(h - 1) * w : nullptr;
        return source.data() + size_t(y) * w;
    };
    // Four lanes a column.
    sums.assign(size_t(w) * 4, 0u);
    const auto lanesAt = [&](int x) { return reinterpret_cast<__m128i *>(sums.data() + size_t(x) * 4); };
    for (int i = -radius; i <= radius; ++i) {
        if (const quint32 *r = row(i))
            for (int x = 0; x < w; ++x)
                _mm_storeu_si128(lanesAt(x), _mm_add_epi32(_mm_loadu_si128(lanesAt(x)), lanesOf(r[x])));
    }
    for (int y = 0; y < h; ++y) {
        quint32 *target = bits + size_t(y) * stride;
        const quint32 *incoming = row(y + radius + 1);
        const quint32 *outgoing = row(y - radius);
        for (int x = 0; x < w; ++x) {
            __m128i sum = _mm_loadu_si128(lanesAt(x));
            target[x] = pixelOf(divide(sum));
            if (incoming)
                sum = _mm_add_epi32(sum, lanesOf(incoming[x]));
            if (outgoing)
                sum = _mm_sub_epi32(sum, lanesOf(outgoing[x]));
            _mm_storeu_si128(lanesAt(x), sum);
        }
    }
}
#endif

// Whether every pixel's colour channels are 0 (a coverage or a shadow: only alpha carries anything).
bool alphaAlone(const QImage &image)
{
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        quint32 colour = 0;
        for (int x = 0; x < width; ++x)
            colour |= line[x] & 0x00ffffffu;
        if (colour)
            return false;
    }
    return true;
}

#if defined(__SSE2__)
// Divider's rounded division for box widths whose sums of one-byte pixels fit in 16 bits, eight at a time:
// a multiply keeping the high half and a shift. Such a pair is only used once every sum the box can hold has
// been checked to give exactly what Divider gives.
struct ShortDivider {
    __m128i multiplier;
    __m128i half;
    __m128i shift;

    __m128i operator()(__m128i sums) const
    {
        return _mm_srl_epi16(_mm_mulhi_epu16(_mm_add_epi16(sums, half), multiplier), shift);
    }

    // The divider for a box of the width, or null when its sums need more than 16 bits or no pair fits.
    static const ShortDivider *of(int width)
    {
        constexpr int widest = 255;
        if (width < 1 || width > widest)
            return nullptr;
        thread_local std::array<std::optional<std::optional<ShortDivider>>, widest + 1> known;
        std::optional<std::optional<ShortDivider>> &entry = known[size_t(width)];
        if (!entry)
            entry = find(width);
        return *entry ? &**entry : nullptr;
    }

private:
    static std::optional<ShortDivider> find(int width)
    {
        const Divider exact(width);
        const quint32 most = 255u * quint32(width);
        const quint32 half = quint32(width / 2);
        for (int s = 0; s < 16; ++s) {
            const quint64 m = ((quint64(1) << (16 + s)) + quint64(width) - 1) / quint64(width);
            if (m > 0xffff)
                break;
            bool same = true;
            for (quint32 sum = 0; sum <= most && same; ++sum)
                same = quint32(((quint64(sum + half) * m) >> 16) >> s) == exact(sum);
            if (same)
                return ShortDivider{_mm_set1_epi16(short(m)), _mm_set1_epi16(short(half)),
                                    _mm_cvtsi32_si128(s)};
        }
        return std::nullopt;
    }
};

// One box pass down every column of a one-byte plane, sixteen columns at a time with 16-bit sums; the
// columns past the last whole sixteen go one by one. `sourceRow(y)` is the plane before the pass (null
// for a clear row beyond the edge).
template <typename Rows>
void boxColumnsAlpha(quint8 *plane, int w, int h, int radius, const ShortDivider &divide,
                     const Rows &sourceRow)
{
    thread_local std::vector<quint16> sums;
    const int blocks = w / 16;
    const int tail = blocks * 16;
    sums.assign(size_t(w) + 16, 0);
    const __m128i zero = _mm_setzero_si128();
    const auto add = [&](const quint8 *row, bool subtract) {
        for (int b = 0; b < blocks; ++b) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 16 * b));
            auto *at = reinterpret_cast<__m128i *>(sums.data() + 16 * b);
            const __m128i lo = _mm_unpacklo_epi8(bytes, zero);
            const __m128i hi = _mm_unpackhi_epi8(bytes, zero);
            const __m128i a = _mm_loadu_si128(at);
            const __m128i c = _mm_loadu_si128(at + 1);
            _mm_storeu_si128(at, subtract ? _mm_sub_epi16(a, lo) : _mm_add_epi16(a, lo));
            _mm_storeu_si128(at + 1, subtract ? _mm_sub_epi16(c, hi) : _mm_add_epi16(c, hi));
        }
        for (int x = tail; x < w; ++x)
            sums[size_t(x)] = quint16(subtract ? sums[size_t(x)] - row[x] : sums[size_t(x)] + row[x]);
    };
    for (int i = -radius; i <= radius; ++i)
        if (const quint8 *r = sourceRow(i))
            add(r, false);
    const Divider exact(2 * radius + 1);
    for (int y = 0; y < h; ++y) {
        quint8 *target = plane + size_t(y) * w;
        for (int b = 0; b < blocks; ++b) {
            const auto *at = reinterpret_cast<const __m128i *>(sums.data() + 16 * b);
            const __m128i lo = divide(_mm_loadu_si128(at));
            const __m128i hi = divide(_mm_loadu_si128(at + 1));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(target + 16 * b), _mm_packus_epi16(lo, hi));
        }
        for (int x = tail; x < w; ++x)
            target[x] = quint8(exact(sums[size_t(x)]));
        if (const quint8 *incoming = sourceRow(y + radius + 1))
            add(incoming, false);
        if (const quint8 *outgoing = sourceRow(y - radius))
            add(outgoing, true);
    }
}
// One box pass along every row of a plane of `channels` interleaved bytes a pixel (1 for a coverage's
// alpha, 4 for the channels of a premultiplied pixel): a running sum of each channel along the row (with
// its edge beyond both ends) in 16 bits, whose differences a box wide apart are the box's sums (exact
// although the running sum wraps, since every box's sum fits), divided eight bytes at a time.
void boxRowsBytes(quint8 *plane, int w, int h, int channels, int radius, const ShortDivider &divide,
                  bool extend)
{
    thread_local std::vector<quint16> prefix;
    const int span = 2 * radius + 1;
    const int bytes = w * channels;
    prefix.resize((size_t(w) + size_t(span) + 1) * size_t(channels));
    const Divider exact(span);
    const int ahead = span * channels;
    for (int y = 0; y < h; ++y) {
        quint8 *row = plane + size_t(y) * bytes;
        quint16 *q = prefix.data();
        for (int c = 0; c < channels; ++c)
            *q++ = 0;
        const auto extendBy = [&](const quint8 *edge) {
            for (int i = 0; i < radius; ++i, q += channels)
                for (int c = 0; c < channels; ++c)
                    q[c] = quint16(q[c - channels] + (edge ? edge[c] : 0));
        };
        extendBy(extend ? row : nullptr);
        // The row's running sums eight bytes at a time: each lane adds the lanes of its channel before it
        // within the eight (shifted sums), then what the channel had summed before the eight.
        const __m128i zero = _mm_setzero_si128();
        int i = 0;
        if (channels == 4) {
            const __m128i before = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(q - 4));
            __m128i carry = _mm_unpacklo_epi64(before, before);
            for (; i + 8 <= bytes; i += 8, q += 8) {
                __m128i v =
                    _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + i)), zero);
                v = _mm_add_epi16(_mm_add_epi16(v, _mm_slli_si128(v, 8)), carry);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(q), v);
                carry = _mm_unpackhi_epi64(v, v);
            }
        } else if (channels == 1) {
            __m128i carry = _mm_set1_epi16(short(q[-1]));
            for (; i + 8 <= bytes; i += 8, q += 8) {
                __m128i v =
                    _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + i)), zero);
                v = _mm_add_epi16(v, _mm_slli_si128(v, 2));
                v = _mm_add_epi16(v, _mm_slli_si128(v, 4));
                v = _mm_add_epi16(_mm_add_epi16(v, _mm_slli_si128(v, 8)), carry);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(q), v);
                const __m128i last = _mm_shufflehi_epi16(v, 0xFF);
                carry = _mm_unpackhi_epi64(last, last);
            }
        }
        for (; i < bytes; ++i, ++q)
            *q = quint16(q[-channels] + row[i]);
        extendBy(extend ? row + bytes - channels : nullptr);
        int j = 0;
        for (; j + 8 <= bytes; j += 8) {
            const __m128i later =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(prefix.data() + j + ahead));
            const __m128i behind = _mm_loadu_si128(reinterpret_cast<const __m128i *>(prefix.data() + j));
            const __m128i out = divide(_mm_sub_epi16(later, behind));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(row + j), _mm_packus_epi16(out, out));
        }
        for (; j < bytes; ++j)
            row[j] = quint8(exact(quint16(prefix[size_t(j + ahead)] - prefix[size_t(j)])));
    }
}

void boxRowsAlpha(quint8 *plane, int w, int h, int radius, const ShortDivider &divide, bool extend)
{
    boxRowsBytes(plane, w, h, 1, radius, divide, extend);
}

// The colour passes of one box on the image's own bytes, when its divider fits 16 bits: the four channels
// of a pixel are four bytes side by side, and every byte column of the image is one channel of one pixel
// column, so the passes of a coverage's plane serve unchanged, two pixels to a register where the lane
// passes take one. Same sums, same rounded division, same bytes. False when the box is too wide for it.
bool boxColourBytes(QImage &image, int radius, bool extend)
{
    const ShortDivider *divide = ShortDivider::of(2 * radius + 1);
    const int w = image.width();
    const int h = image.height();
    if (!divide || image.bytesPerLine() != qsizetype(w) * 4)
        return false;
    quint8 *plane = image.bits();
    boxRowsBytes(plane, w, h, 4, radius, *divide, extend);
    thread_local std::vector<quint8> source;
    source.assign(plane, plane + size_t(w) * 4 * size_t(h));
    const size_t stride = size_t(w) * 4;
    const auto sourceRow = [&](int y) -> const quint8 * {
        if (y < 0)
            return extend ? source.data() : nullptr;
        if (y >= h)
            return extend ? source.data() + size_t(h - 1) * stride : nullptr;
        return source.data() + size_t(y) * stride;
    };
    boxColumnsAlpha(plane, w * 4, h, radius, *divide, sourceRow);
    return true;
}
#endif

// The box passes of a coverage (alpha alone) on a plane of one byte per pixel: a quarter of the memory to
// move, and no channels to pick apart. Gives exactly what the passes on whole pixels give.
void blurAlphaPlane(QImage &image, const std::array<int, 3> &widths, bool extend)
{
    const int w = image.width();
    const int h = image.height();
    thread_local std::vector<quint8> plane;
    thread_local std::vector<quint8> line;
    thread_local std::vector<quint32> sums;
    plane.resize(size_t(w) * h);
    line.resize(size_t(std::max(w, h)));
    for (int y = 0; y < h; ++y) {
        const auto *from = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        quint8 *to = plane.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x)
            to[x] = quint8(from[x] >> 24);
    }
    for (const int boxWidth : widths) {
        const int radius = (boxWidth - 1) / 2;
        if (radius <= 0)
            continue;
        const Divider divide(2 * radius + 1);
#if defined(__SSE2__)
        const ShortDivider *wide = ShortDivider::of(2 * radius + 1);
        if (wide)
            boxRowsAlpha(plane.data(), w, h, radius, *wide, extend);
        for (int y = 0; y < h && !wide; ++y) {
#else
        for (int y = 0; y < h; ++y) {
#endif
            quint8 *row = plane.data() + size_t(y) * w;
            const quint32 first = extend ? row[0] : 0u;
            const quint32 last = extend ? row[w - 1] : 0u;
            const auto at = [&](int i) -> quint32 { return i < 0 ? first : i >= w ? last : row[i]; };
            quint32 sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += at(i);
            // Away from both ends every pixel read lies in the row.
            const int safeFrom = radius;
            const int safeTo = w - radius - 1;
            int x = 0;
            for (; x < std::min(safeFrom, w); ++x) {
                line[size_t(x)] = quint8(divide(sum));
                sum += at(x + radius + 1) - at(x - radius);
            }
            for (; x < safeTo; ++x) {
                line[size_t(x)] = quint8(divide(sum));
                sum += quint32(row[x + radius + 1]) - quint32(row[x - radius]);
            }
            for (; x < w; ++x) {
                line[size_t(x)] = quint8(divide(sum));
                sum += at(x + radius + 1) - at(x - radius);
            }
            std::copy(line.begin(), line.begin() + w, row);
        }
        // Down every column at once, with the rows read and written in order; the source rows a column
        // still needs are kept in `source`, a copy of the plane before this pass.
        thread_local std::vector<quint8> source;
        source.assign(plane.begin(), plane.end());
        const auto sourceRow = [&](int y) -> const quint8 * {
            if (y < 0)
                return extend ? source.data() : nullptr;
            if (y >= h)
                return extend ? source.data() + size_t(h - 1) * w : nullptr;
            return source.data() + size_t(y) * w;
        };
#if defined(__SSE2__)
        if (wide) {
            boxColumnsAlpha(plane.data(), w, h, radius, *wide, sourceRow);
            continue;
        }
#endif
        sums.assign(size_t(w), 0u);
        for (int i = -radius; i <= radius; ++i)
            if (const quint8 *r = sourceRow(i))
                for (int x = 0; x < w; ++x)
                    sums[size_t(x)] += r[x];
        for (int y = 0; y < h; ++y) {
            quint8 *target = plane.data() + size_t(y) * w;
            const quint8 *incoming = sourceRow(y + radius + 1);
            const quint8 *outgoing = sourceRow(y - radius);
            quint32 *sum = sums.data();
            for (int x = 0; x < w; ++x)
                target[x] = quint8(divide(sum[x]));
            if (incoming)
                for (int x = 0; x < w; ++x)
                    sum[x] += incoming[x];
            if (outgoing)
                for (int x = 0; x < w; ++x)
                    sum[x] -= outgoing[x];
        }
    }
    for (int y = 0; y < h; ++y) {
        const quint8 *from = plane.data() + size_t(y) * w;
        auto *to = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            to[x] = quint32(from[x]) << 24;
    }
}

// Each 2 x 2 block of pixels averaged into one, channel by channel and rounded; an odd last column or row
// is paired with itself. Premultiplied stays premultiplied: each channel is averaged with the same weights
// as its alpha.
QImage halved(const QImage &image)
{
    const int w = image.width();
    const int h = image.height();
    const int hw = (w + 1) / 2;
    const int hh = (h + 1) / 2;
    QImage half(hw, hh, QImage::Format_ARGB32_Premultiplied);
    for (int j = 0; j < hh; ++j) {
        const auto *a = reinterpret_cast<const quint32 *>(image.constScanLine(2 * j));
        const auto *b = reinterpret_cast<const quint32 *>(image.constScanLine(std::min(2 * j + 1, h - 1)));
        auto *to = reinterpret_cast<quint32 *>(half.scanLine(j));
        int i = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i two = _mm_set1_epi16(2);
        // Four pixels out of eight: the rows added in 16 bits, then each pixel to its right-hand neighbour.
        for (; 2 * i + 8 <= w; i += 4) {
            const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + 2 * i));
            const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + 2 * i + 4));
            const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 2 * i));
            const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 2 * i + 4));
            const __m128i p01 = _mm_add_epi16(_mm_unpacklo_epi8(a0, zero), _mm_unpacklo_epi8(b0, zero));
            const __m128i p23 = _mm_add_epi16(_mm_unpackhi_epi8(a0, zero), _mm_unpackhi_epi8(b0, zero));
            const __m128i p45 = _mm_add_epi16(_mm_unpacklo_epi8(a1, zero), _mm_unpacklo_epi8(b1, zero));
            const __m128i p67 = _mm_add_epi16(_mm_unpackhi_epi8(a1, zero), _mm_unpackhi_epi8(b1, zero));
            const __m128i q01 = _mm_add_epi16(_mm_unpacklo_epi64(p01, p23), _mm_unpackhi_epi64(p01, p23));
            const __m128i q23 = _mm_add_epi16(_mm_unpacklo_epi64(p45, p67), _mm_unpackhi_epi64(p45, p67));
            const __m128i r01 = _mm_srli_epi16(_mm_add_epi16(q01, two), 2);
            const __m128i r23 = _mm_srli_epi16(_mm_add_epi16(q23, two), 2);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_packus_epi16(r01, r23));
        }
#endif
        for (; i < hw; ++i) {
            const int x0 = 2 * i;
            const int x1 = std::min(x0 + 1, w - 1);
            quint32 out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const quint32 sum = ((a[x0] >> shift) & 0xff) + ((a[x1] >> shift) & 0xff) +
                                    ((b[x0] >> shift) & 0xff) + ((b[x1] >> shift) & 0xff);
                out |= ((sum + 2) >> 2) << shift;
            }
            to[i] = out;
        }
    }
    return half;
}

// A picture halved by halved() brought back to `size` by bilinear interpolation about pixel centres: each
// pixel is 9/16 of the half pixel it lies in, 3/16 of each neighbour across and down and 1/16 of the one
// diagonally, on the side of the pixel's own quarter. Beyond the border the border repeats.
QImage doubled(const QImage &half, const QSize &size)
{
    const int hw = half.width();
    const int hh = half.height();
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    // One row of 3 x nearer + farther in 16 bits a channel, with the border pixel repeated at each end.
    thread_local std::vector<quint16> mixed;
    mixed.resize(size_t(hw + 2) * 4 + 8);
    for (int y = 0; y < size.height(); ++y) {
        const int j = y / 2;
        const int other = std::clamp(y % 2 ? j + 1 : j - 1, 0, hh - 1);
        const auto *near = reinterpret_cast<const quint8 *>(half.constScanLine(j));
        const auto *far = reinterpret_cast<const quint8 *>(half.constScanLine(other));
        quint16 *m = mixed.data() + 4;
        for (int c = 0; c < hw * 4; ++c)
            m[c] = quint16(3 * near[c] + far[c]);
        for (int c = 0; c < 4; ++c) {
            m[c - 4] = m[c];
            m[hw * 4 + c] = m[(hw - 1) * 4 + c];
        }
        auto *to = reinterpret_cast<quint32 *>(out.scanLine(y));
        const int w = size.width();
        int i = 0;
#if defined(__SSE2__)
        const __m128i eight = _mm_set1_epi16(8);
        // Two half pixels a step, four pixels out.
        for (; 2 * i + 4 <= w && i + 2 <= hw; i += 2) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m + 4 * i));
            const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m + 4 * i - 4));
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m + 4 * i + 4));
            const __m128i v3 = _mm_add_epi16(_mm_add_epi16(v, v), v);
            const __m128i e = _mm_add_epi16(v3, l);
            const __m128i o = _mm_add_epi16(v3, r);
            const __m128i first = _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(e, o), eight), 4);
            const __m128i second = _mm_srli_epi16(_mm_add_epi16(_mm_unpackhi_epi64(e, o), eight), 4);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 2 * i), _mm_packus_epi16(first, second));
        }
#endif
        for (int x = 2 * i; x < w; ++x) {
            const int k = std::min(x / 2, hw - 1);
            const int side = x % 2 ? k + 1 : k - 1;
            quint32 pixel = 0;
            for (int c = 0; c < 4; ++c) {
                const int value = (3 * m[4 * k + c] + m[4 * side + c] + 8) >> 4;
                pixel |= quint32(value) << (8 * c);
            }
            to[x] = pixel;
        }
    }
    return out;
}

} // namespace

void BoxBlur::blur(QImage &image, double sigma, Edges edges)
{
    if (!(sigma > 0.0) || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    const bool extend = edges == Edges::extend;
    // Kept between calls: glass blurs several images a frame, and fresh buffers would fault in their pages
    // every time.
    thread_local std::vector<quint32> line;
    thread_local std::vector<quint32> source;
    line.resize(std::max(line.size(), size_t(std::max(w, h))));
    // Blurring zeros gives zeros: a coverage needs its alpha channel alone.
    const int first = alphaAlone(image) ? 3 : 0;
    if (first == 3) {
        blurAlphaPlane(image, boxWidths(sigma), extend);
        return;
    }
    thread_local std::vector<quint32> sums;
    for (const int boxWidth : boxWidths(sigma)) {
        const int radius = (boxWidth - 1) / 2;
        if (radius <= 0)
            continue;
        auto *bits = reinterpret_cast<quint32 *>(image.bits());
        const int stride = int(image.bytesPerLine() / 4);
#if defined(__SSE2__)
        if (boxColourBytes(image, radius, extend))
            continue;
        for (int y = 0; y < h; ++y) {
            quint32 *row = bits + size_t(y) * stride;
            boxRowColour(row, line.data(), w, radius, extend);
            std::copy(line.begin(), line.begin() + w, row);
        }
        boxColumnsColour(bits, w, h, stride, radius, extend, source, sums);
#else
        for (int y = 0; y < h; ++y) {
            quint32 *row = bits + size_t(y) * stride;
            boxLine(row, line.data(), w, 1, radius, extend, first);
            std::copy(line.begin(), line.begin() + w, row);
        }
        boxColumns(bits, w, h, stride, radius, extend, first, source, sums);
#endif
    }
}

void BoxBlur::blurWide(QImage &image, double sigma, Edges edges)
{
    if (sigma < 3 || image.width() < 8 || image.height() < 8) {
        blur(image, sigma, edges);
        return;
    }
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qreal ratio = image.devicePixelRatio();
    QImage half = halved(image);
    blur(half, sigma / 2, edges);
    image = doubled(half, image.size());
    image.setDevicePixelRatio(ratio);
}

} // namespace GlassIntroKit
