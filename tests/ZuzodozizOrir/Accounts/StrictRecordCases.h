#pragma once

// Helpers for table tests of strictly read records: a valid object with keys set or removed, and the
// refusal (if any) that reading it gives.

#include "ZuzodozizOrir/Json/DecodingError.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>

namespace StrictRecordCases {

// `base` with the keys of `set` replaced or added and the keys of `remove` taken out.
inline nlohmann::json edited(nlohmann::json base, const nlohmann::json &set,
                             std::initializer_list<const char *> remove = {})
{
    for (auto it = set.begin(); it != set.end(); ++it)
        base[it.key()] = it.value();
    for (const char *key : remove)
        base.erase(key);
    return base;
}

// The error that reading `value` as `Record` throws, or nothing when it reads.
template <typename Record> std::optional<ZuzodozizOrir::DecodingError> refusalOf(const nlohmann::json &value)
{
    try {
        Record::fromJson(value);
    } catch (const ZuzodozizOrir::DecodingError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace StrictRecordCases
