#include "GlassIntroKit/Glass/BoxBlur.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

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
