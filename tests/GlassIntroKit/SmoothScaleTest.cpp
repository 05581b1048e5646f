#include "GlassIntroKit/Glass/SmoothScale.h"

#include <QImage>
#include <QRandomGenerator>

#include <cstring>

#include <gtest/gtest.h>

using namespace GlassIntroKit;

namespace {

// A premultiplied picture with every kind of pixel the glass scales: clear, opaque white (whose weighted
// sums pass the largest signed 32-bit number), soft edges and noise in every channel.
QImage picture(const QSize &size, quint32 seed)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int band = (x / 5 + y / 3) % 4;
            int a = band == 0 ? 0 : band == 1 ? 255 : int(random.bounded(256));
            const auto channel = [&] { return band == 1 ? 255 : int(random.bounded(a + 1)); };
            const int r = channel(), g = channel(), b = channel();
            line[x] = qRgba(r, g, b, a);
        }
    }
    return image;
}

// The first differing pixel, as text, or empty when the bytes are the same.
std::string firstDifference(const QImage &ours, const QImage &qt)
{
    if (ours.size() != qt.size() || ours.format() != qt.format())
        return "size or format differs";
    for (int y = 0; y < qt.height(); ++y) {
        if (std::memcmp(ours.constScanLine(y), qt.constScanLine(y), size_t(qt.width()) * 4) == 0)
            continue;
        for (int x = 0; x < qt.width(); ++x) {
            if (ours.pixel(x, y) != qt.pixel(x, y))
                return "at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                       QString::number(ours.pixel(x, y), 16).toStdString() + " instead of " +
                       QString::number(qt.pixel(x, y), 16).toStdString();
        }
    }
    return {};
}

} // namespace

// Byte for byte what Qt's smooth scaling gives, at the halvings and doublings of the wide blur (even and
// odd sizes, so the steps are not whole), at the sizes of glass pieces and of the scene's bands, and at
// uneven ratios both ways.
TEST(SmoothScale, GivesTheBytesOfQtsSmoothScaling)
{
    struct Case {
        QSize from;
        QSize to;
    };
    const Case cases[] = {
        {{8, 8}, {4, 4}},         {{9, 11}, {4, 5}},         {{4, 5}, {9, 11}},
        {{4, 4}, {8, 8}},         {{200, 120}, {100, 60}},   {{100, 60}, {200, 120}},
        {{301, 157}, {150, 78}},  {{150, 78}, {301, 157}},   {{734, 529}, {367, 264}},
        {{367, 264}, {734, 529}}, {{1200, 260}, {600, 130}}, {{600, 130}, {1200, 260}},
        {{100, 37}, {37, 20}},    {{37, 20}, {100, 37}},     {{90, 90}, {29, 31}},
        {{13, 17}, {13, 17}},     {{1, 1}, {7, 3}},          {{640, 2}, {320, 1}},
    };
    quint32 seed = 1;
    for (const Case &c : cases) {
        const QImage source = picture(c.from, seed++);
        QImage ours;
        ASSERT_TRUE(SmoothScale::scale(source, c.to, ours))
            << c.from.width() << "x" << c.from.height() << " to " << c.to.width() << "x" << c.to.height();
        const QImage qt = source.scaled(c.to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_EQ(firstDifference(ours, qt), "")
            << c.from.width() << "x" << c.from.height() << " to " << c.to.width() << "x" << c.to.height();
    }
}

// The target's buffer is written over when it is the caller's alone, and left alone when another image
// shares it; what the scaler does not do as Qt does, it refuses without touching the target.
TEST(SmoothScale, WritesOnlyATargetOfItsOwnAndRefusesWhatItDoesNotDo)
{
    const QImage source = picture(QSize(64, 48), 7);
    QImage target(QSize(32, 24), QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    const uchar *own = target.constBits();
    ASSERT_TRUE(SmoothScale::scale(source, QSize(32, 24), target));
    EXPECT_EQ(target.constBits(), own);
    EXPECT_EQ(firstDifference(target, source.scaled(32, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
              "");

    QImage shared = target;
    const QImage before = shared.copy();
    ASSERT_TRUE(SmoothScale::scale(picture(QSize(64, 48), 8), QSize(32, 24), target));
    EXPECT_EQ(firstDifference(shared, before), "");
    EXPECT_NE(firstDifference(target, before), "");

    const QImage unchanged = target.copy();
    EXPECT_FALSE(SmoothScale::scale(source, QSize(128, 24), target)); // wider but shorter
    EXPECT_FALSE(SmoothScale::scale(source.convertToFormat(QImage::Format_RGB888), QSize(32, 24), target));
    EXPECT_FALSE(SmoothScale::scale(QImage(), QSize(32, 24), target));
    EXPECT_EQ(firstDifference(target, unchanged), "");
}
