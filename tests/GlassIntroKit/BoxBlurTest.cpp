#include "GlassIntroKit/Glass/BoxBlur.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace GlassIntroKit;

namespace {

// A coverage with hard and soft edges: a disc, a thin bar and a lone pixel on the border.
QImage coverage(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QRectF(size.width() * 0.2, size.height() * 0.25, size.width() * 0.45, size.height() * 0.5));
    p.fillRect(QRectF(size.width() * 0.7, 0, 1.5, size.height()), QColor(0, 0, 0, 160));
    p.end();
    image.setPixel(0, size.height() - 1, qRgba(0, 0, 0, 255));
    return image;
}

// The same coverage in white: every channel carries the alpha, so the blur works on all four.
QImage white(const QImage &alpha)
{
    QImage image = alpha;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(line[x]);
            line[x] = qRgba(a, a, a, a);
        }
    }
    return image;
}

} // namespace

// A coverage is blurred on its alpha alone; it must give the alpha that blurring every channel gives, at
// every width of blur, with clear and with repeated edges, on pictures narrower than the blur too.
TEST(BoxBlur, CoverageBlursAsEveryChannelWould)
{
    for (const QSize size : {QSize(61, 43), QSize(7, 90), QSize(120, 5)}) {
        for (const double sigma : {0.8, 2.5, 6.0, 19.0}) {
            for (const BoxBlur::Edges edges : {BoxBlur::Edges::transparent, BoxBlur::Edges::extend}) {
                const QImage source = coverage(size);
                QImage alone = source;
                QImage all = white(alone);
                BoxBlur::blur(alone, sigma, edges);
                BoxBlur::blur(all, sigma, edges);
                int spread = 0;
                for (int y = 0; y < size.height(); ++y) {
                    for (int x = 0; x < size.width(); ++x) {
                        ASSERT_EQ(alone.pixel(x, y), qRgba(0, 0, 0, qAlpha(all.pixel(x, y))))
                            << size.width() << "x" << size.height() << " sigma " << sigma << " at " << x
                            << "," << y << (edges == BoxBlur::Edges::extend ? " extended" : " clear");
                        spread += qAlpha(alone.pixel(x, y)) > 0 && qAlpha(source.pixel(x, y)) == 0;
                    }
                }
                // The blur did spread the coverage (the widest thins a strip of a few pixels to nothing).
                if (sigma < 10)
                    EXPECT_GT(spread, 0) << sigma;
            }
        }
    }
}

// A colour picture's channels are blurred together; each must come out as that channel alone would, blurred
// as a coverage. Every channel differs from the others here, so a channel read from or written to the
// wrong place shows.
TEST(BoxBlur, ColourBlursEachChannelAsItsOwnCoverage)
{
    for (const QSize size : {QSize(64, 37), QSize(5, 70), QSize(150, 3)}) {
        QImage picture(size, QImage::Format_ARGB32_Premultiplied);
        quint32 state = 12345;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                state = state * 1103515245u + 12345u;
                const int a = 128 + int((state >> 16) % 128);
                const int r = (x * 255 / std::max(1, size.width() - 1)) * a / 255;
                const int g = (y * 255 / std::max(1, size.height() - 1)) * a / 255;
                const int b = int((state >> 8) % quint32(a + 1));
                picture.setPixel(x, y, qRgba(r, g, b, a));
            }
        }
        for (const double sigma : {0.8, 2.5, 6.0, 19.0}) {
            for (const BoxBlur::Edges edges : {BoxBlur::Edges::transparent, BoxBlur::Edges::extend}) {
                QImage all = picture;
                BoxBlur::blur(all, sigma, edges);
                for (const int shift : {0, 8, 16, 24}) {
                    QImage channel(size, QImage::Format_ARGB32_Premultiplied);
                    for (int y = 0; y < size.height(); ++y)
                        for (int x = 0; x < size.width(); ++x)
                            channel.setPixel(x, y, qRgba(0, 0, 0, int(picture.pixel(x, y) >> shift) & 0xff));
                    BoxBlur::blur(channel, sigma, edges);
                    for (int y = 0; y < size.height(); ++y) {
                        for (int x = 0; x < size.width(); ++x) {
                            ASSERT_EQ(int(all.pixel(x, y) >> shift) & 0xff, qAlpha(channel.pixel(x, y)))
                                << size.width() << "x" << size.height() << " sigma " << sigma
                                << " channel at bit " << shift << " at " << x << "," << y
                                << (edges == BoxBlur::Edges::extend ? " extended" : " clear");
                        }
                    }
                }
            }
        }
    }
}

