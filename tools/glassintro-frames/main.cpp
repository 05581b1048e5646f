// glassintro-frames: draws the intro kit's pictures offscreen on a virtual clock and writes PNGs and a
// contact sheet. The same arguments give the same bytes.
//
//   glassintro-frames mark --out DIR [--cell 240]
//   glassintro-frames opening --out DIR [--size 1200x800] [--times 0,1.1,...] [--opening stage|mark]
//   glassintro-frames sprites --out DIR
//   glassintro-frames page --chain card,mark,finale --out DIR [--fps 10] [--size 1200x800]
//   glassintro-frames trace --out DIR
//   glassintro-frames backdrops --out DIR
#include "../common/ContactSheet.h"
#include "WelcomePictures.h"

#include "GlassIntroKit/API/StandardMark.h"
#include "GlassIntroKit/Launch/GlassIntroModifier.h"
#include "GlassIntroKit/Launch/LaunchProcessState.h"
#include "GlassIntroKit/Motion/VirtualIntroClock.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>

using namespace GlassIntroKit;

namespace {

// A stand-in application window: a sidebar, a toolbar strip and a few cards, all drawn in fixed colours.
class SampleHost : public QWidget {
public:
    // The two roles set here stay fixed whatever theme the platform supplies, so pictures agree
    // between machines.
    SampleHost()
    {
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(236, 236, 240));
        p.setColor(QPalette::Highlight, QColor(48, 116, 232));
        setPalette(p);
        setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Positions scale with the widget's size, while paddings, corner radii and bar heights are
        // fixed. The toolbar strip is filled after the sidebar and covers its top.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double w = width();
        const double h = height();
        p.fillRect(rect(), QColor(246, 246, 249));
        p.fillRect(QRectF(0, 0, w * 0.22, h), QColor(226, 228, 235));
        // The strip is capped at 44: a height of 800 would give 64 and is cut to 44, while a
        // height of 500 gives 40.
        p.fillRect(QRectF(0, 0, w, std::min(44.0, h * 0.08)), QColor(214, 218, 228));
        const QColor cards[] = {QColor(255, 140, 90), QColor(90, 170, 255), QColor(120, 200, 130),
                                QColor(190, 120, 230)};
        for (int i = 0; i < 4; ++i) {
            // i % 2 picks the column and i / 2 the row. At 1200x800, card 3 starts at x 312 + 444
            // = 756 and y 112 + 336 = 448 and measures 408 by 288, so it ends at 1164 by 736,
            // inside the canvas.
            const QRectF card(w * 0.26 + (i % 2) * w * 0.37, h * 0.14 + (i / 2) * h * 0.42, w * 0.34,
                              h * 0.36);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawRoundedRect(card, 12, 12);
            p.setBrush(cards[i]);
            p.drawRoundedRect(QRectF(card.x() + 12, card.y() + 12, card.width() - 24, card.height() * 0.45),
                              8, 8);
            p.setBrush(QColor(200, 202, 210));
            for (int line = 0; line < 3; ++line)
                p.drawRoundedRect(QRectF(card.x() + 12, card.y() + card.height() * (0.6 + 0.12 * line),
                                         (card.width() - 24) * (1.0 - 0.2 * line), 6),
                                  3, 3);
        }
        p.setBrush(QColor(190, 194, 206));
        for (int i = 0; i < 6; ++i)
            p.drawRoundedRect(QRectF(16, h * 0.14 + i * 28, w * 0.22 - 32, 10), 5, 5);
    }
};

// A new QImage holds uninitialised pixels, so the fill has to come before any painting.
QImage blankCell(int side, const QColor &background)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    return image;
}

