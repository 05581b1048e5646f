#pragma once

#include "TarselMacCore/Mascot/MascotTrayState.h"

#include <QImage>

namespace TarselMac {

// The tray glyph of a mood as a one-colour image (black on transparent, 18 by 18 points at twice the
// pixels), drawn once per mood and kept for the life of the process.
namespace MenuBarFlowerImage {

inline constexpr double canvasPoints = 18;
inline constexpr double pixelRatio = 2;

QImage image(TarselMacCore::MascotMood mood);

} // namespace MenuBarFlowerImage

} // namespace TarselMac
