#pragma once

// The in-memory twin of the system keychain: the same statuses, items kept in a map, and hooks that
// let a test make one operation fail or let a second writer act between a read and an add.

#include "Platform/Keychain.h"

#include <QList>

#include <functional>
#include <map>
#include <utility>

namespace TestSupport {

class MemoryKeychain final : public Platform::Keychain {
public:
    enum class Operation { add, update, read, remove };

    struct Call {
        Operation operation;
        Platform::KeychainItem item;
        bool operator==(const Call &) const = default;
    };

    QCoro::Task<int> add(Platform::KeychainItem item, QByteArray data) override;
    QCoro::Task<int> update(Platform::KeychainItem item, QByteArray data) override;
    QCoro::Task<Platform::KeychainReadResult> read(Platform::KeychainItem item) override;
    QCoro::Task<int> remove(Platform::KeychainItem item) override;

    // Every later call of `operation` answers `status` and changes nothing; a read answers no data, so
    // status 0 stands for a keychain that found the item but gave no bytes.
    void failWith(Operation operation, int status) { m_failures[operation] = status; }
    // Runs at the start of every add, before the twin looks at its items (another writer's moment).
    std::function<void()> beforeAdd;

    std::optional<QByteArray> value(const Platform::KeychainItem &item) const;
    void put(const Platform::KeychainItem &item, QByteArray data);
    int itemCount() const { return static_cast<int>(m_items.size()); }
    const QList<Call> &calls() const { return m_calls; }

private:
    std::optional<int> failure(Operation operation, const Platform::KeychainItem &item);

    std::map<std::pair<QString, QString>, QByteArray> m_items;
    std::map<Operation, int> m_failures;
    QList<Call> m_calls;
};

} // namespace TestSupport
