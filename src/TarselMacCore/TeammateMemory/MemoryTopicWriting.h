#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace TarselMacCore {

// Writes one topic note whole (the remembered facts keep their forgotten archive in one).
class MemoryTopicWriting {
public:
    virtual ~MemoryTopicWriting() = default;
    virtual QCoro::Task<> saveMemoryTopic(QString botId, QString name, QString text) const = 0;
};

} // namespace TarselMacCore
