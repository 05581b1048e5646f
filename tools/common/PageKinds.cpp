/*
 * Turns the names of page kinds into intro pages. A list of names becomes a list of pages built
 * one by one through the single-page lookup, and one unknown name makes the whole list fail.
 */
#include "PageKinds.h"

#include "SampleCard.h"

using GlassIntroKit::GlassIntroPage;

namespace PageKinds {

// Names match exactly, case included: "Icon" gives nullopt, as any unknown name does.
std::optional<GlassIntroPage> page(const QString &kind, const QString &title, const QString &message)
{
    if (kind == QLatin1String("greeting"))
        return GlassIntroPage::greetingPage(title, message);
    if (kind == QLatin1String("mark"))
        return GlassIntroPage::markPage(title, message);
    if (kind == QLatin1String("symbols"))
        return GlassIntroPage::symbolsPage(title, message);
    if (kind == QLatin1String("scene"))
        return GlassIntroPage::scenePage(title, message, GlassIntroKit::GlassIntroScene{});
    if (kind == QLatin1String("graph"))
        return GlassIntroPage::graphPage(title, message, QStringList());
    if (kind == QLatin1String("physics"))
        return GlassIntroPage::physicsPage(title, message);
    if (kind == QLatin1String("icon"))
        return GlassIntroPage::iconPage(title, message, QStringLiteral("shippingbox.fill"),
                                        QStringLiteral("checkmark"));
    if (kind == QLatin1String("card"))
        return GlassIntroPage::cardPage(title, message, &sampleCard);
    return std::nullopt;
}

const QStringList &defaultChain()
{
    // Leaves out "card", which page() accepts but callers must name themselves. Being static, the
    // list outlives the call, so the returned reference stays valid.
    static const QStringList kinds{"greeting", "mark", "symbols", "scene", "graph", "physics", "icon"};
    return kinds;
}

std::optional<QList<GlassIntroPage>> pages(const QStringList &kinds)
{
    QList<GlassIntroPage> pages;
    for (int i = 0; i < kinds.size(); ++i) {
        auto made = page(kinds[i], QStringLiteral("Page %1").arg(i + 1),
                         QStringLiteral("What this page is about, in a sentence or two."));
        // Pages already made are dropped. An empty list of kinds never gets here and gives an
        // empty list, not nullopt.
        if (!made)
            return std::nullopt;
        pages.append(std::move(*made));
    }
    return pages;
}

} // namespace PageKinds
