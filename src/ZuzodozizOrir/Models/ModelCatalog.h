#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace ZuzodozizOrir {

// One model an engine instance offers; `id` is its identity, `label` what the picker shows.
struct ModelOption {
    QString id;
    QString label;

    bool operator==(const ModelOption &) const = default;
    static ModelOption fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// The models of one instance, in the order sent. `defaultModel` (key "default") need not be among them.
struct ModelCatalog {
    QString defaultModel;
    QList<ModelOption> options;

    bool operator==(const ModelCatalog &) const = default;
    static ModelCatalog fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
