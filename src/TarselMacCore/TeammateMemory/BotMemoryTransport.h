#pragma once

#include "TarselMacCore/TeammateMemory/BotMemoryRecords.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

namespace TarselMacCore {

// A teammate's memory on the server. Failures: BotMemoryError for what the rules refuse before sending,
// TarselTransportError (a refused teammate id is `badOrigin`) and the transfer errors of every request.
class BotMemoryTransport {
public:
    virtual ~BotMemoryTransport() = default;
    virtual QCoro::Task<BotMemorySnapshot> memorySnapshot(QString botId) const = 0;
    // True when the saved text is longer than what loads into each turn.
    virtual QCoro::Task<bool> saveMemory(QString botId, QString text) const = 0;
    virtual QCoro::Task<QString> memoryTopic(QString botId, QString name) const = 0;
    // In the server's order. A cancelled token aborts the request (OperationCancelled).
    virtual QCoro::Task<QList<BotMemoryVersion>>
    memoryHistory(QString botId, ZuzodozizOrir::CancellationToken token = {}) const = 0;
    virtual QCoro::Task<QString> memoryVersionText(QString botId, QString id) const = 0;
    // The memory text after the restore.
    virtual QCoro::Task<QString> restoreMemory(QString botId, QString id) const = 0;
};

} // namespace TarselMacCore
