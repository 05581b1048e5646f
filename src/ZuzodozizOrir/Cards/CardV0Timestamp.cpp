/*
 * Converts between card times and instants by passing each call to the shared Rfc3339 code, fixing
 * only the millisecond output format.
 */
#include "ZuzodozizOrir/Cards/CardV0Timestamp.h"

#include "ZuzodozizOrir/Time/Rfc3339.h"

namespace ZuzodozizOrir::CardV0Timestamp {

QString string(const QDateTime &instant)
{
    return Rfc3339::toString(instant, Rfc3339::Fraction::milliseconds);
}

std::optional<QDateTime> date(QStringView text)
{
    return Rfc3339::parse(text);
}

bool isValid(QStringView text)
{
    return Rfc3339::isValid(text);
}

} // namespace ZuzodozizOrir::CardV0Timestamp
