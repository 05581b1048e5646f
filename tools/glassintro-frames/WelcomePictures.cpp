/*
 * Draws the kit's sprites, page chains, traced symbols, backdrops and physics into image files at
 * chosen times instead of on a running clock. Four of the five entry functions hand their pictures
 * to a Sheet, which saves each one and at the end composes them into a contact sheet; the physics
 * one overlays many moments in a single image. The page chain and the physics picture trace their
 * symbols first and pass the outlines on through pageContext(), because the motions are built from
 * that context. Results are 0 for success, 1 when the final picture cannot be saved and 2 for
 * refused arguments.
 */
#include "WelcomePictures.h"

#include "../common/ContactSheet.h"
#include "../common/PageKinds.h"
#include "../common/SampleCard.h"

#include "GlassIntroKit/Glass/SymbolCatalog.h"
#include "GlassIntroKit/Glass/SymbolOutlines.h"
#include "GlassIntroKit/Glass/SymbolTracer.h"
#include "GlassIntroKit/Welcome/Backdrop/WelcomeBackdrop.h"
#include "GlassIntroKit/Welcome/Model/WelcomeContent.h"
#include "GlassIntroKit/Welcome/Model/WelcomePlayer.h"
#include "GlassIntroKit/Welcome/Motions/Physics/PhysicsMotion.h"
#include "GlassIntroKit/Welcome/Rendering/FrameRenderer.h"
#include "GlassIntroKit/Welcome/Rendering/MarkSpriteRenderer.h"
#include "GlassIntroKit/Welcome/Rendering/PathShapes.h"

#include <QDir>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

using namespace GlassIntroKit;

namespace {

// A fixed backdrop with enough structure for glass to show what it refracts.
QImage backdrop(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient base(0, 0, size.width(), size.height());
    base.setColorAt(0, QColor(38, 52, 110));
    base.setColorAt(0.5, QColor(96, 60, 130));
    base.setColorAt(1, QColor(200, 110, 90));
    painter.fillRect(image.rect(), base);
    painter.setPen(QPen(QColor(255, 255, 255, 40), 2));
    // Starting a full height left of the image lets the 45-degree lines reach the lower left
    // corner too. For 320 by 220 the starts run from -220 to 312, 20 lines in all.
    for (int x = -size.height(); x < size.width(); x += 28)
        painter.drawLine(QPointF(x, 0), QPointF(x + size.height(), size.height()));
    return image;
}

QImage drawFrame(const IntroFrame &frame, const QSize &size, const WelcomeContent &content)
{
    QImage image = backdrop(size);
    QPainter painter(&image);
    FrameRenderer::paint(painter, frame, QSizeF(size), content);
    return image;
}

// Collects the pictures of one run. add() saves a picture as its own file and keeps it as a
// labelled cell; finish() composes the cells, and only the saving of that sheet decides the return
// code.
struct Sheet {
    QString out;
    QList<ContactSheet::Cell> cells;

    void add(const QString &name, const QString &label, const QImage &image)
    {
        ContactSheet::save(image, QDir(out).filePath(name + QStringLiteral(".png")));
        cells.append({image, label});
    }
    int finish(const QString &name, int columns, int width) const
    {
        const QString path = QDir(out).filePath(name);
        if (!ContactSheet::save(ContactSheet::compose(cells, columns, width), path))
            return 1;
        std::printf("%s\n", qPrintable(path));
        return 0;
    }
};

// Half the shorter side as corner radius gives fully rounded ends: a piece of 200 by 120 gets
// radius 60.
GlassPiece blob(const QString &id, const QRectF &rect, double tint = 0)
{
    return GlassPiece{id, PathShapes::continuousRect(rect, std::min(rect.width(), rect.height()) / 2), 0, 1,
                      tint};
}

// Traced here, in order, where the welcome view traces them on a worker while it waits.
QHash<QString, QPainterPath> traced(const WelcomeContent &content)
{
    // A symbol without a mask or without an outline gets no entry, so users of the map must allow
    // for a missing name.
    QHash<QString, QPainterPath> outlines;
    for (const QString &name : content.tracedSymbols())
        if (const auto mask = SymbolOutlines::mask(name))
            if (const auto outline = SymbolTracer::outline(*mask))
                outlines.insert(name, *outline);
    return outlines;
}

// The page may be content.pages.size(), as for rest and finale, or 0 with no pages at all: symbols
// and graph then keep their defaults, while centerSymbol() and sceneLook() are still asked with
// that number and must accept it.
IntroContext pageContext(const WelcomeContent &content, const QSizeF &canvasSize, int page,
                         const QHash<QString, QPainterPath> &outlines)
{
    // The canvas and textTop below take the same 72 per cent of the height, 576 for a height of
    // 800, and have to change together.
    IntroContext c{IntroCanvas{canvasSize, content.mark.bodyDiameterRatio, 0.72 * canvasSize.height()},
                   content.mark.outline};
    c.page = page;
    c.outlines = outlines;
    c.markSymbol = content.markSymbol();
    c.centerSymbol = content.centerSymbol(page);
    c.scene = content.sceneLook(page);
    c.words = content.finale;
    c.textTop = 0.72 * canvasSize.height();
    if (page >= 0 && page < content.pages.size()) {
        c.symbols = content.pages[page].symbols;
        c.graph = content.pages[page].graph;
    }
    return c;
}

} // namespace

