#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace TarselMac {

// The named symbols the views use, by their system symbol names ("doc.on.doc", "gearshape"). Each has a
// freedesktop theme icon and a small drawing of our own for desktops whose theme lacks it.
namespace SymbolRegistry {

// Every symbol name the registry knows.
QStringList names();
bool knows(const QString &name);
// The freedesktop icon name for a symbol; empty for an unknown name.
QString themeIconName(const QString &name);
// Our own drawing of the symbol in `color`, as SVG; empty for an unknown name.
QByteArray fallbackSvg(const QString &name, const QColor &color);
// Our drawing in one fixed colour (one that reads on both appearances, such as a system red); a null icon
// for an unknown name. A symbol in a colour of the palette is ViewInk::setPaletteSymbol's.
QIcon icon(const QString &name, const QColor &color);
// Always our drawing, so that painted symbols take the colour they are given.
QPixmap tintedPixmap(const QString &name, const QColor &color, int side, double devicePixelRatio = 1.0);

} // namespace SymbolRegistry

} // namespace TarselMac
