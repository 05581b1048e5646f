#pragma once

#include "Platform/Keychain.h"

#include <chrono>

namespace Platform {

// The keychain of the user session over QtKeychain: the Secret Service on Linux, the system keychain on
// macOS. There is no plain-text fallback: without a keychain service every operation fails with its
// status and nothing is written anywhere else.
//
// QtKeychain only reads, writes (create or replace) and deletes, so add, update and delete check first
// and then write. An exclusive lock file held around the check and the write keeps them atomic among
// this app's processes: of two creators of one item exactly one adds it and the other gets
// duplicateItem.
class SystemKeychain final : public Keychain {
public:
    // Long enough for the user to answer an unlock prompt.
    static constexpr std::chrono::milliseconds defaultTimeLimit = std::chrono::minutes(2);

    explicit SystemKeychain(QString lockFilePath = defaultLockFilePath(),
                            std::chrono::milliseconds timeLimit = defaultTimeLimit);

    // "keychain.lock" in the application data folder.
    static QString defaultLockFilePath();

    QCoro::Task<int> add(KeychainItem item, QByteArray data) override;
    QCoro::Task<int> update(KeychainItem item, QByteArray data) override;
    QCoro::Task<KeychainReadResult> read(KeychainItem item) override;
    QCoro::Task<int> remove(KeychainItem item) override;

private:
    QString m_lockFilePath;
    std::chrono::milliseconds m_timeLimit;
};

} // namespace Platform
