#pragma once

#include "GlassIntroKit/API/GlassIntroPage.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Welcome pages by the name of their picture, for the review tools and the benchmarks: each kind with the
// kit's defaults (a card page shows the sample card).
namespace PageKinds {

// greeting, mark, symbols, scene, graph, physics, icon or card; none for another name.
std::optional<GlassIntroKit::GlassIntroPage> page(const QString &kind, const QString &title,
                                                  const QString &message);

// The pages of the default chain, in order: greeting, mark, symbols, scene, graph, physics, icon.
const QStringList &defaultChain();

// Pages of the given kinds titled "Page 1", "Page 2" ... with one message; none when a kind is unknown.
std::optional<QList<GlassIntroKit::GlassIntroPage>> pages(const QStringList &kinds);

} // namespace PageKinds
