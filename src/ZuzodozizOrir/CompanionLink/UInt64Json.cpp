/*
 * Reads a JSON whole number as quint64, whether nlohmann holds it as unsigned or as a signed value
 * that is not negative.
 */
#include "ZuzodozizOrir/CompanionLink/UInt64Json.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace ZuzodozizOrir {

quint64 readUInt64(const nlohmann::json &value)
{
    if (value.is_number_unsigned())
        return value.get<quint64>();
    // A value built from a signed int, such as 5, is stored as signed.
    if (value.is_number_integer() && value.get<qint64>() >= 0)
        return quint64(value.get<qint64>());
    throw DecodingError::typeMismatch(u"an unsigned whole number", Json::describeType(value));
}

} // namespace ZuzodozizOrir