namespace {

// Three boxes whose successive application has the standard deviation (the usual choice of widths for a
// three-box Gaussian), each applied along rows then down columns, one byte channel at a time, with the
// rounded division written out: the blur as plainly as it can be put, to hold the fast one to.
QImage plainBoxBlur(const QImage &picture, double sigma, bool extend)
{
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3 + 1.0);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const double m = (12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) / (-4.0 * lower - 4.0);
    const int lowerCount = int(std::lround(m));
    QImage out = picture;
    const int w = out.width();
    const int h = out.height();
    for (int pass = 0; pass < 3; ++pass) {
        const int width = pass < lowerCount ? lower : lower + 2;
        const int radius = (width - 1) / 2;
        if (radius <= 0)
            continue;
        for (const bool down : {false, true}) {
            const QImage before = out;
            const int length = down ? h : w;
            for (int line = 0; line < (down ? w : h); ++line) {
                for (int i = 0; i < length; ++i) {
                    quint32 result = 0;
                    for (int shift = 0; shift < 32; shift += 8) {
                        quint32 sum = 0;
                        for (int k = i - radius; k <= i + radius; ++k) {
                            if (!extend && (k < 0 || k >= length))
                                continue;
                            const int at = std::clamp(k, 0, length - 1);
                            const QRgb p = down ? before.pixel(line, at) : before.pixel(at, line);
                            sum += (p >> shift) & 0xff;
                        }
                        result |= ((sum + quint32(2 * radius + 1) / 2) / quint32(2 * radius + 1)) << shift;
                    }
                    if (down)
                        out.setPixel(line, i, result);
                    else
                        out.setPixel(i, line, result);
                }
            }
        }
    }
    return out;
}

} // namespace

// Colour pictures and coverages of widths that do and do not fill whole registers, with boxes narrow, wide
// and too wide for 16-bit sums, at both kinds of edge: every byte as the plain three-box blur gives it.
TEST(BoxBlur, EveryByteIsThePlainThreeBoxBlur)
{
    for (const QSize size : {QSize(37, 21), QSize(16, 9), QSize(3, 40), QSize(301, 4)}) {
        QImage picture(size, QImage::Format_ARGB32_Premultiplied);
        quint32 state = 777;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                state = state * 1103515245u + 12345u;
                const int a = int((state >> 16) & 0xff);
                picture.setPixel(x, y,
                                 qRgba(int((state >> 4) % quint32(a + 1)), int((state >> 9) % quint32(a + 1)),
                                       int((state >> 24) % quint32(a + 1)), a));
            }
        }
        const QImage alphaOnly = [&] {
            QImage image = picture;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    image.setPixel(x, y, qRgba(0, 0, 0, qAlpha(picture.pixel(x, y))));
            return image;
        }();
        for (const bool colour : {true, false}) {
            const QImage &source = colour ? picture : alphaOnly;
            for (const double sigma : {0.8, 3.0, 11.0, 150.0}) {
                for (const BoxBlur::Edges edges : {BoxBlur::Edges::transparent, BoxBlur::Edges::extend}) {
                    QImage fast = source;
                    BoxBlur::blur(fast, sigma, edges);
                    const QImage plain = plainBoxBlur(source, sigma, edges == BoxBlur::Edges::extend);
                    for (int y = 0; y < size.height(); ++y)
                        for (int x = 0; x < size.width(); ++x)
                            ASSERT_EQ(fast.pixel(x, y), plain.pixel(x, y))
                                << size.width() << "x" << size.height() << " sigma " << sigma << " at " << x
                                << "," << y << (edges == BoxBlur::Edges::extend ? " extended" : " clear")
                                << (colour ? " colour" : " coverage");
                }
            }
        }
    }
}

namespace {

// A Gaussian blur worked out in floating point, each channel along rows then down columns, the kernel cut at
// four deviations and beyond the picture clear (or the border repeated).
std::vector<std::array<double, 4>> gaussian(const QImage &picture, double sigma, bool extend)
{
    const int w = picture.width();
    const int h = picture.height();
    const int reach = int(std::ceil(4 * sigma));
    std::vector<double> kernel(size_t(2 * reach + 1));
    for (int k = -reach; k <= reach; ++k)
        kernel[size_t(k + reach)] = std::exp(-0.5 * k * k / (sigma * sigma));
    double total = 0;
    for (const double v : kernel)
        total += v;
    for (double &v : kernel)
        v /= total;
    std::vector<std::array<double, 4>> image(size_t(w) * h), pass(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb p = picture.pixel(x, y);
            image[size_t(y) * w + x] = {double(qBlue(p)), double(qGreen(p)), double(qRed(p)),
                                        double(qAlpha(p))};
        }
    for (const bool down : {false, true}) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::array<double, 4> sum{};
                for (int k = -reach; k <= reach; ++k) {
                    int sx = down ? x : x + k;
                    int sy = down ? y + k : y;
                    if (!extend && (sx < 0 || sx >= w || sy < 0 || sy >= h))
                        continue;
                    sx = std::clamp(sx, 0, w - 1);
                    sy = std::clamp(sy, 0, h - 1);
                    for (int c = 0; c < 4; ++c)
                        sum[size_t(c)] += kernel[size_t(k + reach)] * image[size_t(sy) * w + sx][size_t(c)];
                }
                pass[size_t(y) * w + x] = sum;
            }
        std::swap(image, pass);
    }
    return image;
}

