#pragma once

#include "TarselMacCore/Accounts/ProviderCustodyError.h"
#include "TarselMacCore/Accounts/SystemProviderSecretStorage.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace TarselMacCore {

// The credentials that the local server uses on the user's behalf at outside services, each named by a
// short reference ("composio-api", "composio-broker-token", "composio-installation-id") and kept only
// in the keychain: there is no plain-text fallback, and nothing is cached or logged. Immutable, so one
// store may be shared.
class ProviderSecretStore {
public:
    // Maps a reference to its keychain account.
    using AccountNaming = std::function<QString(const QString &reference)>;

    // "provider:" followed by the reference.
    static QString defaultAccount(const QString &reference);

    explicit ProviderSecretStore(
        std::shared_ptr<ProviderSecretStorage> storage = std::make_shared<SystemProviderSecretStorage>(),
        AccountNaming account = defaultAccount);

    // The credential's bytes, or nothing when it is not configured. Throws readFailed with the keychain's
    // status (-2070 when the keychain found the item but gave no bytes).
    QCoro::Task<std::optional<QByteArray>> fetchIfConfigured(QString provider) const;
    // Stores the credential, replacing any previous value. Throws writeRefused with the keychain's status.
    QCoro::Task<> write(QString provider, QByteArray secret) const;
    // Stores the credential only when none exists: true when stored, false when one was there (and is
    // kept). Throws writeRefused with the keychain's status.
    QCoro::Task<bool> addIfAbsent(QString provider, QByteArray secret) const;

private:
    std::shared_ptr<ProviderSecretStorage> m_storage;
    AccountNaming m_account;
};

} // namespace TarselMacCore
