#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace ZuzodozizOrir {

// An engine instance of the server and one of its models.
struct ModelSelection {
    QString instanceId;
    QString model;

    bool operator==(const ModelSelection &) const = default;
    static ModelSelection fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
