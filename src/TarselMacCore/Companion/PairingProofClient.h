#pragma once

#include "TarselMacCore/Companion/CompanionPairingProofTransport.h"
#include "TarselMacCore/Transport/TransportCore.h"

#include <functional>

namespace TarselMacCore {

// A short-lived host proof for a phone pairing that this Mac is about to offer. The proof's expiry is
// judged by the client's own clock (milliseconds since 1970; the system clock unless one is given).
class PairingProofClient final : public CompanionPairingProofTransport {
public:
    explicit PairingProofClient(TransportCore core, std::function<qint64()> nowMs = {});

    // Host id of 64 lower-case hex digits, a UUID challenge (sent as given) and "full" or "approvals".
    QCoro::Task<QString> issueCompanionPairingHostProof(QString hostId, QString challengeId,
                                                        QString access) const override;

private:
    static QCoro::Task<QString> issueCompanionPairingHostProofIn(TransportCore core,
                                                                 std::function<qint64()> nowMs,
                                                                 QString hostId, QString challengeId,
                                                                 QString access);

    TransportCore m_core;
    std::function<qint64()> m_nowMs;
};

} // namespace TarselMacCore
