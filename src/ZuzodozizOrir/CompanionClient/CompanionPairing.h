#pragma once

#include "ZuzodozizOrir/CompanionClient/CompanionClient.h"
#include "ZuzodozizOrir/CompanionLink/PairingInvite.h"
#include "ZuzodozizOrir/Models/PairResponse.h"

namespace ZuzodozizOrir {

// The pairing exchange: POST /api/pair with the invitation's proofs and the device's own, answered with
// the bearer token of every later call. Always sent as "ios", whatever device pairs.
struct CompanionPairing {
    struct DeviceProofs {
        QString deviceProof; // 43 characters of A-Z a-z 0-9 _ -
        QString receiptId;   // likewise
        QString deviceId;    // ^[A-Za-z0-9][A-Za-z0-9._:-]{0,199}$
        QString deviceName;
    };

    // A broken invitation or proof fails with the "incomplete invitation" sentence before anything is sent.
    static QCoro::Task<PairResponse> pairIn(PairingInvite invite, DeviceProofs proofs,
                                            std::shared_ptr<QNetworkAccessManager> session = nullptr,
                                            CancellationToken token = CancellationToken());
    // The local checks, in order; false at the first that fails.
    static bool acceptsLocally(const PairingInvite &invite, const DeviceProofs &proofs);
};

} // namespace ZuzodozizOrir
