#pragma once

#include "ZuzodozizOrir/Approvals/ApprovalTransport.h"
#include "ZuzodozizOrir/CompanionClient/CompanionClient.h"
#include "ZuzodozizOrir/Composer/ComposerTransport.h"

namespace ZuzodozizOrir {

// The approval endpoints of the companion API. The confirmed ones check the request against the approval
// rules before any traffic and verify the computer's reply against it afterwards.
struct CompanionApprovals {
    // Asks /api/health for "approvalActionVersion" 1, then stores the "always allow" grant; exactly 200 and
    // a receipt that matches the request.
    static QCoro::Task<ApprovalGrantReceipt> grantApprovalIn(CompanionClient client,
                                                             ApprovalReference reference,
                                                             CancellationToken token = CancellationToken());
    // Answers the request as `deviceKind` (the talk board's button answers as "hardware" with the phone's
    // token); exactly 200 and an outcome that fits the action.
    static QCoro::Task<ApprovalOutcome> respondToApprovalIn(CompanionClient client,
                                                            ApprovalReference reference,
                                                            ApprovalAction action, DeviceKind deviceKind,
                                                            CancellationToken token = CancellationToken());
    // The direct forms: nothing checked, any 2xx.
    static QCoro::Task<> respondIn(CompanionClient client, QString threadId, QString requestId,
                                   QString behavior, std::optional<QString> message);
    static QCoro::Task<> alwaysAllowIn(CompanionClient client, QString botId, QString key);
};

// The companion client as the coordinators see it: confirmed answers, grants and composer sends.
class CompanionActionsTransport final : public HardwareApprovalTransport, public ComposerTransport {
public:
    explicit CompanionActionsTransport(CompanionClient client)
        : m_client(std::move(client))
    {
    }
    QCoro::Task<ApprovalGrantReceipt> grantApproval(ApprovalReference reference,
                                                    CancellationToken token = {}) const override;
    QCoro::Task<ApprovalOutcome> respondToApproval(ApprovalReference reference, ApprovalAction action,
                                                   CancellationToken token = {}) const override;
    QCoro::Task<ApprovalOutcome> respondToHardwareApproval(ApprovalReference reference, ApprovalAction action,
                                                           CancellationToken token = {}) const override;
    QCoro::Task<ComposerAcknowledgment> sendOrdinary(QString text, ComposerTarget to,
                                                     CancellationToken token = {}) const override;

private:
    CompanionClient m_client;
};

} // namespace ZuzodozizOrir
