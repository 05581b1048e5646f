#pragma once

#include "Platform/Keychain.h"

#include <QCoro/QCoroTask>

namespace TarselMacCore {

// Where the credentials of outside services are kept, one item per keychain account; tests hand in a
// substitute. Every operation answers a keychain status (Platform::KeychainStatus).
class ProviderSecretStorage {
public:
    virtual ~ProviderSecretStorage() = default;

    // Stores `secret` under `account`, replacing any value.
    virtual QCoro::Task<int> write(QByteArray secret, QString account) = 0;
    // Stores `secret` only when `account` holds nothing; duplicateItem (the old value kept) otherwise.
    virtual QCoro::Task<int> addIfAbsent(QByteArray secret, QString account) = 0;
    virtual QCoro::Task<Platform::KeychainReadResult> read(QString account) = 0;
};

} // namespace TarselMacCore
