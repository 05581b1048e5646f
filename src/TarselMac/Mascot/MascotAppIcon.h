#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QList>

namespace TarselMac {

// The application's icon: the mascot in its own colour, made from the same vector artwork as every other
// drawing of it. The desktop entry, the windows, the notifications and the docks name it by `themeName`;
// packaging/linux/icons holds the hicolor files that `tarsel-icons` writes from here.
namespace MascotAppIcon {

inline constexpr auto themeName = "com.tarsel.TarselMac";

// The pixel sizes of the hicolor theme's PNG files.
const QList<int> &pngSides();

// The mascot on a transparent square of that many pixels.
QImage render(int side);

// The scalable icon: the artwork's own path text in an SVG document.
QByteArray svg();

// The installed theme icon when the desktop has it, else the mascot drawn at the PNG sizes.
QIcon icon();

} // namespace MascotAppIcon

} // namespace TarselMac
