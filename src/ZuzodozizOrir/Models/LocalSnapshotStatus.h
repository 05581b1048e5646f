#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace ZuzodozizOrir {

// Lenient: any other text reads as `unknown`.
enum class LocalSnapshotOutcome { success, failed, skipped, unknown };

template <> struct EnumText<LocalSnapshotOutcome> {
    static constexpr std::string_view typeName = "LocalSnapshotOutcome";
    static constexpr std::array names{std::pair{LocalSnapshotOutcome::success, std::string_view("success")},
                                      std::pair{LocalSnapshotOutcome::failed, std::string_view("failed")},
                                      std::pair{LocalSnapshotOutcome::skipped, std::string_view("skipped")},
                                      std::pair{LocalSnapshotOutcome::unknown, std::string_view("unknown")}};
};

// The local snapshots' last runs and verification (GET /api/workspace/snapshots/policy), read from
// "runs" and "health"; other keys are ignored.
struct LocalSnapshotStatus {
    std::optional<double> lastAttemptAt;
    std::optional<double> lastSuccessAt;
    std::optional<LocalSnapshotOutcome> lastOutcome;
    std::optional<double> lastVerifiedAt;

    bool operator==(const LocalSnapshotStatus &) const = default;
    static LocalSnapshotStatus fromJson(const nlohmann::json &value);
};

} // namespace ZuzodozizOrir
