#pragma once

#include "ZuzodozizOrir/Calls/ForegroundCallRecord.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace ZuzodozizOrir {

// What the call coordinator needs of the computer. Every answer is the computer's record of the call,
// handed on unchanged: judging it is the coordinator's work. The capability is a secret.
class ForegroundCallTransport {
public:
    virtual ~ForegroundCallTransport() = default;
    virtual QCoro::Task<ForegroundCallRecord> beginCall(QString botId, QString threadId, QString requestId,
                                                        QString capability) const = 0;
    virtual QCoro::Task<ForegroundCallRecord> readCall(QString botId, QString callId,
                                                       QString capability) const = 0;
    virtual QCoro::Task<ForegroundCallRecord> acceptCall(QString botId, QString callId,
                                                         QString capability) const = 0;
    virtual QCoro::Task<ForegroundCallRecord> sendCallMessage(QString botId, QString callId,
                                                              QString requestId, QString text,
                                                              QString capability) const = 0;
    virtual QCoro::Task<ForegroundCallRecord> endCall(QString botId, QString callId,
                                                      QString capability) const = 0;
};

} // namespace ZuzodozizOrir
