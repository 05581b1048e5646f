#pragma once

#include "ZuzodozizOrir/Models/ModelCatalog.h"
#include "ZuzodozizOrir/Models/ProviderSnapshot.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace ZuzodozizOrir {

// One engine instance a teammate can run on, as the server's model-instances reply lists it. (The desktop
// core has an unrelated instance record of its own; this one is always ZuzodozizOrir::Instance.)
struct Instance {
    QString instanceId;
    QString driverKind; // no value set is fixed here
    std::optional<QString> displayName;
    ProviderSnapshot snapshot;
    ModelCatalog models;

    bool operator==(const Instance &) const = default;

    const QString &id() const { return instanceId; }

    static Instance fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// The reply listing instances. Strict: one malformed option fails its catalog, its instance and the list.
struct InstanceList {
    QList<Instance> instances;

    bool operator==(const InstanceList &) const = default;
    static InstanceList fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
