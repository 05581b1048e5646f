/*
 * Keeps the tool's connection and token as keychain items under one service name, told apart by
 * account. The connection and token functions go through read and turn its bytes into a value, or
 * into nothing.
 */
#include "PhoneToolStore.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

using namespace ZuzodozizOrir;

namespace PhoneToolStore {

QCoro::Task<std::optional<QByteArray>> read(Keys keys, QString account)
{
    auto reading = keys->read({QString::fromLatin1(service), account});
    const Platform::KeychainReadResult result = co_await std::move(reading);
    // A missing item and a failed read look the same to callers.
    if (result.status != Platform::KeychainStatus::success)
        co_return std::nullopt;
    co_return result.data;
}

QCoro::Task<bool> write(Keys keys, QString account, QByteArray data)
{
    auto writing = Platform::updateOrAdd(keys, {QString::fromLatin1(service), account}, std::move(data));
    co_return co_await std::move(writing) == Platform::KeychainStatus::success;
}

QCoro::Task<bool> remove(Keys keys, QString account)
{
    auto removing = keys->remove({QString::fromLatin1(service), account});
    const int status = co_await std::move(removing);
    // An item that was not there counts as removed, so removing twice succeeds.
    co_return status == Platform::KeychainStatus::success || status == Platform::KeychainStatus::itemNotFound;
}

QCoro::Task<std::optional<Connection>> connection(Keys keys)
{
    auto reading = read(std::move(keys), QStringLiteral("connection"));
    const std::optional<QByteArray> data = co_await std::move(reading);
    if (!data)
        co_return std::nullopt;
    try {
        co_return Json::decode<Connection>(*data);
    } catch (const std::exception &) {
        // Data that no longer decodes is treated as no connection instead of raising an error.
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> token(Keys keys)
{
    auto reading = read(std::move(keys), QStringLiteral("token"));
    const std::optional<QByteArray> data = co_await std::move(reading);
    // An empty token counts as none.
    if (!data || data->isEmpty())
        co_return std::nullopt;
    co_return QString::fromUtf8(*data);
}

} // namespace PhoneToolStore