// Draws the standard mark in three environments, its outline at three openings and four symbols,
// then puts all ten on one sheet. The return value follows the sheet's save alone.
int writeMarks(const QString &out, int side)
{
    QList<ContactSheet::Cell> cells;
    // Saves a picture and queues it for the sheet, which keeps the drawing order. Callers end
    // their painter first, so the image is complete when it is written and shared with the cell.
    const auto add = [&](const QString &name, const QString &label, const QImage &image) {
        ContactSheet::save(image, QDir(out).filePath(name + QStringLiteral(".png")));
        cells.append({image, label});
    };
    struct Look {
        const char *name;
        const char *label;
        IntroEnvironment environment;
        QColor background;
    };
    // The environments are filled by position: the dark look sets the third flag and the contrast
    // look the fourth. Reordering the fields of IntroEnvironment would change these pictures.
    for (const Look &look :
         {Look{"mark-light", "light", {}, QColor(240, 240, 244)},
          Look{"mark-dark", "dark", {false, false, true, false}, QColor(30, 30, 34)},
          Look{"mark-contrast", "increased contrast", {false, false, false, true}, QColor(240, 240, 244)}}) {
        QImage image = blankCell(side, look.background);
        QPainter painter(&image);
        GlassIntroMarkView::paint(painter, GlassIntroMark::standard(), QRectF(0, 0, side, side),
                                  look.environment);
        painter.end();
        add(QString::fromLatin1(look.name), QString::fromLatin1(look.label), image);
    }
    for (const double opening : {0.0, 0.5, 1.0}) {
        QImage image = blankCell(side, QColor(240, 240, 244));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        GlassIntroMarkView::paint(painter, GlassIntroMark::standard(), QRectF(0, 0, side, side), {});
        // The outline uses the same rectangle as the mark beneath it, so a shift between the two
        // shows. The fill's alpha of 60 out of 255 lets the mark show through.
        const QPainterPath outline = StandardMark::outline(QRectF(0, 0, side, side), opening);
        painter.fillPath(outline, QColor(255, 0, 0, 60));
        painter.setPen(QPen(Qt::red, 1.5));
        painter.drawPath(outline);
        painter.end();
        add(QStringLiteral("outline-%1").arg(opening, 0, 'f', 1),
            QStringLiteral("outline, opening %1").arg(opening, 0, 'f', 1), image);
    }
    struct Symbol {
        const char *name;
        QColor color;
    };
    for (const Symbol &symbol :
         {Symbol{"gamecontroller.fill", QColor(230, 40, 40)}, Symbol{"star.fill", QColor(250, 160, 0)},
          Symbol{"shippingbox.fill", QColor(150, 100, 50)}, Symbol{"checkmark", QColor(40, 170, 80)}}) {
        QImage image = blankCell(side, QColor(240, 240, 244));
        QPainter painter(&image);
        GlassIntroMarkView::paint(painter,
                                  GlassIntroMark::symbol(QString::fromLatin1(symbol.name), symbol.color),
                                  QRectF(0, 0, side, side), {});
        painter.end();
        add(QStringLiteral("symbol-%1").arg(QString::fromLatin1(symbol.name)),
            QString::fromLatin1(symbol.name), image);
    }
    const QString sheet = QDir(out).filePath(QStringLiteral("mark-sheet.png"));
    if (!ContactSheet::save(ContactSheet::compose(cells, 5, side), sheet))
        return 1;
    std::printf("%s\n", qPrintable(sheet));
    return 0;
}

