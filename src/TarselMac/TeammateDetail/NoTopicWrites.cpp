/*
 * Answers memory calls without using their arguments by handing each one to a small file-local
 * coroutine, so that a refusal reaches the caller through the awaited task and not as an exception
 * out of the call itself.
 */
#include "TarselMac/TeammateDetail/NoTopicWrites.h"

#include "TarselMacCore/TeammateMemory/BotMemoryRules.h"

namespace TarselMac {

using TarselMacCore::BotMemoryError;

namespace {

template <typename T> QCoro::Task<T> refused()
{
    throw BotMemoryError::invalidName();
    // Never reached, but a co_return in the body is what makes this a coroutine; without it the
    // throw would leave the call directly instead of being stored in the task.
    co_return T{};
}

QCoro::Task<> refusedWrite()
{
    throw BotMemoryError::invalidName();
    co_return;
}

QCoro::Task<QList<TarselMacCore::BotMemoryVersion>> noVersions()
{
    co_return {};
}

} // namespace

QCoro::Task<TarselMacCore::BotMemorySnapshot> NoTopicWrites::memorySnapshot(QString) const
{
    return refused<TarselMacCore::BotMemorySnapshot>();
}

QCoro::Task<bool> NoTopicWrites::saveMemory(QString, QString) const
{
    return refused<bool>();
}

QCoro::Task<QString> NoTopicWrites::memoryTopic(QString, QString) const
{
    return refused<QString>();
}

QCoro::Task<QList<TarselMacCore::BotMemoryVersion>>
NoTopicWrites::memoryHistory(QString, ZuzodozizOrir::CancellationToken) const
{
    return noVersions();
}

QCoro::Task<QString> NoTopicWrites::memoryVersionText(QString, QString) const
{
    return refused<QString>();
}

QCoro::Task<QString> NoTopicWrites::restoreMemory(QString, QString) const
{
    return refused<QString>();
}

QCoro::Task<> NoTopicWrites::saveMemoryTopic(QString, QString, QString) const
{
    return refusedWrite();
}

} // namespace TarselMac
