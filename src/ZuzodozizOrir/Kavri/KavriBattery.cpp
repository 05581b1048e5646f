/*
 * Decodes a battery percentage and words it for display.
 */
#include "ZuzodozizOrir/Kavri/KavriBattery.h"

namespace ZuzodozizOrir::KavriBattery {

std::optional<int> level(const std::optional<QByteArray> &value)
{
    if (!value || value->size() != 1)
        return std::nullopt;
    // Going through quint8 keeps high bytes positive: 0xFF becomes 255 and is refused below, where
    // a signed char would give -1.
    const int percent = quint8(value->at(0));
    if (percent > 100)
        return std::nullopt;
    return percent;
}

QString label(std::optional<int> level)
{
    if (!level)
        return QStringLiteral("Not measured");
    if (*level > lowLevel)
        return QString::number(*level) + u'%';
    return QString::number(*level) + u"% · charge soon"_qs;
}

} // namespace ZuzodozizOrir::KavriBattery
