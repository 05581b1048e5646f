#pragma once

#include "GlassIntroKit/Welcome/Rendering/IntroFrame.h"

#include <QString>

namespace GlassIntroKit {

// A frame as canonical text, one line per piece or sprite: ids, numbers rounded to 0.001, and for paths
// their bounds, element count and the summed signed area of their polygons. Two frames that draw alike
// give the same text on every machine, so motions can be pinned at a few times.
struct IntroFrameDigest {
    static QString of(const IntroFrame &frame);
    static QString number(double value);
    static QString path(const QPainterPath &path);
};

} // namespace GlassIntroKit
