#pragma once

#include "TarselMacCore/Accounts/ProviderSecretStorage.h"

#include <memory>

namespace TarselMacCore {

// The keychain operations the credential storage needs.
using KeychainItemOps = Platform::Keychain;

// The credentials as keychain items of the service "com.tarsel.TarselMac.provider". Holds no state of
// its own: every call goes to the keychain.
class SystemProviderSecretStorage final : public ProviderSecretStorage {
public:
    explicit SystemProviderSecretStorage(std::shared_ptr<KeychainItemOps> ops = Platform::systemKeychain());

    // The item that holds the credential of `account`.
    static Platform::KeychainItem query(const QString &account);

    QCoro::Task<int> write(QByteArray secret, QString account) override;
    QCoro::Task<int> addIfAbsent(QByteArray secret, QString account) override;
    QCoro::Task<Platform::KeychainReadResult> read(QString account) override;

private:
    std::shared_ptr<KeychainItemOps> m_ops;
};

} // namespace TarselMacCore