// Where a block of `block` pixels lies in the middle of a picture of `size`.
QRect middleOf(const QSize &size, const QSize &block)
{
    return QRect(QPoint((size.width() - block.width()) / 2, (size.height() - block.height()) / 2), block);
}

// A coloured block, premultiplied, over clear.
QImage blockPicture(const QSize &size, const QRect &block)
{
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    for (int y = block.top(); y <= block.bottom(); ++y)
        for (int x = block.left(); x <= block.right(); ++x)
            picture.setPixel(x, y, qRgba(200, 90, 30, 220));
    return picture;
}

} // namespace

// A wide blur works on a picture of half the size: what comes back must still be the Gaussian of the
// picture (the same weights, in the same place: a shift of half a pixel would show at once on a centred
// block), premultiplied, and a flat picture must stay flat to its borders, on even and odd sizes. Halving
// itself moves each row's weight half a pixel towards its pair, so the blocks hold as many even rows and
// columns as odd ones, or nearly: their centres stay put.
TEST(BoxBlur, AWideBlurIsTheGaussianOfThePicture)
{
    struct Case {
        QSize size;
        QSize block;
        double sigma;
    };
    const Case cases[] = {
        {QSize(96, 64), QSize(20, 12), 6},
        {QSize(97, 65), QSize(21, 13), 6},
        {QSize(121, 90), QSize(31, 30), 12},
        {QSize(40, 41), QSize(4, 8), 3},
    };
    for (const Case &one : cases) {
        for (const BoxBlur::Edges edges : {BoxBlur::Edges::transparent, BoxBlur::Edges::extend}) {
            const QRect block = middleOf(one.size, one.block);
            const QImage source = blockPicture(one.size, block);
            QImage wide = source;
            BoxBlur::blurWide(wide, one.sigma, edges);
            ASSERT_EQ(wide.size(), one.size);
            ASSERT_EQ(wide.format(), QImage::Format_ARGB32_Premultiplied);
            const auto ideal = gaussian(source, one.sigma, edges == BoxBlur::Edges::extend);
            const std::string what = std::to_string(one.size.width()) + "x" +
                                     std::to_string(one.size.height()) + " sigma " +
                                     std::to_string(one.sigma);
            double worst = 0;
            double mass = 0, mx = 0, my = 0;
            for (int y = 0; y < one.size.height(); ++y) {
                for (int x = 0; x < one.size.width(); ++x) {
                    const QRgb p = wide.pixel(x, y);
                    const int channels[4] = {qBlue(p), qGreen(p), qRed(p), qAlpha(p)};
                    for (int c = 0; c < 4; ++c)
                        worst = std::max(worst, std::abs(channels[c] -
                                                         ideal[size_t(y) * one.size.width() + x][size_t(c)]));
                    ASSERT_LE(std::max({qRed(p), qGreen(p), qBlue(p)}), qAlpha(p))
                        << what << " at " << x << "," << y;
                    mass += qAlpha(p);
                    mx += qAlpha(p) * x;
                    my += qAlpha(p) * y;
                }
            }
            // Within a few levels of the true Gaussian (three boxes are not quite one), ...
            EXPECT_LE(worst, 6.0) << what;
            // ... and centred where the block is, to a tenth of a pixel (with clear edges, which cut a block
            // in the middle evenly on every side).
            if (edges == BoxBlur::Edges::transparent) {
                EXPECT_NEAR(mx / mass, block.left() + (block.width() - 1) / 2.0, 0.1) << what;
                EXPECT_NEAR(my / mass, block.top() + (block.height() - 1) / 2.0, 0.1) << what;
            }
        }
        QImage flat(one.size, QImage::Format_ARGB32_Premultiplied);
        flat.fill(qRgba(40, 80, 120, 160));
        BoxBlur::blurWide(flat, one.sigma, BoxBlur::Edges::extend);
        for (int y = 0; y < one.size.height(); ++y)
            for (int x = 0; x < one.size.width(); ++x)
                ASSERT_EQ(flat.pixel(x, y), qRgba(40, 80, 120, 160))
                    << one.size.width() << " at " << x << "," << y;
    }
}
