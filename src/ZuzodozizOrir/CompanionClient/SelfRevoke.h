#pragma once

#include "ZuzodozizOrir/CompanionClient/CompanionClient.h"

namespace ZuzodozizOrir {

// A paired device withdraws its own credential (DELETE /api/devices/self).
struct SelfRevoke {
    enum class Outcome { revoked, alreadyUnpaired };

    // No token, a receipt saying nothing was revoked, or a 401: `alreadyUnpaired`. Every other failure
    // is thrown.
    static QCoro::Task<Outcome> revokeSelfIn(CompanionClient client, double timeoutSeconds,
                                             CancellationToken token = CancellationToken());
    // The outcome, or none whenever `revokeSelfIn` fails.
    static QCoro::Task<std::optional<Outcome>>
    revokeSelfBestEffortIn(CompanionClient client, double timeoutSeconds,
                           CancellationToken token = CancellationToken());
};

} // namespace ZuzodozizOrir
