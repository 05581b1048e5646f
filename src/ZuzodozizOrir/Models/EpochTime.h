#pragma once

#include <QDateTime>

#include <cmath>

namespace ZuzodozizOrir::EpochTime {

// Transcript, teammate and room times are numbers of milliseconds since 1970 (possibly fractional).
// The instant in UTC, to the nearest millisecond.
inline QDateTime fromMilliseconds(double milliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(std::llround(milliseconds), Qt::UTC);
}

} // namespace ZuzodozizOrir::EpochTime
