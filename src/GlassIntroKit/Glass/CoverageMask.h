#pragma once

#include <QByteArray>
#include <QImage>

namespace GlassIntroKit {

// One byte of coverage per pixel, rows from the top, `width` bytes per row: 0 empty, 255 fully covered.
struct CoverageMask {
    int width = 0;
    int height = 0;
    QByteArray values;

    // The alpha of an image, whatever its format.
    static CoverageMask fromImage(const QImage &image);
    unsigned char at(int x, int y) const { return static_cast<unsigned char>(values[y * width + x]); }
};

} // namespace GlassIntroKit
