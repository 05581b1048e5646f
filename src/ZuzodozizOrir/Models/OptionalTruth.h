#pragma once

#include <optional>

namespace ZuzodozizOrir {

// An optional truth counts as true only when present and true: absent and false read alike.
inline bool isTrue(const std::optional<bool> &flag)
{
    return flag.value_or(false);
}

} // namespace ZuzodozizOrir
