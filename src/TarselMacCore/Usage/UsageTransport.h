#pragma once

#include "TarselMacCore/Usage/UsageReport.h"

#include <QCoro/QCoroTask>

namespace TarselMacCore {

// The usage report as the Usage section's model needs it.
class UsageTransport {
public:
    virtual ~UsageTransport() = default;
    // Fails as the teammate list fails; a failed instance list only leaves every billing unknown.
    virtual QCoro::Task<UsageReport> usageReport() const = 0;
};

} // namespace TarselMacCore
