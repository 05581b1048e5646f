#pragma once

#include "TarselMacCore/TeammateMemory/BotMemoryTransport.h"
#include "TarselMacCore/TeammateMemory/MemoryTopicWriting.h"

namespace TarselMac {

// The stand-by transport of a memory view shown without a facts model: it sends nothing anywhere, answers
// the history with an empty list and fails every other read and write with "That memory note can’t be
// opened.", so nothing can be read or written through that facts model.
class NoTopicWrites final : public TarselMacCore::BotMemoryTransport,
                            public TarselMacCore::MemoryTopicWriting {
public:
    QCoro::Task<TarselMacCore::BotMemorySnapshot> memorySnapshot(QString botId) const override;
    QCoro::Task<bool> saveMemory(QString botId, QString text) const override;
    QCoro::Task<QString> memoryTopic(QString botId, QString name) const override;
    QCoro::Task<QList<TarselMacCore::BotMemoryVersion>>
    memoryHistory(QString botId, ZuzodozizOrir::CancellationToken token = {}) const override;
    QCoro::Task<QString> memoryVersionText(QString botId, QString id) const override;
    QCoro::Task<QString> restoreMemory(QString botId, QString id) const override;
    QCoro::Task<> saveMemoryTopic(QString botId, QString name, QString text) const override;
};

} // namespace TarselMac
