#pragma once

#include "TarselMacCore/Engines/EngineInstancesTransport.h"
#include "TarselMacCore/Engines/EngineSetupTransport.h"
#include "TarselMacCore/Transport/TransportCore.h"

namespace TarselMacCore {

// The engine family of the account's server: GET /api/instances (as instances or as set-up rows) and
// PATCH /api/instances/{id} with the executable to use.
class EnginesClient final : public EngineSetupTransport, public EngineInstancesTransport {
public:
    explicit EnginesClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    QCoro::Task<QList<EngineSetupRow>> engineSetupRows() const override;
    QCoro::Task<QList<NativeEngineInstance>> engineInstances() const override;
    QCoro::Task<DetectedEngineUseResult> useDetectedEngine(DetectedCLIEngine engine) const override;

    // Whether an executable path may be handed to the server: absolute and without a line break.
    static bool isUsablePath(const QString &path);

private:
    static QCoro::Task<QList<EngineSetupRow>> rowsIn(TransportCore core);
    static QCoro::Task<QList<NativeEngineInstance>> instancesIn(TransportCore core);
    static QCoro::Task<DetectedEngineUseResult> useIn(TransportCore core, DetectedCLIEngine engine);

    TransportCore m_core;
};

} // namespace TarselMacCore
