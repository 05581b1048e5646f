#pragma once

#include "TarselMacCore/TeammateMemory/BotMemoryTransport.h"
#include "TarselMacCore/TeammateMemory/MemoryTopicWriting.h"
#include "TarselMacCore/Transport/TransportCore.h"

namespace TarselMacCore {

// The memory family of the account's server (/api/bots/{id}/memory...). Every rule is checked before a
// request is built: the topic name or version id (`invalidName`), the text's size (`tooLarge`), then the
// teammate id (`badOrigin`). A topic name goes into its path percent-encoded once ("my notes.md" as
// "my%20notes.md"); a version id as it is (its rule leaves nothing to encode).
class BotMemoryClient final : public BotMemoryTransport, public MemoryTopicWriting {
public:
    explicit BotMemoryClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    QCoro::Task<BotMemorySnapshot> memorySnapshot(QString botId) const override;
    QCoro::Task<bool> saveMemory(QString botId, QString text) const override;
    QCoro::Task<QString> memoryTopic(QString botId, QString name) const override;
    QCoro::Task<QList<BotMemoryVersion>>
    memoryHistory(QString botId, ZuzodozizOrir::CancellationToken token = {}) const override;
    QCoro::Task<QString> memoryVersionText(QString botId, QString id) const override;
    QCoro::Task<QString> restoreMemory(QString botId, QString id) const override;
    QCoro::Task<> saveMemoryTopic(QString botId, QString name, QString text) const override;

private:
    TransportCore m_core;
};

} // namespace TarselMacCore
