#pragma once

#include "GlassIntroKit/API/GlassIntroBackground.h"
#include "GlassIntroKit/API/GlassIntroGraph.h"
#include "GlassIntroKit/API/GlassIntroScene.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace GlassIntroKit {

// One page of the welcome: its picture kind, texts and what the picture uses.
struct GlassIntroPage {
    enum class Visual { greeting, mark, symbols, scene, graph, physics, icon, card };
    // Builds the host's own view for a scene or card page (on the main thread).
    using Content = std::function<QWidget *()>;

    static QList<Visual> allVisuals()
    {
        return {Visual::greeting, Visual::mark,    Visual::symbols, Visual::scene,
                Visual::graph,    Visual::physics, Visual::icon,    Visual::card};
    }

    static const QStringList &defaultScatterSymbols();
    static const QStringList &defaultNodeSymbols();

    // An empty symbol list takes the visual's default; a graph page always gets the branching graph.
    GlassIntroPage(Visual visual, QString title, QString message, QStringList symbols = {},
                   std::optional<QString> centerSymbol = std::nullopt);

    // Builders (a field of the same name holds what each sets). Titles and messages are keys of the host's
    // own translations.
    static GlassIntroPage greetingPage(const QString &title, const QString &message);
    static GlassIntroPage markPage(const QString &title, const QString &message);
    static GlassIntroPage symbolsPage(const QString &title, const QString &message,
                                      const QStringList &symbols = {},
                                      std::optional<QString> center = std::nullopt);
    static GlassIntroPage scenePage(const QString &title, const QString &message,
                                    const GlassIntroScene &scene);
    static GlassIntroPage scenePage(const QString &title, const QString &message, Content content);
    static GlassIntroPage graphPage(const QString &title, const QString &message, const QStringList &nodes);
    static GlassIntroPage graphPage(const QString &title, const QString &message,
                                    const GlassIntroGraph &graph);
    static GlassIntroPage physicsPage(const QString &title, const QString &message,
                                      const QStringList &nodes = {});
    static GlassIntroPage iconPage(const QString &title, const QString &message, const QString &symbol,
                                   const QString &badge);
    static GlassIntroPage cardPage(const QString &title, const QString &message, Content content);

    GlassIntroPage withBackground(const GlassIntroBackground &background) const;
    GlassIntroPage withContinueButton(const QString &label) const;

    Visual visual;
    QString title;
    QString message;
    QStringList symbols;
    std::optional<QString> centerSymbol;
    std::optional<GlassIntroGraph> graph;
    GlassIntroScene scene;
    GlassIntroBackground background;
    std::optional<QString> continueButton;
    Content customContent;
};

} // namespace GlassIntroKit
