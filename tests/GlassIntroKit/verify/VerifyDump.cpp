// Prints numbers of the intro kit as JSON for the outside checks in this folder.
//   glassintro-verify-dump spring PERIOD DAMPING STEP END   the spring curve sampled from 0 to END
//   glassintro-verify-dump lettering                        the word's flattened points, samples, anchors
//   glassintro-verify-dump outline                          a busy glass outline: its parts and its area
//   glassintro-verify-dump contours                         test masks and their traced contours
//   glassintro-verify-dump masks DIR                        each catalogue symbol's mask as DIR/NAME.pgm
//   glassintro-verify-dump glyphs WORD                      each letter's outline bounds at the layout size
#include "GlassIntroKit/Glass/GlassLettering.h"
#include "GlassIntroKit/Glass/SymbolCatalog.h"
#include "GlassIntroKit/Glass/SymbolOutlines.h"
#include "GlassIntroKit/Glass/SymbolTracer.h"
#include "GlassIntroKit/Motion/Ease.h"
#include "GlassIntroKit/Welcome/Model/HelloLettering.h"
#include "GlassIntroKit/Welcome/Rendering/GlassFrame.h"
#include "GlassIntroKit/Welcome/Rendering/PathShapes.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace GlassIntroKit;

// Writes a JSON array of [x, y] pairs. Seventeen significant digits are enough to read back the
// same double, so an outside check works on the exact values. An empty list prints as [].
void printPoints(const QList<QPointF> &points)
{
    std::printf("[");
    for (qsizetype i = 0; i < points.size(); ++i)
        std::printf("%s[%.17g, %.17g]", i ? ", " : "", points[i].x(), points[i].y());
    std::printf("]");
}

// Nests printPoints one level deeper, one array per polygon, so separate outlines and holes stay
// apart for the reader.
void printPolygons(const QList<QPolygonF> &polygons)
{
    std::printf("[");
    for (qsizetype i = 0; i < polygons.size(); ++i) {
        std::printf("%s", i ? ", " : "");
        printPoints(QList<QPointF>(polygons[i].begin(), polygons[i].end()));
    }
    std::printf("]");
}

// Needs no QGuiApplication, unlike the commands that paint, load symbols or lay out text. The
// pieces are printed in turn as one object, so their order here is the order of the keys.
int lettering()
{
    std::printf("{\"flattened\": ");
    printPoints(HelloLettering::flattened(HelloLettering::centerline()));
    std::printf(", \"samples\": ");
    printPoints(HelloLettering::samples());
    std::printf(", \"anchors\": [");
    const QList<double> &anchors = HelloLettering::anchors();
    for (qsizetype i = 0; i < anchors.size(); ++i)
        std::printf("%s%.17g", i ? ", " : "", anchors[i]);
    std::printf("]}\n");
    return 0;
}