// Draws one small frame per sprite kind or setting. The coordinates are fixed for a cell of 320 by
// 220, so another cell size means moving them all.
int writeSprites(const QString &out)
{
    const QSize cell(320, 220);
    GlassIntro intro(QStringLiteral("Tarsel"));
    intro.pages = {GlassIntroPage::cardPage(QStringLiteral("c"), QString(), &sampleCard)};
    const WelcomeContent content(intro);
    Sheet sheet{out, {}};

    for (const double tint : {0.0, 0.3}) {
        IntroFrame frame;
        frame.glass = {blob(QStringLiteral("a"), QRectF(60, 50, 200, 120), tint)};
        sheet.add(QStringLiteral("sprite-tint-%1").arg(tint, 0, 'f', 1),
                  QStringLiteral("glass, tint %1").arg(tint), drawFrame(frame, cell, content));
    }
    for (const bool joined : {true, false}) {
        IntroFrame frame;
        // The first piece ends at x 150 and the second starts at 180, which is the 30 in the
        // label. The same pair goes into glass or looseGlass, so the two pictures differ only in
        // the list used.
        const QList<GlassPiece> pieces = {blob(QStringLiteral("a"), QRectF(40, 60, 110, 100)),
                                          blob(QStringLiteral("b"), QRectF(180, 60, 100, 100))};
        (joined ? frame.glass : frame.looseGlass) = pieces;
        sheet.add(joined ? QStringLiteral("sprite-merged") : QStringLiteral("sprite-loose"),
                  joined ? QStringLiteral("glass, 30 apart") : QStringLiteral("loose glass, 30 apart"),
                  drawFrame(frame, cell, content));
    }
    for (const double progress : {0.2, 0.5, 0.8}) {
        IntroFrame frame;
        frame.glass = {blob(QStringLiteral("icon"), QRectF(90, 40, 140, 140))};
        // blob() would round this square by 70; the path is replaced so that it has the same
        // rectangle and radius of 32 as the sheen laid over it.
        frame.glass[0].path = PathShapes::continuousRect(QRectF(90, 40, 140, 140), 32);
        frame.sheens = {SheenSprite{QStringLiteral("sheen"), QRectF(90, 40, 140, 140), 32, progress}};
        sheet.add(QStringLiteral("sprite-sheen-%1").arg(progress, 0, 'f', 1),
                  QStringLiteral("sheen %1").arg(progress), drawFrame(frame, cell, content));
    }
    {
        IntroFrame frame;
        for (int i = 0; i < 40; ++i) {
            // A fixed turn per index and a radius growing with the square root spread the points
            // in a spiral, the same on every run. The last radius is about 137, and the vertical
            // factor of 0.7 keeps the points within about 96 of the middle, inside the cell.
            const double a = i * 2.399963;
            const double r = 12 + 4 * std::sqrt(double(i)) * 5;
            frame.particles.append(ParticleSprite{QPointF(160 + r * std::cos(a), 110 + r * std::sin(a) * 0.7),
                                                  3.0 + (i % 4), 1 - i / 45.0});
        }
        frame.lines = {LineSprite{QStringLiteral("bar"), QPointF(160, 190), 180, 8, 0.9}};
        frame.symbols = {
            SymbolSprite{QStringLiteral("s"), QStringLiteral("star.fill"), QPointF(160, 110), 40}};
        sheet.add(QStringLiteral("sprite-particles"), QStringLiteral("particles, bar, symbol"),
                  drawFrame(frame, cell, content));
    }
    struct Step {
        const char *name;
        MarkSprite sprite;
    };
    MarkSprite colouring{QPointF(160, 110), 1, 1, 1, 0.0, 0.0, 1};
    QList<Step> steps;
    for (const double detail : {1.0, 0.5, 0.0})
        steps.append({"detail", MarkSprite{QPointF(160, 110), 1, detail}});
    for (const double colour : {0.3, 0.7, 1.0}) {
        // append() copies the sprite, so one object can serve all three steps. A colour of 0.7
        // also sets glow to 0.7 and swell to 1.035.
        colouring.colour = colour;
        colouring.glow = colour;
        colouring.swell = 1 + 0.05 * colour;
        steps.append({"colour", colouring});
    }
    for (const Step &step : steps) {
        QImage image = backdrop(cell);
        QPainter painter(&image);
        MarkSpriteRenderer::paint(painter, step.sprite, content.mark,
                                  IntroCanvas{QSizeF(cell), content.mark.bodyDiameterRatio, std::nullopt});
        painter.end();
        // colour is optional and tested for presence, not for value: a sprite that has one is
        // labelled by it, the others by their detail.
        const double value = step.sprite.colour ? *step.sprite.colour : step.sprite.detail;
        sheet.add(QStringLiteral("sprite-mark-%1-%2").arg(QLatin1String(step.name)).arg(value, 0, 'f', 1),
                  QStringLiteral("mark, %1 %2").arg(QLatin1String(step.name)).arg(value), image);
    }
    // The position in this array is the number put into look.shape, so its order decides which
    // name labels which shape; the loop's limit of 5 is its length.
    const char *shapes[] = {"cube", "sphere", "ring", "capsule", "cylinder"};
    for (int shape = 0; shape < 5; ++shape) {
        for (int level = 1; level <= 3; ++level) {
            IntroFrame frame;
            SceneSprite scene;
            scene.cubeCenter = QPointF(0.5, 0.5);
            scene.level = float(level);
            scene.sweep = 1;
            scene.yaw = 0.6f;
            scene.pitch = 0.35f;
            scene.look.shape = shape;
            frame.scene = scene;
            sheet.add(QStringLiteral("scene-%1-%2").arg(QLatin1String(shapes[shape])).arg(level),
                      QStringLiteral("%1, level %2").arg(QLatin1String(shapes[shape])).arg(level),
                      drawFrame(frame, cell, content));
        }
    }
    {
        IntroFrame frame;
        SceneSprite scene;
        scene.cubeCenter = QPointF(0.5, 0.5);
        scene.level = 3;
        scene.sweep = 0.5f;
        scene.yaw = 0.9f;
        scene.pitch = 0.3f;
        frame.scene = scene;
        sheet.add(QStringLiteral("scene-sweep"), QStringLiteral("level 3, sweep 0.5"),
                  drawFrame(frame, cell, content));
        // The frame of the sweep picture is used again with the sweep finished. The lens and the
        // glass circle share one centre, the middle of the cell, and must move together.
        frame.scene->sweep = 1;
        frame.scene->lensDiameter = 170;
        frame.scene->lensCenter = QPointF(160, 110);
        frame.glass = {
            GlassPiece{QStringLiteral("lens"), PathShapes::circle(QPointF(160, 110), 176), 0, 1, 0}};
        sheet.add(QStringLiteral("scene-lens"), QStringLiteral("through a lens"),
                  drawFrame(frame, cell, content));
    }
    return sheet.finish(QStringLiteral("sprites-sheet.png"), 5, 320);
}

