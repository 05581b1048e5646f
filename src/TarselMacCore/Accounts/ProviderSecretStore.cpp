/*
 * Reads and writes provider credentials through a storage object and turns its keychain statuses
 * into results or ProviderCustodyError. The public methods work out the account name first, then
 * start a free coroutine that owns all it needs.
 */
#include "TarselMacCore/Accounts/ProviderSecretStore.h"

namespace TarselMacCore {

namespace {

namespace Status = Platform::KeychainStatus;
using Kind = ProviderCustodyError::Kind;

// The operations take the storage and the account by value: they may outlive the store's caller.

QCoro::Task<std::optional<QByteArray>> fetchSecret(std::shared_ptr<ProviderSecretStorage> storage,
                                                   QString account)
{
    auto reading = storage->read(std::move(account));
    const Platform::KeychainReadResult result = co_await std::move(reading);
    // Not an error: an absent item means the credential is not configured.
    if (result.status == Status::itemNotFound)
        co_return std::nullopt;
    if (result.status != Status::success)
        throw ProviderCustodyError(Kind::readFailed, result.status);
    // Success without bytes must not look like an unconfigured credential, so it throws too.
    if (!result.data)
        throw ProviderCustodyError(Kind::readFailed, Status::internalComponent);
    co_return result.data;
}

QCoro::Task<> writeSecret(std::shared_ptr<ProviderSecretStorage> storage, QString account, QByteArray secret)
{
    auto writing = storage->write(std::move(secret), std::move(account));
    const int status = co_await std::move(writing);
    if (status != Status::success)
        throw ProviderCustodyError(Kind::writeRefused, status);
}

QCoro::Task<bool> addSecretIfAbsent(std::shared_ptr<ProviderSecretStorage> storage, QString account,
                                    QByteArray secret)
{
    auto adding = storage->addIfAbsent(std::move(secret), std::move(account));
    const int status = co_await std::move(adding);
    if (status == Status::success)
        co_return true;
    // A credential already there is an ordinary answer, not a refusal; other failures throw.
    if (status == Status::duplicateItem)
        co_return false;
    throw ProviderCustodyError(Kind::writeRefused, status);
}

} // namespace

// For example, "composio-api" is kept under "provider:composio-api".
QString ProviderSecretStore::defaultAccount(const QString &reference)
{
    return QStringLiteral("provider:") + reference;
}

ProviderSecretStore::ProviderSecretStore(std::shared_ptr<ProviderSecretStorage> storage,
                                         AccountNaming account)
    : m_storage(std::move(storage))
    , m_account(std::move(account))
{
}

QCoro::Task<std::optional<QByteArray>> ProviderSecretStore::fetchIfConfigured(QString provider) const
{
    // The naming function runs here, before the task exists, so the task never refers back to this
    // store.
    return fetchSecret(m_storage, m_account(provider));
}

QCoro::Task<> ProviderSecretStore::write(QString provider, QByteArray secret) const
{
    return writeSecret(m_storage, m_account(provider), std::move(secret));
}

QCoro::Task<bool> ProviderSecretStore::addIfAbsent(QString provider, QByteArray secret) const
{
    return addSecretIfAbsent(m_storage, m_account(provider), std::move(secret));
}

} // namespace TarselMacCore
