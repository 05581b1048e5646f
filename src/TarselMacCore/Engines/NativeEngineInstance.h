#pragma once

#include "TarselMacCore/Engines/DetectedCLIEngine.h"

#include <QList>
#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <variant>

namespace TarselMacCore {

// One engine instance as the account's server lists it (GET /api/instances).
struct NativeEngineInstance {
    struct Snapshot {
        QString state; // "available" means it can run now
        std::optional<QString> reason;
        bool operator==(const Snapshot &) const = default;
    };

    QString instanceId;
    QString driverKind;
    std::optional<QString> displayName;
    Snapshot snapshot;
    std::optional<QString> cli;

    bool isAvailable() const { return snapshot.state == QLatin1String("available"); }
    bool operator==(const NativeEngineInstance &) const = default;
    static NativeEngineInstance fromJson(const nlohmann::json &json);

    // The server's instance that stands for an engine kind: the exact (id, driver) pair, else the first of
    // the driver kind whose id has no ":"; none otherwise.
    static std::optional<NativeEngineInstance> instanceFor(DetectedCLIEngine::Kind kind,
                                                           const QList<NativeEngineInstance> &instances);
};

// What handing a found engine to the server came to.
struct DetectedEngineUseResult {
    struct AlreadyReady {
        QString instanceID;
        bool operator==(const AlreadyReady &) const = default;
    };
    struct PointedAtDetectedBinary {
        QString instanceID;
        bool operator==(const PointedAtDetectedBinary &) const = default;
    };
    struct StillUnavailable {
        QString instanceID;
        std::optional<QString> reason;
        bool operator==(const StillUnavailable &) const = default;
    };
    std::variant<AlreadyReady, PointedAtDetectedBinary, StillUnavailable> outcome;

    // The engine now runs on the server (already did, or does from the found program).
    bool madeReady() const { return !std::holds_alternative<StillUnavailable>(outcome); }
    // The sentence for the engine that was used.
    QString message(const DetectedCLIEngine &engine) const;
    bool operator==(const DetectedEngineUseResult &) const = default;
};

} // namespace TarselMacCore
