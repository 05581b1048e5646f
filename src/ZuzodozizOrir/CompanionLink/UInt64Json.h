#pragma once

#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

namespace ZuzodozizOrir {

// Generations of the companion link: whole numbers from 1 to 2^53 - 1 (0: none yet, in stored state only).
inline constexpr quint64 maximumGeneration = 9007199254740991ULL;

// An unsigned 64-bit number written without fraction; a negative, fractional or too large value throws
// DecodingError.
quint64 readUInt64(const nlohmann::json &value);

} // namespace ZuzodozizOrir
