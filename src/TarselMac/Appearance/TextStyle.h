#pragma once

#include <QFont>

namespace TarselMac {

// The platform's text styles, scaled from the application's body font so they follow the user's font
// size: body is the font as set, the others keep the proportions of the desktop's type ramp.
enum class TextStyle { title2, title3, headline, body, callout, caption, caption2 };

QFont textStyleFont(TextStyle style, const QFont &body);

} // namespace TarselMac
