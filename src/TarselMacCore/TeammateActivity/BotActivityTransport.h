#pragma once

#include "TarselMacCore/TeammateActivity/ActivityRecords.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace TarselMacCore {

// The two reads of a teammate's activity. Failures: TarselTransportError (a refused teammate id is
// `badOrigin`, before any request), the transfer errors, and OperationCancelled once the token is cancelled.
class BotActivityTransport {
public:
    virtual ~BotActivityTransport() = default;
    virtual QCoro::Task<QList<WhyRun>> whyRuns(QString botId, int limit,
                                               ZuzodozizOrir::CancellationToken token = {}) const = 0;
    virtual QCoro::Task<AuditPage> auditPage(QString botId, int limit, std::optional<QString> before,
                                             ZuzodozizOrir::CancellationToken token = {}) const = 0;
};

} // namespace TarselMacCore
