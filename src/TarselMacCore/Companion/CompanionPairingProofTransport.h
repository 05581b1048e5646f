#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace TarselMacCore {

// How the companion service obtains a short-lived host proof for a phone pairing.
class CompanionPairingProofTransport {
public:
    virtual ~CompanionPairingProofTransport() = default;
    virtual QCoro::Task<QString> issueCompanionPairingHostProof(QString hostId, QString challengeId,
                                                                QString access) const = 0;
};

} // namespace TarselMacCore
