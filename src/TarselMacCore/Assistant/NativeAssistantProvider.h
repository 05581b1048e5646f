#pragma once

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

namespace TarselMacCore {

// One model of an assistant provider.
struct NativeAssistantProviderModel {
    QString id;    // 1 to 256 UTF-8 bytes
    QString label; // 1 to 256 UTF-8 bytes

    const QString &displayName() const { return label; }

    bool operator==(const NativeAssistantProviderModel &) const = default;
    static NativeAssistantProviderModel fromJson(const nlohmann::json &json);
};

// One engine instance of the server that can answer the assistant.
struct NativeAssistantProvider {
    QString instanceID;   // sent as "instanceId" in an inference; unique in a listing
    QString driverKind;   // in the server's vocabulary
    QString displayName;  // listings are sorted by it
    QString defaultModel; // the id of one of `models`
    QList<NativeAssistantProviderModel> models;

    const QString &id() const { return instanceID; }

    bool operator==(const NativeAssistantProvider &) const = default;
    static NativeAssistantProvider fromJson(const nlohmann::json &json);
};

} // namespace TarselMacCore
