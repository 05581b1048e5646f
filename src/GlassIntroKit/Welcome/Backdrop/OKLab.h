#pragma once

#include <QColor>

namespace GlassIntroKit {

// The perceptual OKLab colour space (Björn Ottosson's matrices), in which the welcome mixes its colours.
struct OKLab {
    double L = 0;
    double a = 0;
    double b = 0;

    // From and to sRGB components in 0...1; the way back clamps to the sRGB gamut.
    static OKLab fromLinearSRGB(double r, double g, double b);
    static OKLab fromColor(const QColor &color);
    QColor toColor() const;
    // toColor().rgb(), found without a power function per channel.
    QRgb toRgb() const;

    static OKLab lerp(const OKLab &from, const OKLab &to, double t);
    // `amount` of `other` and the rest of `color`, mixed in OKLab (opacity 1).
    static QColor mix(const QColor &color, const QColor &other, double amount);

    bool operator==(const OKLab &) const = default;
};

} // namespace GlassIntroKit
