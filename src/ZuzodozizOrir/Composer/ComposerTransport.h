#pragma once

#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/Composer/ComposerAcknowledgment.h"
#include "ZuzodozizOrir/Composer/ComposerTarget.h"

#include <QCoro/QCoroTask>

namespace ZuzodozizOrir {

// What a composer needs of whatever carries its sends (the desktop's server client, the companion
// client): post one ordinary message and hand back the verified acknowledgment. Cancelling the token
// before the message has left ends the send with OperationCancelled.
class ComposerTransport {
public:
    virtual ~ComposerTransport() = default;
    virtual QCoro::Task<ComposerAcknowledgment> sendOrdinary(QString text, ComposerTarget to,
                                                             CancellationToken token = {}) const = 0;
};

} // namespace ZuzodozizOrir
