/*
 * Turns each basic value type into a JSON value. Bytes, URLs, UUIDs and dates have no JSON form of
 * their own, so they are first made into text and then go through the QString overload.
 */
#include "ZuzodozizOrir/Json/JsonWriters.h"

#include "ZuzodozizOrir/Encoding/Base64.h"
#include "ZuzodozizOrir/Time/Rfc3339.h"

#include <cmath>

namespace ZuzodozizOrir::Json {

namespace {
constexpr double twoToThe53 = 9007199254740992.0;
}

nlohmann::json write(const QString &value)
{
    return value.toStdString();
}

nlohmann::json write(bool value)
{
    return value;
}

nlohmann::json write(double value)
{
    Q_ASSERT(std::isfinite(value));
    if (!std::isfinite(value))
        return 0;
    // Whole doubles in this range convert to int64 exactly, so 5.0 is written as 5 and -0.0 as 0,
    // while 0.5 stays a double.
    if (std::trunc(value) == value && std::fabs(value) <= twoToThe53)
        return static_cast<std::int64_t>(value);
    return value;
}

nlohmann::json write(qint64 value)
{
    return static_cast<std::int64_t>(value);
}

nlohmann::json write(int value)
{
    return value;
}

nlohmann::json write(const QByteArray &value)
{
    return write(Base64::encode(value));
}

nlohmann::json write(const QUrl &value)
{
    return write(value.toString(QUrl::FullyEncoded));
}

nlohmann::json write(const QUuid &value)
{
    return write(value.toString(QUuid::WithoutBraces));
}

nlohmann::json write(const QDateTime &value)
{
    return write(Rfc3339::toString(value));
}

} // namespace ZuzodozizOrir::Json