// Plays a chain of pictures through the welcome's player and saves each frame. Order matters only
// among the page kinds: rest and finale just set flags, finale brings rest with it, and both come
// after the pages, so a chain of finale and graph plays graph, rest, finale.
int writePageChain(const QString &out, QStringList chain, int fps, const QSize &size)
{
    // The welcome always begins by carrying on from the launch's mark.
    if (chain.value(0) == QLatin1String("launch"))
        chain.removeFirst();
    if (fps <= 0 || size.isEmpty()) {
        std::fprintf(stderr, "fps and size must be positive\n");
        return 2;
    }
    GlassIntro intro(QStringLiteral("Tarsel"));
    bool ready = false;
    bool finale = false;
    for (const QString &name : chain) {
        if (name == QLatin1String("rest")) {
            ready = true;
        } else if (name == QLatin1String("finale")) {
            ready = finale = true;
        } else if (auto page = PageKinds::page(name, name.left(1), QString())) {
            intro.pages.append(std::move(*page));
        } else {
            std::fprintf(stderr, "unknown picture in the chain: %s\n", qPrintable(name));
            return 2;
        }
    }
    const WelcomeContent content(intro);
    const QSizeF canvasSize(size);
    const QHash<QString, QPainterPath> outlines = traced(content);
    const auto context = [&](int page) { return pageContext(content, canvasSize, page, outlines); };
    // The turns in order: each page, then the ready screen's rest, then the finale.
    struct Step {
        IntroPicture picture;
        // The index given to pageContext(); rest and finale use the page count, one past the last
        // page.
        int page;
    };
    QList<Step> steps;
    const int pages = int(content.pages.size());
    for (int i = 0; i < pages; ++i)
        steps.append({content.picture(i), i});
    if (ready)
        steps.append({IntroPicture::rest, pages});
    if (finale)
        steps.append({IntroPicture::finale, pages});
    // Each page is held for 0.8 s after it settles, then the next one is turned to; the frames are asked
    // of the player in clock order, as the welcome's clock would.
    constexpr double hold = 0.8;
    WelcomePlayer player = WelcomePlayer::launching(context(0));
    double next = hold;
    int turned = 0;
    Sheet sheet{out, {}};
    const QString prefix = QStringLiteral("page-%1x%2").arg(size.width()).arg(size.height());
    for (int i = 0;; ++i) {
        const double t = double(i) / fps;
        // Turns happen at their exact time, not at the frame's, so the motion does not depend on
        // fps. If a page settles at 2.35 the next turn is at 3.15, and at 10 fps the frame at 3.2
        // is the first to show it. The loop also handles several turns falling between two frames.
        while (turned < steps.size() && t >= next) {
            const Step step = steps[turned];
            const PictureMotionType &type = IntroPictureKind::motionType(step.picture);
            const WelcomePlayer::Turn turn =
                player.turn(next, {}, type.continues, type.arrivesEmpty,
                            [&](const IntroEntry &entry) { return type.make(entry, context(step.page)); });
            next = turn.settleTime + hold;
            ++turned;
        }
        // The last picture gets its hold as well. An empty chain has no turns and ends after the
        // first 0.8 s, which at 10 fps is 9 frames.
        if (turned == steps.size() && t > next)
            break;
        sheet.add(prefix + QStringLiteral("-%1").arg(i, 3, 10, QLatin1Char('0')), ContactSheet::timeLabel(t),
                  drawFrame(player.frame(t, {}), size, content));
    }
    return sheet.finish(prefix + QStringLiteral("-sheet.png"), 8, 240);
}

