/*
 * Reads hexadecimal text into a 64-bit number and takes red, green and blue from its three low
 * bytes.
 */
#include "TarselMac/Appearance/HexColor.h"

#include <limits>

namespace TarselMac {

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

QColor colorFromHex(QStringView hex)
{
    if (hex.startsWith(u'#'))
        hex = hex.mid(1);
    qsizetype i = 0;
    while (i < hex.size() && hex.at(i).isSpace())
        ++i;
    // The prefix is skipped only when a hexadecimal digit follows it; otherwise the "0" is read as
    // a digit and the "x" ends the number.
    if (i + 2 < hex.size() && hex.at(i) == u'0' && (hex.at(i + 1) == u'x' || hex.at(i + 1) == u'X') &&
        hexDigit(hex.at(i + 2)) >= 0)
        i += 2;
    // A number too long for 64 bits reads as all ones, like the platform scanner it stands in for.
    quint64 value = 0;
    for (; i < hex.size(); ++i) {
        const int digit = hexDigit(hex.at(i));
        if (digit < 0)
            break;
        value = value > (std::numeric_limits<quint64>::max() >> 4) ? std::numeric_limits<quint64>::max()
                                                                   : (value << 4) | quint64(digit);
    }
    // For "#009957" the value is 0x009957, giving red 0, green 153 and blue 87. A number that
    // overflowed is all ones and gives white.
    return QColor::fromRgb(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

} // namespace TarselMac
