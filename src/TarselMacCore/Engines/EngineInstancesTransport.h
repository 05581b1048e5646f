#pragma once

#include "TarselMacCore/Engines/NativeEngineInstance.h"

#include <QCoro/QCoroTask>

namespace TarselMacCore {

// The server's engine instances and the hand-over of an engine found on this computer.
class EngineInstancesTransport {
public:
    virtual ~EngineInstancesTransport() = default;
    // In the server's order; more than 512 is `unreadable`.
    virtual QCoro::Task<QList<NativeEngineInstance>> engineInstances() const = 0;
    // Points the server's instance of the engine at the found executable when it is not yet available,
    // and says what came of it. Refused with DetectedEngineUseError before any request when the server is
    // not on this computer or the path is not an absolute one-line path, and when the server has no such
    // engine; server faults are TarselTransportError.
    virtual QCoro::Task<DetectedEngineUseResult> useDetectedEngine(DetectedCLIEngine engine) const = 0;
};

} // namespace TarselMacCore
