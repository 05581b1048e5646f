/*
 * Answers keychain calls from a map keyed by service and account. Each of the four coroutines
 * first goes through `failure`, which records the call and may hand back a forced status; only
 * then does it touch the map. `value` and `put` go straight to the map, so a test can look or seed
 * without leaving a call or meeting a forced failure.
 */
#include "support/MemoryKeychain.h"

namespace TestSupport {

using Platform::KeychainItem;
using Platform::KeychainReadResult;
namespace Status = Platform::KeychainStatus;

namespace {

std::pair<QString, QString> keyOf(const KeychainItem &item)
{
    return {item.service, item.account};
}

} // namespace

std::optional<int> MemoryKeychain::failure(Operation operation, const KeychainItem &item)
{
    // Recorded before the lookup, so a call forced to fail is in the list too.
    m_calls.append({operation, item});
    const auto found = m_failures.find(operation);
    if (found == m_failures.end())
        return std::nullopt;
    return found->second;
}

QCoro::Task<int> MemoryKeychain::add(KeychainItem item, QByteArray data)
{
    if (const auto status = failure(Operation::add, item))
        co_return *status;
    // The hook may `put` the same item; the add then finds it and answers duplicateItem.
    if (beforeAdd)
        beforeAdd();
    // try_emplace leaves a stored value as it was, so a second add of one item keeps the first
    // bytes.
    const auto [position, added] = m_items.try_emplace(keyOf(item), std::move(data));
    co_return added ? Status::success : Status::duplicateItem;
}

QCoro::Task<int> MemoryKeychain::update(KeychainItem item, QByteArray data)
{
    if (const auto status = failure(Operation::update, item))
        co_return *status;
    const auto found = m_items.find(keyOf(item));
    if (found == m_items.end())
        co_return Status::itemNotFound;
    found->second = std::move(data);
    co_return Status::success;
}

QCoro::Task<KeychainReadResult> MemoryKeychain::read(KeychainItem item)
{
    if (const auto status = failure(Operation::read, item))
        co_return KeychainReadResult{*status, std::nullopt};
    const auto found = m_items.find(keyOf(item));
    if (found == m_items.end())
        co_return KeychainReadResult{Status::itemNotFound, std::nullopt};
    co_return KeychainReadResult{Status::success, found->second};
}

QCoro::Task<int> MemoryKeychain::remove(KeychainItem item)
{
    if (const auto status = failure(Operation::remove, item))
        co_return *status;
    co_return m_items.erase(keyOf(item)) == 1 ? Status::success : Status::itemNotFound;
}

std::optional<QByteArray> MemoryKeychain::value(const KeychainItem &item) const
{
    const auto found = m_items.find(keyOf(item));
    if (found == m_items.end())
        return std::nullopt;
    return found->second;
}

void MemoryKeychain::put(const KeychainItem &item, QByteArray data)
{
    m_items[keyOf(item)] = std::move(data);
}

} // namespace TestSupport