// Word, symbol mark with an open aperture, orb, wires, beads and tiles, overlapping one another. Printed as
// the primitives a geometry library can rebuild on its own, and the area that filling our outline covers.
int outline(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // The canvas has the size of the image below, so one canvas unit is one pixel. The 0.76 goes
    // to both the canvas and the mark outline and comes back in m further down; the three must
    // change together.
    IntroContext context{IntroCanvas{QSizeF(1000, 800), 0.76, std::nullopt},
                         GlassIntroMarkOutline(GlassIntroMarkOutline::Symbol{"s"}, 0.76)};
    QPainterPath square;
    // A unit square centred on the origin stands for the symbol, a shape any geometry library can
    // rebuild. Its key "s" has to match the outline's symbol and markSymbol.
    square.addRect(QRectF(-0.5, -0.5, 1, 1));
    context.markSymbol = "s";
    context.outlines.insert("s", square);
    const HelloLayout layout = HelloLayout::resting(context.canvas);
    GlassFrame g;
    // The values set on this frame are repeated as plain numbers in the expected parts below: 0.95
    // in the word's width, (760, 300) in the mark's placing, and 120 in the circles. Changing one
    // here alone makes the printed parts disagree with the printed area.
    g.from = 0.05;
    g.through = 0.95;
    g.travel = QSizeF(0, 40);
    g.markCenter = QPointF(760, 300);
    g.markGrowth = 0.9;
    g.apertureOpening = 1;
    g.orbDiameter = 120;
    QPainterPath wire;
    wire.moveTo(200, 600);
    wire.cubicTo(400, 400, 600, 750, 800, 450);
    g.wires = {wire};
    // The beads sit on the two ends of the wire, so these shapes overlap and the area is smaller
    // than the sum of the parts.
    g.beads = {QPointF(200, 600), QPointF(800, 450)};
    g.nodes = {{QRectF(420, 520, 140, 90), 20}};
    const double d = context.canvas.markDimension();

    QImage image(1000, 800, QImage::Format_Alpha8);
    // A new QImage holds undefined bytes, and any leftover value would count as covered area.
    image.fill(0);
    {
        // The painter lives in a scope of its own so that it has finished with the image before
        // the rows are read.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(g.path(layout, d, context), Qt::black);
    }
    // Adds up coverage: a full pixel (255) counts 1 and an edge pixel of 128 about 0.5. With one
    // pixel per canvas unit, the sum is an area in square canvas units.
    double area = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            area += line[x] / 255.0;
    }
    const double m = d * 0.76;
    const double w0 = layout.restingStrokeWidth();
    // Blends the mark's size from the stroke width w0 to its full size m, as a share of m. A
    // markGrowth of 0 gives w0 / m and 1 gives 1; the 0.9 used here gives 0.9 + 0.1 * w0 / m.
    const double growth = (w0 + g.markGrowth * (m - w0)) / m;
    const QPainterPath word =
        layout.centerline(g.from, g.through).translated(g.travel.width(), g.travel.height());
    const QPainterPath mark =
        context.markOutline.path(QRectF(760 - d / 2, 300 - d / 2, d, d), g.apertureOpening, square);
    // QTransform applies the last call to a point first: the mark's centre moves to the origin,
    // the scale acts, and the centre moves back. So (760, 300) stays put, and a point 100 to its
    // right ends 100 * growth to its right.
    QTransform grow;
    grow.translate(760, 300);
    grow.scale(growth, growth);
    grow.translate(-760, -300);
    std::printf("{\"area\": %.17g, \"word\": ", area);
    // The word is printed as a centre line, with its stroke width given separately. value(0)
    // yields an empty polygon if the path has no subpath.
    printPoints(word.toSubpathPolygons().value(0));
    // The stroke is up to 24 % wider than w0 at the start and eases to w0 as through reaches 1,
    // along t³(t(6t - 15) + 10). At t = 0.95 the curve is about 0.99884, so the width is about
    // 1.00028 * w0.
    std::printf(", \"wordWidth\": %.17g, \"mark\": ",
                (1 + 0.24 * (1 - 0.95 * 0.95 * 0.95 * (0.95 * (6 * 0.95 - 15) + 10))) * w0);
    // The mark is scaled before it is flattened, so its curves are split into lines at the size
    // they are drawn.
    printPolygons(grow.map(mark).toSubpathPolygons());
    // Each circle is centre x, centre y and diameter: first the orb, then the two beads.
    std::printf(", \"circles\": [[760, 300, 120], [200, 600, 16], [800, 450, 16]], \"wire\": ");
    printPoints(wire.toSubpathPolygons().value(0));
    std::printf(", \"tile\": ");
    printPolygons(PathShapes::continuousRect(g.nodes[0].rect, g.nodes[0].cornerRadius).toSubpathPolygons());
    std::printf("}\n");
    return 0;
}

// Prints the mask's bytes next to the contours traced from that same mask, so a checker can trace
// the values on its own and compare. The cast to unsigned char keeps 255 from printing as -1 where
// char is signed.
void printMask(const CoverageMask &mask)
{
    std::printf("{\"width\": %d, \"height\": %d, \"values\": [", mask.width, mask.height);
    for (qsizetype i = 0; i < mask.values.size(); ++i)
        std::printf("%s%d", i ? ", " : "", int(static_cast<unsigned char>(mask.values[i])));
    std::printf("], \"contours\": ");
    printPolygons(SymbolTracer::contours(mask));
    std::printf("}");
}

