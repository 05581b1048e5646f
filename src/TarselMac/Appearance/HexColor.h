#pragma once

#include <QColor>
#include <QStringView>

namespace TarselMac {

// An opaque sRGB colour from hex text such as "#009957": one leading "#" is removed, then the hexadecimal
// digits are read up to the first other character (after leading white space and an optional "0x"). Only
// the low 24 bits count; text without hexadecimal digits gives black.
QColor colorFromHex(QStringView hex);

} // namespace TarselMac
