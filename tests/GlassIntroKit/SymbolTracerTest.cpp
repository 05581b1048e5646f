#include "GlassIntroKit/Glass/SymbolTracer.h"
#include "GlassIntroKit/Glass/SymbolCatalog.h"
#include "GlassIntroKit/Glass/SymbolOutlines.h"

#include "support/TaskRunner.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <initializer_list>

using namespace GlassIntroKit;

namespace {

CoverageMask maskOf(std::initializer_list<std::initializer_list<int>> rows)
{
    CoverageMask mask{int(rows.begin()->size()), int(rows.size()), {}};
    for (const auto &row : rows)
        for (int v : row)
            mask.values.append(char(v));
    return mask;
}

// The area the outline covers when filled as drawn, measured on a fine raster of its unit box.
double filledArea(const QPainterPath &outline)
{
    constexpr int side = 1000;
    QImage image(side, side, QImage::Format_Alpha8);
    image.fill(0);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(side / 2.0, side / 2.0);
        painter.scale(side, side);
        painter.fillPath(outline, Qt::black);
    }
    double covered = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            covered += image.constScanLine(y)[x] / 255.0;
    return covered / (double(side) * side);
}

} // namespace

TEST(SymbolTracer, NothingCoveredGivesNoOutline)
{
    EXPECT_FALSE(SymbolTracer::outline(CoverageMask{}));
    EXPECT_FALSE(SymbolTracer::outline(maskOf({{0, 0, 0}, {0, 127, 0}})));
    const auto outlines = TestSupport::runTask(SymbolOutlines::outlines({}));
    EXPECT_TRUE(outlines.isEmpty());
}

TEST(SymbolTracer, OnePixelIsADiamondInTheUnitBox)
{
    const CoverageMask pixel = maskOf({{255}});
    const QList<QPolygonF> contours = SymbolTracer::contours(pixel);
    ASSERT_EQ(contours.size(), 1);
    // The crossings lie half-way between the pixel's grid point (1, 1) and its empty neighbours; the walk
    // starts at the lowest edge (the vertical one above the pixel) and follows its first link.
    EXPECT_EQ(contours[0], QPolygonF({QPointF(1, 0.5), QPointF(0.5, 1), QPointF(1, 1.5), QPointF(1.5, 1)}));
    const auto outline = SymbolTracer::outline(pixel);
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->boundingRect(), QRectF(-0.5, -0.5, 1, 1));
    EXPECT_NEAR(filledArea(*outline), 0.5, 0.005);
    for (const QPointF corner : {QPointF(0, -0.5), QPointF(0.5, 0), QPointF(0, 0.5), QPointF(-0.5, 0)}) {
        bool found = false;
        for (int i = 0; i < outline->elementCount(); ++i)
            found = found || QPointF(outline->elementAt(i)) == corner;
        EXPECT_TRUE(found) << corner.x() << ", " << corner.y();
    }
}

TEST(SymbolTracer, ARingKeepsItsHole)
{
    // 16 × 16 covered pixels with a 6 × 6 hole: each square contour cuts its four corners by half a pixel.
    CoverageMask ring{20, 20, QByteArray(400, 0)};
    for (int y = 2; y < 18; ++y)
        for (int x = 2; x < 18; ++x)
            if (x < 7 || x > 12 || y < 7 || y > 12)
                ring.values[y * 20 + x] = char(255);
    EXPECT_EQ(SymbolTracer::contours(ring).size(), 2);
    const auto outline = SymbolTracer::outline(ring);
    ASSERT_TRUE(outline);
    EXPECT_FALSE(outline->contains(QPointF(0, 0)));
    EXPECT_TRUE(outline->contains(QPointF(0.4, 0)));
    const double expected = ((16 * 16 - 0.5) - (6 * 6 - 0.5)) / (16.0 * 16);
    EXPECT_NEAR(filledArea(*outline) / expected, 1, 0.01);
}

TEST(SymbolTracer, SaddleCellsJoinOnlyThroughACoveredCentre)
{
    struct Row {
        int off; // the two uncovered corners
        int contours;
    };
    // Centre averages 0.5 (separate), 0.59 and 0.7 (joined).
    for (const Row &r : {Row{0, 2}, Row{46, 1}, Row{102, 1}}) {
        EXPECT_EQ(SymbolTracer::contours(maskOf({{255, r.off}, {r.off, 255}})).size(), r.contours) << r.off;
        EXPECT_EQ(SymbolTracer::contours(maskOf({{r.off, 255}, {255, r.off}})).size(), r.contours) << r.off;
    }
}

TEST(SymbolOutlines, TracesEveryCatalogueSymbolOnceByName)
{
    QStringList names = SymbolCatalog::names();
    ASSERT_EQ(names.size(), 21);
    names << names.first() << QStringLiteral("no.such.symbol");
    const auto outlines = TestSupport::runTask(SymbolOutlines::outlines(names));
    EXPECT_EQ(outlines.size(), 21);
    EXPECT_FALSE(outlines.contains(QStringLiteral("no.such.symbol")));
    for (auto it = outlines.cbegin(); it != outlines.cend(); ++it) {
        const QRectF box = it->boundingRect();
        EXPECT_NEAR(std::max(box.width(), box.height()), 1, 1e-9) << it.key().toStdString();
        EXPECT_NEAR(box.center().x(), 0, 1e-9) << it.key().toStdString();
        EXPECT_NEAR(box.center().y(), 0, 1e-9) << it.key().toStdString();
    }
    // A symbol drawn at 150 points with 4 to spare at two pixels a point.
    const auto star = SymbolOutlines::mask(QStringLiteral("star.fill"));
    ASSERT_TRUE(star);
    EXPECT_EQ(star->width, 316);
    EXPECT_EQ(star->height, 316);
}
