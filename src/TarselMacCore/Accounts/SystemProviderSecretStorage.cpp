/*
 * Maps an account name to one keychain item under a fixed service and forwards reads and writes to
 * the shared keychain. The keychain's status goes back to the caller as it is, instead of becoming
 * an exception.
 */
#include "TarselMacCore/Accounts/SystemProviderSecretStorage.h"

namespace TarselMacCore {

SystemProviderSecretStorage::SystemProviderSecretStorage(std::shared_ptr<KeychainItemOps> ops)
    : m_ops(std::move(ops))
{
}

Platform::KeychainItem SystemProviderSecretStorage::query(const QString &account)
{
    return {QStringLiteral("com.tarsel.TarselMac.provider"), account};
}

QCoro::Task<int> SystemProviderSecretStorage::write(QByteArray secret, QString account)
{
    return Platform::updateOrAdd(m_ops, query(account), std::move(secret));
}

QCoro::Task<int> SystemProviderSecretStorage::addIfAbsent(QByteArray secret, QString account)
{
    // Leaves out the update step that write has; the returned status is the caller's one sign of
    // the outcome.
    return m_ops->add(query(account), std::move(secret));
}

QCoro::Task<Platform::KeychainReadResult> SystemProviderSecretStorage::read(QString account)
{
    return m_ops->read(query(account));
}

} // namespace TarselMacCore
