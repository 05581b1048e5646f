#pragma once

#include "GlassIntroKit/Glass/CoverageMask.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPainterPath>
#include <QStringList>

namespace GlassIntroKit {

// The traced outlines of symbols, by name: each drawn once into a coverage mask on the main thread, then
// all traced together on a worker thread while the caller waits.
struct SymbolOutlines {
    // The symbol's coverage at 150 points with 4 points to spare on every side, at two pixels a point;
    // none for a name the catalogue does not know.
    static std::optional<CoverageMask> mask(const QString &name);
    // Unknown names and empty masks have no entry; a name given twice is traced once per mention, the
    // last deciding.
    static QCoro::Task<QHash<QString, QPainterPath>> outlines(QStringList names);
};

} // namespace GlassIntroKit
