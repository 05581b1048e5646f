#pragma once

#include "GlassIntroKit/API/GlassIntroPage.h"

#include <QImage>
#include <QSizeF>

namespace GlassIntroKit {

// The host's own view of a page as a picture: built, laid out at the size in a dark palette whatever the
// system's appearance, over a clear background unless the view fills its own (it sits on glass),
// rendered and thrown away. It is only ever looked at, never clicked.
struct HostContent {
    static QImage render(const GlassIntroPage::Content &content, const QSizeF &size, qreal ratio);
};

} // namespace GlassIntroKit