// Lays the traced outline over the mask it came from, so that a deviation shows as a red line off
// the grey shape. A symbol that gives no outline still gets its picture, without the line.
int writeTraced(const QString &out)
{
    Sheet sheet{out, {}};
    for (const QString &name : SymbolCatalog::names()) {
        const CoverageMask mask = *SymbolOutlines::mask(name);
        QImage image(mask.width, mask.height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < mask.height; ++y)
            for (int x = 0; x < mask.width; ++x) {
                // Full coverage of 255 becomes 64 and none becomes 255, so the symbol is dark grey
                // on white and the red line stays visible on both.
                const int v = 255 - mask.at(x, y) * 3 / 4;
                image.setPixel(x, y, qRgb(v, v, v));
            }
        const auto outline = SymbolTracer::outline(mask);
        if (outline) {
            // Back from the unit box to the mask's pixels: grid point (x + 1, y + 1) is the centre of pixel
            // (x, y).
            QRectF box;
            for (const QPolygonF &contour : SymbolTracer::contours(mask))
                box |= contour.boundingRect();
            const double side = std::max(box.width(), box.height());
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            // Grid point (11, 21) is the centre of pixel (10, 20), which the painter has at (10.5,
            // 20.5), so 0.5 comes off both coordinates.
            painter.translate(box.center() - QPointF(0.5, 0.5));
            painter.scale(side, side);
            painter.setPen(QPen(QColor(230, 20, 20), 1.5 / side));
            painter.drawPath(*outline);
        }
        sheet.add(QStringLiteral("trace-%1").arg(name), name, image);
    }
    return sheet.finish(QStringLiteral("trace-sheet.png"), 6, 240);
}

