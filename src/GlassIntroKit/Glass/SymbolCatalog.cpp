/*
 * Finds the symbol pictures compiled into the resources and paints them in one flat colour. The
 * first lookup registers the resources and lists their folder into a table of names and paths,
 * which later calls share. Painting renders the SVG into a layer, recolours it there and draws it
 * onto the caller's painter; the image form runs the same painting on a fresh transparent image.
 */
#include "GlassIntroKit/Glass/SymbolCatalog.h"

#include "GlassIntroKit/Glass/PaintLayer.h"

#include <QDir>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// Kept outside the namespace because Q_INIT_RESOURCE does not work inside one.
static void initialiseGlassIntroResources()
{
    // The resources live in a static library: name them so the linker keeps them.
    Q_INIT_RESOURCE(GlassIntroKit);
    Q_INIT_RESOURCE(GlassIntroKitFonts);
}

namespace GlassIntroKit {

void SymbolCatalog::ensureResources()
{
    // A local static is initialised once, even when several threads arrive together, so repeated
    // calls cost next to nothing.
    static const bool once = (initialiseGlassIntroResources(), true);
    Q_UNUSED(once);
}

namespace {

const QHash<QString, QString> &table()
{
    // One picture per file of the kit's symbol folder, named by the file without its ".svg".
    static const QHash<QString, QString> files = [] {
        // Must come before the listing: an unregistered folder lists as empty, and that empty
        // table would be kept for the rest of the run.
        SymbolCatalog::ensureResources();
        QHash<QString, QString> files;
        const QString folder = QStringLiteral(":/GlassIntroKit/Symbols/");
        for (const QString &file : QDir(folder).entryList({QStringLiteral("*.svg")}, QDir::Files))
            files.insert(file.chopped(4), folder + file);
        return files;
    }();
    return files;
}

} // namespace

QStringList SymbolCatalog::names()
{
    QStringList names = table().keys();
    // A QHash gives its keys in no fixed order; sorting makes the list repeatable.
    names.sort();
    return names;
}

bool SymbolCatalog::contains(const QString &name)
{
    return table().contains(name);
}

bool SymbolCatalog::paint(QPainter &painter, const QString &name, const QRectF &rect, const QColor &color)
{
    const auto file = table().constFind(name);
    // With an empty rectangle nothing is painted, yet the answer still tells whether the name is
    // known.
    if (file == table().cend() || rect.isEmpty())
        return file != table().cend();
    QSvgRenderer renderer(*file);
    if (!renderer.isValid())
        return false;
    QSizeF size = renderer.viewBoxF().size();
    // A 24 by 12 view box in a 100 by 100 rectangle becomes 100 by 50, with 25 left free above and
    // below.
    size.scale(rect.size(), Qt::KeepAspectRatio);
    const QRectF target(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2,
                        size.width(), size.height());
    QImage layer = PaintLayer::make(target, PaintLayer::ratioOf(painter) *
                                                std::sqrt(std::abs(painter.worldTransform().determinant())));
    {
        QPainter p;
        PaintLayer::begin(p, layer, target);
        renderer.render(&p, target);
        // Only the picture's alpha survives this step; its own colours give way to the requested
        // one.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(target, color);
    }
    painter.drawImage(target, layer);
    return true;
}

QImage SymbolCatalog::image(const QString &name, const QSizeF &size, qreal devicePixelRatio,
                            const QColor &color)
{
    if (!contains(name))
        return {};
    const QRectF rect(QPointF(0, 0), size);
    QImage image = PaintLayer::make(rect, devicePixelRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, name, rect, color);
    return image;
}

} // namespace GlassIntroKit
