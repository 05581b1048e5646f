#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace ZuzodozizOrir {

// The state of the provider behind one engine instance. Only the word "available" has a meaning here.
struct ProviderSnapshot {
    QString state;
    std::optional<QString> reason;
    std::optional<bool> authenticated;
    std::optional<QString> version;

    bool operator==(const ProviderSnapshot &) const = default;

    // `state` is exactly "available" (case-sensitive, no trimming).
    bool isAvailable() const { return state == u"available"; }

    static ProviderSnapshot fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