// Paints seven named palettes, then one style derived from a single colour, then a blend between
// the styles of two pages.
int writeBackdrops(const QString &out)
{
    const QSize cell(360, 240);
    Sheet sheet{out, {}};
    struct Palette {
        const char *name;
        const WelcomeBackdrop::Points &points;
        const WelcomeBackdrop::Colors &colors;
    };
    using B = WelcomeBackdrop;
    for (const Palette &p :
         {Palette{"dusk", B::duskPoints, B::duskColors}, Palette{"night", B::nightPoints, B::nightColors},
          Palette{"stage", B::stagePoints, B::stageColors},
          Palette{"circuit", B::circuitPoints, B::circuitColors},
          Palette{"impact", B::impactPoints, B::impactColors}, Palette{"dawn", B::dawnPoints, B::dawnColors},
          Palette{"ocean", B::oceanPoints, B::oceanColors}}) {
        const BackdropStyle style(p.points, p.colors, std::nullopt, B::solid(p.colors));
        QImage image(cell, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        WelcomeBackdrop({style}, 0, false, false).paint(painter, QSizeF(cell));
        // The solid colour of reduced transparency in the corner.
        painter.fillRect(QRectF(cell.width() - 56, cell.height() - 40, 44, 28), style.solid);
        painter.setPen(QColor(255, 255, 255, 140));
        painter.drawRect(QRectF(cell.width() - 56, cell.height() - 40, 44, 28));
        painter.end();
        sheet.add(QStringLiteral("backdrop-%1").arg(QLatin1String(p.name)), QString::fromLatin1(p.name),
                  image);
    }
    {
        const QColor around = QColor::fromRgbF(0.85f, 0.35f, 0.2f);
        const BackdropStyle style(GlassIntroBackground::color(around), IntroPicture::graph);
        QImage image(cell, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        WelcomeBackdrop({style}, 0, false, false).paint(painter, QSizeF(cell));
        // The nine colours as swatches, in point order.
        for (int i = 0; i < 9; ++i) {
            // Three columns and three rows of 22-pixel squares, 26 apart: i = 5 is column 2, row 1
            // and sits at (64, 38). style.colors needs at least nine entries.
            const QRectF swatch(12 + (i % 3) * 26, 12 + (i / 3) * 26, 22, 22);
            painter.fillRect(swatch, style.colors[i]);
            painter.setPen(QColor(255, 255, 255, 140));
            painter.drawRect(swatch);
        }
        painter.fillRect(QRectF(cell.width() - 56, cell.height() - 40, 44, 28), around);
        painter.end();
        sheet.add(QStringLiteral("backdrop-around"), QStringLiteral("colours around (0.85, 0.35, 0.2)"),
                  image);
    }
    {
        const QList<BackdropStyle> styles{
            BackdropStyle(GlassIntroBackground::automatic(), IntroPicture::mark),
            BackdropStyle(GlassIntroBackground::automatic(), IntroPicture::physics)};
        QImage image(cell, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        // 0.5 is the page position, halfway between the two styles in the list; the other pictures
        // have a single style and use 0.
        WelcomeBackdrop(styles, 0.5, false, false).paint(painter, QSizeF(cell));
        painter.end();
        sheet.add(QStringLiteral("backdrop-half"), QStringLiteral("night to impact, page 0.5"), image);
    }
    return sheet.finish(QStringLiteral("backdrops-sheet.png"), 3, 360);
}

// Draws a whole physics page in one image: the tiles' poses over time, then the impacts, then a
// line of totals.
int writePhysics(const QString &out, const QSize &size)
{
    if (size.isEmpty()) {
        std::fprintf(stderr, "size must be positive\n");
        return 2;
    }
    GlassIntro intro(QStringLiteral("Tarsel"));
    intro.pages.append(GlassIntroPage::physicsPage(QStringLiteral("p"), QString(), QStringList()));
    const WelcomeContent content(intro);
    const PhysicsMotion motion(Entry::FromSeed{}, pageContext(content, QSizeF(size), 0, traced(content)));
    const PhysicsReveal &reveal = motion.reveal();
    // End of the plotted time. reveal.frame() is asked on the page's clock, whereas impact times
    // lack the travel and get it added below.
    const double end = PhysicsReveal::travel + 3.4;

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(250, 250, 248));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const PhysicsFrame settled = reveal.frame(end);
    painter.fillRect(QRectF(settled.platformCenter.x() - settled.platformWidth / 2,
                            settled.platformCenter.y(), settled.platformWidth, 4),
                     QColor(60, 60, 60));
    // Every tenth of a second, older poses fainter; each tile in its own colour.
    const int steps = int(std::lround(end * 10));
    for (int step = 0; step <= steps; ++step) {
        const PhysicsFrame frame = reveal.frame(step / 10.0);
        for (const PhysicsNodeFrame &node : frame.nodes) {
            // The id picks the hue, so a tile keeps its colour through all poses and neighbouring
            // ids differ clearly: 0, 1, 2 and 3 give 0, 0.61, 0.22 and 0.83.
            QColor colour = QColor::fromHsvF(std::fmod(0.61 * node.id, 1.0), 0.8, 0.75);
            colour.setAlphaF(0.12 + 0.88 * step / steps);
            painter.save();
            painter.translate(node.center);
            painter.rotate(qRadiansToDegrees(node.angle));
            painter.setPen(QPen(colour, step == steps ? 2.5 : 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(
                QRectF(QPointF(-node.size.width() / 2, -node.size.height() / 2), node.size),
                node.cornerRadius, node.cornerRadius);
            painter.restore();
        }
    }
    // Impacts: a red ring as large as the hit is strong, with its time on the page's clock.
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    for (const RigidBodies::Impact &impact : reveal.impacts()) {
        const QPointF at(impact.point.x, impact.point.y);
        // A strength of 1000 gives a radius of 8; from 5000 on it stays at 24, so a hard hit does
        // not cover the picture.
        const double radius = 4 + std::min(impact.strength / 250, 20.0);
        painter.setPen(QPen(QColor(220, 30, 30), 2));
        painter.drawEllipse(at, radius, radius);
        painter.drawText(at + QPointF(radius + 3, -radius),
                         QStringLiteral("%1 s").arg(impact.time + PhysicsReveal::travel, 0, 'f', 2));
    }
    painter.setPen(QColor(40, 40, 40));
    // chosenTrial() counts from 0, so it is shown one higher: index 0 of 12 reads as trial 1 of
    // 12.
    painter.drawText(QPointF(12, 20),
                     QStringLiteral("%1x%2, every 0.1 s to %3 s; trial %4 of %5 kept, %6 impacts, "
                                    "%7 of %8 tiles settled")
                         .arg(size.width())
                         .arg(size.height())
                         .arg(end, 0, 'f', 2)
                         .arg(reveal.chosenTrial() + 1)
                         .arg(reveal.trials())
                         .arg(reveal.impacts().size())
                         .arg(reveal.settledCount(reveal.samples()))
                         .arg(settled.nodes.size()));
    painter.end();
    const QString path =
        QDir(out).filePath(QStringLiteral("physics-%1x%2.png").arg(size.width()).arg(size.height()));
    if (!ContactSheet::save(image, path))
        return 1;
    std::printf("%s\n", qPrintable(path));
    return 0;
}