// Smooth shapes (a soft disc, a ring, two blobs) and a symbol, each with its contours.
int contours(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QList<CoverageMask> masks;
    // Paints one shape on a cleared image and appends its mask. The painter is ended by hand
    // because the image is read before the painter goes out of scope.
    const auto painted = [&masks](int w, int h, const std::function<void(QPainter &)> &paint) {
        QImage image(w, h, QImage::Format_Alpha8);
        image.fill(0);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter);
        painter.end();
        masks.append(CoverageMask::fromImage(image));
    };
    // The fractional position and size leave partly covered pixels along the edge, which gives the
    // tracer grey steps to place its line in.
    painted(40, 30, [](QPainter &p) {
        p.setBrush(Qt::black);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(5.3, 4.1, 27.7, 21.2));
    });
    // The path keeps Qt's default odd-even fill, so the inner ellipse cuts a hole instead of being
    // filled over. This is the case with one contour inside another.
    painted(50, 50, [](QPainter &p) {
        QPainterPath ring;
        ring.addEllipse(QRectF(4.5, 4.5, 41, 41));
        ring.addEllipse(QRectF(15.2, 14.7, 19, 20));
        p.fillPath(ring, Qt::black);
    });
    // The first blob ends at x = 23.5 and the second starts at 31.2, so an empty gap divides them
    // and the mask has two separate shapes.
    painted(60, 30, [](QPainter &p) {
        p.setBrush(Qt::black);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(3.5, 5.2, 20, 18));
        p.drawRoundedRect(QRectF(31.2, 3.7, 24, 22), 6, 6);
    });
    masks.append(*SymbolOutlines::mask(QStringLiteral("star.fill")));
    std::printf("[");
    for (qsizetype i = 0; i < masks.size(); ++i) {
        std::printf("%s", i ? ", " : "");
        printMask(masks[i]);
    }
    std::printf("]\n");
    return 0;
}

// DIR has to exist already, since saving an image creates no folders. The first failed save ends
// the run with 1, and the names printed until then are the files that were written.
int masks(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[2]);
    for (const QString &name : SymbolCatalog::names()) {
        const CoverageMask mask = *SymbolOutlines::mask(name);
        // Every pixel is set from the mask in the loops, so the image needs no clearing first. The
        // mask value becomes the grey level unchanged.
        QImage image(mask.width, mask.height, QImage::Format_Grayscale8);
        for (int y = 0; y < mask.height; ++y)
            for (int x = 0; x < mask.width; ++x)
                image.scanLine(y)[x] = mask.at(x, y);
        if (!image.save(dir + QLatin1Char('/') + name + QStringLiteral(".pgm")))
            return 1;
        std::printf("%s\n", qPrintable(name));
    }
    return 0;
}

// Each letter is laid out by itself, so its box does not depend on its neighbours or on its place
// in the word. The four numbers are the edges left, top, right and bottom, not a width and height.
int glyphs(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString word = QString::fromUtf8(argv[2]);
    std::printf("{\"family\": \"%s\", \"size\": %.17g, \"glyphs\": [", qPrintable(GlassLettering::family()),
                GlassLettering::layoutSize);
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QRectF box = GlassLettering::laidOut(word.mid(i, 1)).boundingRect();
        std::printf("%s[\"%s\", %.17g, %.17g, %.17g, %.17g]", i ? ", " : "", qPrintable(word.mid(i, 1)),
                    box.left(), box.top(), box.right(), box.bottom());
    }
    std::printf("]}\n");
    return 0;
}

} // namespace

// A command runs only when both its name and its argument count match; otherwise control falls
// through to the usage text and exit code 2. The handlers can therefore read argv[2] without
// checking it.
int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "lettering") == 0)
        return lettering();
    if (argc == 2 && std::strcmp(argv[1], "outline") == 0)
        return outline(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "contours") == 0)
        return contours(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "masks") == 0)
        return masks(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "glyphs") == 0)
        return glyphs(argc, argv);
    if (argc == 6 && std::strcmp(argv[1], "spring") == 0) {
        const double period = std::atof(argv[2]);
        const double damping = std::atof(argv[3]);
        const double step = std::atof(argv[4]);
        const double end = std::atof(argv[5]);
        std::printf("[");
        // Rounds to the nearest count, because the division can fall just short: 0.3 / 0.1 gives
        // 2.9999999999999996, which would be cut to 2. Here it becomes 3, and the inclusive loop
        // prints four samples, at 0, 0.1, 0.2 and 0.3.
        const int count = int(end / step + 0.5);
        for (int i = 0; i <= count; ++i) {
            // Multiplying, rather than adding the step each time, keeps rounding errors from
            // piling up over a long curve.
            const double t = i * step;
            std::printf("%s[%.17g, %.17g]", i ? ", " : "", t,
                        GlassIntroKit::Ease::spring(t, period, damping));
        }
        std::printf("]\n");
        return 0;
    }
    // Goes to stderr so that a reader of stdout never takes the usage text for data.
    std::fprintf(
        stderr,
        "usage: glassintro-verify-dump spring PERIOD DAMPING STEP END | lettering | outline | contours | "
        "masks DIR | glyphs WORD\n");
    return 2;
}
