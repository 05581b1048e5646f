#pragma once

#include "ZuzodozizOrir/Text/CanonicalEquality.h"
#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace ZuzodozizOrir {

// An engine instance of the server and one of its models.
struct ModelSelection {
    QString instanceId;
    QString model;

    ZUZODOZIZORIR_CANONICAL_FIELDS(instanceId, model)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(ModelSelection)
    static ModelSelection fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
