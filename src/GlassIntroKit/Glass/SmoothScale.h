#pragma once

class QImage;
class QSize;

namespace GlassIntroKit {

// Area-averaging scaling of premultiplied 32-bit images, smaller on both axes or larger on both, giving the
// very bytes Qt's smooth scaling (QImage::scaled with Qt::SmoothTransformation) gives: the frames the glass
// and the scene draw are recorded byte for byte. It differs in how it gets there: one thread, the weights
// of each axis worked out once, the rows of a reduction summed once for every column, and the result
// written into a buffer the caller keeps.
struct SmoothScale {
    // Scales `source` (ARGB32 premultiplied) to `size` into `target`, which is reused when it already has
    // that size and format and is not shared, and made afresh otherwise. Returns false, leaving `target`
    // alone, for what it does not do the same as Qt's: a size smaller on one axis and larger on the other,
    // another format, an empty image.
    static bool scale(const QImage &source, const QSize &size, QImage &target);
};

} // namespace GlassIntroKit
