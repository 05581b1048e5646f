#pragma once

#include "TarselMac/Appearance/TarselAppearance.h"

#include <QPalette>
#include <QString>

#include <optional>

class QWidget;

namespace TarselMac {

// Views write the palette's colours into their style sheets and palettes as they build themselves, for the
// appearance of that moment. When a window changes appearance while open, this rewrites those colours in
// place from one appearance's values to the other's, so every view follows without being rebuilt.
namespace AdaptiveRestyle {

// A style sheet with every palette colour of `from` replaced by its value in `to`. White is the light value
// of both `panel` and `accentInk`: as a text colour ("color:") it is `accentInk`, elsewhere `panel`.
QString styleSheet(const QString &sheet, ColorScheme from, ColorScheme to);

// The palette's roles that hold a palette colour of `from`, changed to the value in `to` (white as text is
// `accentInk`, elsewhere `panel`; black text, the primary ink, becomes white). Roles that equal
// `inherited` are left alone. Returns whether anything changed.
bool palette(QPalette &palette, ColorScheme from, ColorScheme to,
             const std::optional<QPalette> &inherited = std::nullopt);

// Both, for one widget whose colours were written for `from` (its parent restyled first).
void restyle(QWidget *widget, ColorScheme from, ColorScheme to);

} // namespace AdaptiveRestyle

} // namespace TarselMac
