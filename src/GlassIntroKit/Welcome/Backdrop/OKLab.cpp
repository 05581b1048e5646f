#include "GlassIntroKit/Welcome/Backdrop/OKLab.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace GlassIntroKit {

namespace {

double decode(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double encode(double c)
{
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

// The 8-bit channel toColor() gives for a linear component: sRGB-encoded, a float, a 16-bit QColor
// channel, 8 bits. It never falls as the component rises.
int channelByte(double linear)
{
    return QColor::fromRgbF(float(encode(linear)), 0, 0).red();
}

// For each byte 1...255, the least linear component that gives that byte or more: found once, by halving
// over the doubles between 0 and 1, from the very conversion toColor() makes. A component then finds its
// byte among them, the same byte the conversion gives, without a power function.
const std::array<double, 256> &byteThresholds()
{
    static const std::array<double, 256> thresholds = [] {
        std::array<double, 256> t{};
        t[0] = 0;
        for (int k = 1; k < 256; ++k) {
            double low = 0, high = 1; // channelByte(low) < k <= channelByte(high)
            for (;;) {
                std::uint64_t lowBits, highBits;
                std::memcpy(&lowBits, &low, sizeof lowBits);
                std::memcpy(&highBits, &high, sizeof highBits);
                if (highBits - lowBits <= 1)
                    break;
                const std::uint64_t middleBits = lowBits + (highBits - lowBits) / 2;
                double middle;
                std::memcpy(&middle, &middleBits, sizeof middle);
                if (channelByte(middle) >= k)
                    high = middle;
                else
                    low = middle;
            }
            t[size_t(k)] = high;
        }
        return t;
    }();
    return thresholds;
}

// Where to start looking: the byte at the start of each 4096th of the range. The encoding is steepest at
// the dark end, about 0.8 of a byte per 4096th, so a byte is at most a step or two from its start.
constexpr int buckets = 4096;

struct ByteLookup {
    std::array<double, 257> thresholds{}; // thresholds[256] past every component
    std::array<quint8, buckets + 1> start{};
};

const ByteLookup &byteLookup()
{
    static const ByteLookup lookup = [] {
        ByteLookup l;
        const std::array<double, 256> &t = byteThresholds();
        std::copy(t.begin(), t.end(), l.thresholds.begin());
        l.thresholds[256] = std::numeric_limits<double>::infinity();
        int byte = 0;
        for (int i = 0; i <= buckets; ++i) {
            const double from = double(i) / buckets;
            while (byte < 255 && l.thresholds[size_t(byte) + 1] <= from)
                ++byte;
            l.start[size_t(i)] = quint8(byte);
        }
        return l;
    }();
    return lookup;
}

int byteOf(double linear, const ByteLookup &lookup)
{
    // Nothing and below, and what is not a number, by the conversion itself: rare.
    if (!(linear > 0))
        return channelByte(linear);
    if (linear >= 1)
        return 255;
    int byte = lookup.start[size_t(linear * buckets)];
    while (lookup.thresholds[size_t(byte) + 1] <= linear)
        ++byte;
    return byte;
}

} // namespace

OKLab OKLab::fromLinearSRGB(double r, double g, double b)
{
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return OKLab{0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
                 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
                 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

OKLab OKLab::fromColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return fromLinearSRGB(decode(rgb.redF()), decode(rgb.greenF()), decode(rgb.blueF()));
}

QColor OKLab::toColor() const
{
    // Cubes by two products rather than pow(): the backdrop's mesh converts every pixel, every frame
    // while it moves.
    const auto cube = [](double v) { return v * v * v; };
    const double l = cube(L + 0.3963377774 * a + 0.2158037573 * b);
    const double m = cube(L - 0.1055613458 * a - 0.0638541728 * b);
    const double s = cube(L - 0.0894841775 * a - 1.2914855480 * b);
    return QColor::fromRgbF(float(encode(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s)),
                            float(encode(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s)),
                            float(encode(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s)));
}

QRgb OKLab::toRgb() const
{
    const auto cube = [](double v) { return v * v * v; };
    const double l = cube(L + 0.3963377774 * a + 0.2158037573 * b);
    const double m = cube(L - 0.1055613458 * a - 0.0638541728 * b);
    const double s = cube(L - 0.0894841775 * a - 1.2914855480 * b);
    const ByteLookup &lookup = byteLookup();
    return qRgb(byteOf(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s, lookup),
                byteOf(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s, lookup),
                byteOf(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s, lookup));
}

OKLab OKLab::lerp(const OKLab &from, const OKLab &to, double t)
{
    return OKLab{from.L + t * (to.L - from.L), from.a + t * (to.a - from.a), from.b + t * (to.b - from.b)};
}

QColor OKLab::mix(const QColor &color, const QColor &other, double amount)
{
    return lerp(fromColor(color), fromColor(other), amount).toColor();
}

} // namespace GlassIntroKit