// Attaches the intro to a SampleHost, steps the clock to each requested time and grabs the window
// there. One host and one clock serve the whole run, so each picture continues from the one
// before.
int writeOpening(const QString &out, const QSize &size, QList<double> times, GlassIntro::Opening opening)
{
    // The clock only moves forward, so the times must ascend. With 2.5,1.1 left unsorted, the
    // picture for 1.1 would show the window at 2.5.
    std::sort(times.begin(), times.end());
    // Locals are destroyed in reverse order: the host goes before the state and clock whose
    // addresses glassIntro receives, and the folder holding the settings file goes last. Keep this
    // order.
    QTemporaryDir scratch;
    VirtualIntroClock clock;
    LaunchProcessState state;
    SampleHost host;
    host.resize(size);
    GlassIntro intro(QStringLiteral("Tarsel"));
    intro.opening = opening;
    // The flag file sits in a fresh temporary folder, so no value from an earlier run or from the
    // user's own settings can change the pictures.
    intro.storage = GlassIntroStorage(
        std::make_shared<QSettings>(scratch.filePath(QStringLiteral("flag.ini")), QSettings::IniFormat),
        QStringLiteral("seen"));
    glassIntro(&host, intro, GlassIntroOptions{&clock, {}, &state});
    host.show();
    QList<ContactSheet::Cell> cells;
    const QString prefix = QStringLiteral("opening-%1x%2").arg(size.width()).arg(size.height());
    for (const double t : times) {
        // Small steps keep every timer and frame in order, as a display would.
        while (clock.now() < t - 1e-12) {
            // The last step is cut to land on t: going from 0 to 0.04 takes 1/60, 1/60 and about
            // 0.0067. The 1e-12 in the loop test keeps rounding from adding one more tiny step.
            clock.advance(std::min(1.0 / 60.0, t - clock.now()));
            QCoreApplication::processEvents();
            // The tool never enters exec(), and processEvents() at this level leaves objects
            // passed to deleteLater() alive, so they are flushed by hand after each step.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        const QImage frame = host.grab().toImage();
        // The name carries size and time, as in opening-1200x800-t1.10.png. Times that agree to
        // two decimals share one file, though each gets its own cell.
        ContactSheet::save(frame, QDir(out).filePath(prefix + QStringLiteral("-t%1.png").arg(t, 0, 'f', 2)));
        cells.append({frame, ContactSheet::timeLabel(t)});
    }
    const QString sheet = QDir(out).filePath(prefix + QStringLiteral("-sheet.png"));
    // Canvases at least 600 wide get cells of 400; a narrower one keeps its own width, so 390
    // stays 390.
    const int cellWidth = size.width() >= 600 ? 400 : size.width();
    if (!ContactSheet::save(ContactSheet::compose(cells, 3, cellWidth), sheet))
        return 1;
    std::printf("%s\n", qPrintable(sheet));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first. A
    // value already in the environment wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Draws the intro kit's pictures to PNG files."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("what"),
                                 QStringLiteral("mark, opening, sprites, page, physics, trace or backdrops"));
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the PNG files."),
                      QStringLiteral("dir"), QStringLiteral(".")});
    parser.addOption({QStringLiteral("cell"), QStringLiteral("Side of a mark cell."),
                      QStringLiteral("points"), QStringLiteral("240")});
    parser.addOption({QStringLiteral("size"), QStringLiteral("Canvas size."), QStringLiteral("WxH"),
                      QStringLiteral("1200x800")});
    parser.addOption({QStringLiteral("times"), QStringLiteral("Times in seconds."), QStringLiteral("list"),
                      QStringLiteral("0,1.1,1.5,1.9,2.5,2.9,3.3,3.9,4.7")});
    parser.addOption({QStringLiteral("opening"), QStringLiteral("stage or mark."), QStringLiteral("kind"),
                      QStringLiteral("stage")});
    parser.addOption({QStringLiteral("chain"),
                      QStringLiteral("Pictures to play after the launch: pages, then rest or finale."),
                      QStringLiteral("list"), QStringLiteral("launch,mark,card,rest")});
    parser.addOption({QStringLiteral("fps"), QStringLiteral("Frames per second of a page chain."),
                      QStringLiteral("n"), QStringLiteral("10")});
    parser.process(app);
    const QStringList positional = parser.positionalArguments();
    const QString out = parser.value(QStringLiteral("out"));
    QDir().mkpath(out);
    if (positional.value(0) == QLatin1String("mark"))
        return writeMarks(out, parser.value(QStringLiteral("cell")).toInt());
    // "1200x800" splits into 1200 and 800. Reading the parts with value() makes a missing one an
    // empty string, which toInt() turns into 0.
    const QStringList size = parser.value(QStringLiteral("size")).split(QLatin1Char('x'));
    if (positional.value(0) == QLatin1String("sprites"))
        return writeSprites(out);
    if (positional.value(0) == QLatin1String("trace"))
        return writeTraced(out);
    if (positional.value(0) == QLatin1String("backdrops"))
        return writeBackdrops(out);
    if (positional.value(0) == QLatin1String("physics"))
        return writePhysics(out, QSize(size.value(0).toInt(), size.value(1).toInt()));
    if (positional.value(0) == QLatin1String("page"))
        return writePageChain(
            out, parser.value(QStringLiteral("chain")).split(QLatin1Char(','), Qt::SkipEmptyParts),
            parser.value(QStringLiteral("fps")).toInt(), QSize(size.value(0).toInt(), size.value(1).toInt()));
    if (positional.value(0) == QLatin1String("opening")) {
        QList<double> times;
        for (const QString &t :
             parser.value(QStringLiteral("times")).split(QLatin1Char(','), Qt::SkipEmptyParts))
            times.append(t.toDouble());
        // Only the word mark is tested for; other values select the stage.
        const auto opening = parser.value(QStringLiteral("opening")) == QLatin1String("mark")
                                 ? GlassIntro::Opening::mark
                                 : GlassIntro::Opening::stage;
        return writeOpening(out, QSize(size.value(0).toInt(), size.value(1).toInt()), times, opening);
    }
    // Reached when the first argument names no known picture. showHelp prints the usage and exits
    // with code 2 without returning.
    parser.showHelp(2);
}
