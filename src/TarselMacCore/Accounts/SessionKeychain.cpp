/*
 * Turns an account into JSON bytes and back, and moves them through the fixed item that item()
 * names, so save, load and clear all address the same entry. Each coroutine takes shared ownership
 * of the storage, awaits one keychain operation and turns a failing status into a
 * SessionKeychainError. A missing item is a normal outcome for load and clear.
 */
#include "TarselMacCore/Accounts/SessionKeychain.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore::SessionKeychain {

namespace Status = Platform::KeychainStatus;

Platform::KeychainItem item()
{
    return {QStringLiteral("com.tarsel.TarselMac.release"), QStringLiteral("session")};
}

QCoro::Task<> save(ZerezuvAccount account, std::shared_ptr<SessionKeychainStorage> storage)
{
    QByteArray bytes;
    try {
        // dump() throws when a string is not valid UTF-8. No keychain call has been made by then,
        // so a session saved earlier stays in place.
        bytes = QByteArray::fromStdString(account.toJson().dump());
    } catch (const nlohmann::json::exception &) {
        throw SessionKeychainError(SessionKeychainError::Kind::encodingFailed);
    }
    auto writing = Platform::updateOrAdd(std::move(storage), item(), std::move(bytes));
    const int status = co_await std::move(writing);
    if (status != Status::success)
        throw SessionKeychainError(SessionKeychainError::Kind::saveFailed, status);
}

QCoro::Task<std::optional<ZerezuvAccount>> load(std::shared_ptr<SessionKeychainStorage> storage)
{
    auto reading = storage->read(item());
    const Platform::KeychainReadResult result = co_await std::move(reading);
    if (result.status == Status::itemNotFound)
        co_return std::nullopt;
    if (result.status != Status::success)
        throw SessionKeychainError(SessionKeychainError::Kind::loadFailed, result.status);
    if (!result.data)
        throw SessionKeychainError(SessionKeychainError::Kind::invalidSavedSession);
    try {
        // Catches more than JSON errors because fromJson may reject well-formed JSON too. Zero
        // bytes also end here, since parsing empty input throws.
        co_return ZerezuvAccount::fromJson(nlohmann::json::parse(result.data->begin(), result.data->end()));
    } catch (const std::exception &) {
        throw SessionKeychainError(SessionKeychainError::Kind::invalidSavedSession);
    }
}

QCoro::Task<> clear(std::shared_ptr<SessionKeychainStorage> storage)
{
    auto removing = storage->remove(item());
    const int status = co_await std::move(removing);
    if (status != Status::success && status != Status::itemNotFound)
        throw SessionKeychainError(SessionKeychainError::Kind::clearFailed, status);
}

} // namespace TarselMacCore::SessionKeychain
