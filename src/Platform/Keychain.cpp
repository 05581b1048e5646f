/*
 * Writes an item by update, adding it only after itemNotFound; `item` and `data` are copied first
 * because the add still needs them.
 */
#include "Platform/Keychain.h"

namespace Platform {

QCoro::Task<int> updateOrAdd(std::shared_ptr<Keychain> keychain, KeychainItem item, QByteArray data)
{
    auto updating = keychain->update(item, data);
    const int status = co_await std::move(updating);
    if (status != KeychainStatus::itemNotFound)
        co_return status;
    auto adding = keychain->add(std::move(item), std::move(data));
    co_return co_await std::move(adding);
}

} // namespace Platform
