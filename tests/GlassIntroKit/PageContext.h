#pragma once

#include "GlassIntroKit/Welcome/Model/IntroCanvas.h"

#include <optional>

namespace GlassIntroKit {

// The names s0, s1, … of a page's symbols.
inline QStringList names(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("s%1").arg(i));
    return list;
}

// A page's context on a canvas whose texts begin at 70 % of its height, with the standard mark and look.
inline IntroContext pageContext(const QSizeF &size, const QStringList &symbols = {},
                                std::optional<GlassIntroGraph> graph = std::nullopt)
{
    return IntroContext{IntroCanvas{size, 0.76, std::nullopt},
                        GlassIntroMarkOutline::standard(),
                        {},
                        0,
                        symbols,
                        std::nullopt,
                        std::move(graph),
                        SceneLook::standard(),
                        std::nullopt,
                        {},
                        0.7 * size.height()};
}

} // namespace GlassIntroKit
