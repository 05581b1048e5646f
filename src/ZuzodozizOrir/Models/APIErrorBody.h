#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace ZuzodozizOrir {

// The JSON body of a failed request of the companion API: {"error": "..."}; other keys are ignored.
struct APIErrorBody {
    QString error;

    bool operator==(const APIErrorBody &) const = default;
    static APIErrorBody fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
