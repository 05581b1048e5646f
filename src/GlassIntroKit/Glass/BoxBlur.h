#pragma once

class QImage;

namespace GlassIntroKit {

// A Gaussian blur approximated by three box blurs in each direction, on premultiplied 32-bit images.
// Deterministic integer arithmetic: the same image and radius give the same bytes everywhere.
struct BoxBlur {
    enum class Edges {
        transparent, // pixels beyond the image are clear (shadows, masks)
        extend,      // pixels beyond the image repeat the border (grabs of a window)
    };
    // Blurs in place with the given standard deviation in device pixels; 0 or less leaves it unchanged.
    // The image is converted to ARGB32 premultiplied when it is not already.
    static void blur(QImage &image, double sigma, Edges edges = Edges::transparent);
    // A wide blur (3 pixels or more) done on a picture of half the size and scaled back: the result is soft
    // anyway and the work is a quarter. The halving averages 2 x 2 blocks and the way back interpolates
    // about pixel centres, both in integers, so a figure stays where it was. Narrower blurs go through
    // blur() unchanged.
    static void blurWide(QImage &image, double sigma, Edges edges = Edges::transparent);
};

} // namespace GlassIntroKit
