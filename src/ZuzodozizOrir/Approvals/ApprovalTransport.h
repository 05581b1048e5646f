#pragma once

#include "ZuzodozizOrir/Approvals/ApprovalContract.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"

#include <QCoro/QCoroTask>

namespace ZuzodozizOrir {

// What the approval coordinator needs of the companion client: store an "always allow" grant and answer
// a request, each verified against the request before it is handed back.
class ApprovalTransport {
public:
    virtual ~ApprovalTransport() = default;
    virtual QCoro::Task<ApprovalGrantReceipt> grantApproval(ApprovalReference reference,
                                                            CancellationToken token = {}) const = 0;
    virtual QCoro::Task<ApprovalOutcome> respondToApproval(ApprovalReference reference, ApprovalAction action,
                                                           CancellationToken token = {}) const = 0;
};

// The answer given with a button of the talk board: the same road, marked as coming from the hardware.
class HardwareApprovalTransport : public ApprovalTransport {
public:
    virtual QCoro::Task<ApprovalOutcome> respondToHardwareApproval(ApprovalReference reference,
                                                                   ApprovalAction action,
                                                                   CancellationToken token = {}) const = 0;
};

} // namespace ZuzodozizOrir
