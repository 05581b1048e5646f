/*
 * Builds the pages of the welcome as plain values. Each builder translates the title and message
 * and passes them to the one constructor, which fills an empty symbol list with the visual's
 * default, if it has one, and derives the graph of a graph page. Where the constructor has no
 * parameter for what a page shows, as with a scene, custom content or a ready graph, the builder
 * sets that field afterwards. The two with methods hand back changed copies, so they can be
 * chained on a builder's result.
 */
#include "GlassIntroKit/API/GlassIntroPage.h"

#include <QCoreApplication>

namespace GlassIntroKit {

namespace {

// Page texts come from the host's own translations.
QString hostText(const QString &key)
{
    // The UTF-8 bytes live in a temporary that lasts until the end of this statement, so the
    // pointer is valid for the whole lookup. A key without a translation comes back as it is.
    return QCoreApplication::translate("", key.toUtf8().constData());
}

} // namespace

const QStringList &GlassIntroPage::defaultScatterSymbols()
{
    // Built on the first call and kept until the program exits, so the returned reference stays
    // valid and later calls build nothing.
    static const QStringList symbols{QStringLiteral("paintbrush.pointed.fill"),
                                     QStringLiteral("music.note"),
                                     QStringLiteral("photo.fill"),
                                     QStringLiteral("map.fill"),
                                     QStringLiteral("gamecontroller.fill"),
                                     QStringLiteral("globe.americas.fill"),
                                     QStringLiteral("bolt.fill"),
                                     QStringLiteral("leaf.fill"),
                                     QStringLiteral("star.fill"),
                                     QStringLiteral("cpu.fill"),
                                     QStringLiteral("cube.transparent.fill"),
                                     QStringLiteral("square.stack.3d.up.fill"),
                                     QStringLiteral("hand.tap.fill"),
                                     QStringLiteral("keyboard.fill"),
                                     QStringLiteral("sparkles"),
                                     QStringLiteral("wand.and.stars")};
    return symbols;
}

const QStringList &GlassIntroPage::defaultNodeSymbols()
{
    static const QStringList symbols{QStringLiteral("arrow.triangle.branch"),
                                     QStringLiteral("rotate.3d.fill"), QStringLiteral("speaker.wave.2.fill")};
    return symbols;
}

GlassIntroPage::GlassIntroPage(Visual visual, QString title, QString message, QStringList symbols,
                               std::optional<QString> centerSymbol)
    : visual(visual)
    , title(std::move(title))
    , message(std::move(message))
    , symbols(std::move(symbols))
    , centerSymbol(std::move(centerSymbol))
{
    // The parameter of the same name has been moved from by now, so the body must reach the member
    // through this.
    if (this->symbols.isEmpty()) {
        switch (visual) {
        case Visual::symbols:
            this->symbols = defaultScatterSymbols();
            break;
        case Visual::graph:
        case Visual::physics:
            this->symbols = defaultNodeSymbols();
            break;
        case Visual::icon:
            // Same order as in iconPage: the symbol first, then the badge.
            this->symbols = {QStringLiteral("shippingbox.fill"), QStringLiteral("checkmark")};
            break;
        // Greeting, mark, scene and card pages keep the empty list.
        default:
            break;
        }
    }
    // Runs after the defaults are filled in, so a graph page made without nodes branches from the
    // three default node symbols and not from an empty list.
    if (visual == Visual::graph)
        graph = GlassIntroGraph::branching(this->symbols);
}

GlassIntroPage GlassIntroPage::greetingPage(const QString &title, const QString &message)
{
    return GlassIntroPage(Visual::greeting, hostText(title), hostText(message));
}

GlassIntroPage GlassIntroPage::markPage(const QString &title, const QString &message)
{
    return GlassIntroPage(Visual::mark, hostText(title), hostText(message));
}

GlassIntroPage GlassIntroPage::symbolsPage(const QString &title, const QString &message,
                                           const QStringList &symbols, std::optional<QString> center)
{
    return GlassIntroPage(Visual::symbols, hostText(title), hostText(message), symbols, std::move(center));
}

GlassIntroPage GlassIntroPage::scenePage(const QString &title, const QString &message,
                                         const GlassIntroScene &scene)
{
    GlassIntroPage page(Visual::scene, hostText(title), hostText(message));
    page.scene = scene;
    return page;
}

GlassIntroPage GlassIntroPage::scenePage(const QString &title, const QString &message, Content content)
{
    // The scene field keeps its default here; what the host draws goes into customContent.
    GlassIntroPage page(Visual::scene, hostText(title), hostText(message));
    page.customContent = std::move(content);
    return page;
}

GlassIntroPage GlassIntroPage::graphPage(const QString &title, const QString &message,
                                         const QStringList &nodes)
{
    return GlassIntroPage(Visual::graph, hostText(title), hostText(message), nodes);
}

GlassIntroPage GlassIntroPage::graphPage(const QString &title, const QString &message,
                                         const GlassIntroGraph &graph)
{
    // The constructor first makes a branching graph from the nodes, which the next line replaces.
    // For a graph without nodes both steps fall back to defaultNodeSymbols(), so the symbol list
    // and the graph start from the same three names.
    GlassIntroPage page(Visual::graph, hostText(title), hostText(message), graph.nodes);
    page.graph = graph.nodes.isEmpty() ? GlassIntroGraph::branching(defaultNodeSymbols()) : graph;
    return page;
}

GlassIntroPage GlassIntroPage::physicsPage(const QString &title, const QString &message,
                                           const QStringList &nodes)
{
    return GlassIntroPage(Visual::physics, hostText(title), hostText(message), nodes);
}

GlassIntroPage GlassIntroPage::iconPage(const QString &title, const QString &message, const QString &symbol,
                                        const QString &badge)
{
    GlassIntroPage page(Visual::icon, hostText(title), hostText(message));
    // Set after construction, which had filled in the default pair, so the list has two entries
    // even when a string is empty.
    page.symbols = {symbol, badge};
    return page;
}

GlassIntroPage GlassIntroPage::cardPage(const QString &title, const QString &message, Content content)
{
    GlassIntroPage page(Visual::card, hostText(title), hostText(message));
    page.customContent = std::move(content);
    return page;
}

GlassIntroPage GlassIntroPage::withBackground(const GlassIntroBackground &background) const
{
    GlassIntroPage copy = *this;
    copy.background = background;
    return copy;
}

GlassIntroPage GlassIntroPage::withContinueButton(const QString &label) const
{
    GlassIntroPage copy = *this;
    copy.continueButton = label;
    return copy;
}

} // namespace GlassIntroKit
