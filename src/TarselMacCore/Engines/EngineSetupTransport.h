#pragma once

#include "TarselMacCore/Engines/EngineSetupRow.h"

#include <QCoro/QCoroTask>

namespace TarselMacCore {

// The server call behind the engines page: the server's engines read as set-up rows, in its order
// (TarselTransportError on failure; more than 512 rows is `unreadable`).
class EngineSetupTransport {
public:
    virtual ~EngineSetupTransport() = default;
    virtual QCoro::Task<QList<EngineSetupRow>> engineSetupRows() const = 0;
};

} // namespace TarselMacCore
