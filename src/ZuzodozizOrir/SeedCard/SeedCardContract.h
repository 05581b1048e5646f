#pragma once

#include <QtGlobal>

namespace ZuzodozizOrir::SeedCardContract {

// The largest attempt number a welcome receipt may carry: 2^53 - 1, the largest integer that every JSON
// producer (JavaScript included) represents exactly.
inline constexpr qint64 maximumAttempt = 9007199254740991LL;

} // namespace ZuzodozizOrir::SeedCardContract
