#pragma once

// The largest difference of any colour channel between two images (the largest int for images of two sizes):
// the same drawing made straight on a window and through a picture of it, or scaled by two renderers, can
// differ by a rounding step on blended edges.

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <limits>

inline int largestChannelDifference(const QImage &first, const QImage &second)
{
    if (first.size() != second.size())
        return std::numeric_limits<int>::max();
    const QImage a = first.convertToFormat(QImage::Format_ARGB32);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}
