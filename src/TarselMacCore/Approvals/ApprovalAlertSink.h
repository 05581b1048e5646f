#pragma once

#include "TarselMacCore/Approvals/ApprovalAlertPlanner.h"

#include <QList>
#include <QString>

#include <optional>

namespace TarselMacCore {

// Where the approval alerts go: the desktop's notifications and the application's badge.
class ApprovalAlertSink {
public:
    virtual ~ApprovalAlertSink() = default;
    virtual void post(const ApprovalAlert &alert) = 0;
    virtual void withdraw(const QList<QString> &ids) = 0;
    // Absent shows no badge.
    virtual void setBadge(const std::optional<QString> &badge) = 0;
};

} // namespace TarselMacCore
