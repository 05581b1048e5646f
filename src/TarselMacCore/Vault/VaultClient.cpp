/*
 * Sends the vault's status, file list and job calls through a TransportCore and reads each reply
 * into its record. The public methods are no coroutines themselves: they pass a copy of m_core and
 * their arguments to a static coroutine. Those take everything by value, so a call waiting for its
 * reply doesn't depend on the client still existing. The jobs build their requests in separate
 * static functions, which share jobRequest for the longer time limit.
 */
#include "TarselMacCore/Vault/VaultClient.h"

#include "TarselMacCore/Transport/ReplyReaders.h"

namespace TarselMacCore {

QCoro::Task<VaultStatus> VaultClient::vaultStatus() const
{
    return statusIn(m_core);
}

QCoro::Task<VaultStatus> VaultClient::statusIn(TransportCore core)
{
    auto sending = core.send<VaultStatus>(core.request("GET", QStringLiteral("/api/vault/status")));
    co_return co_await std::move(sending);
}

QCoro::Task<QList<VaultFile>> VaultClient::vaultFiles() const
{
    return filesIn(m_core);
}

// The list arrives wrapped in an object, so send gets a reader that takes it from under "files".
QCoro::Task<QList<VaultFile>> VaultClient::filesIn(TransportCore core)
{
    auto sending = core.send<QList<VaultFile>>(
        core.request("GET", QStringLiteral("/api/vault/files")),
        [](const nlohmann::json &json) { return ReplyReaders::listUnder<VaultFile>(json, "files"); });
    co_return co_await std::move(sending);
}

namespace {

// The limit is set on the finished request, so it replaces whatever core.request chose. It is in
// milliseconds.
TransportRequest jobRequest(const TransportCore &core, const QString &path, const nlohmann::json &body,
                            int timeLimitMs)
{
    TransportRequest request = core.request("POST", path, {}, body);
    request.request.setTransferTimeout(timeLimitMs);
    return request;
}

} // namespace

// toStdString gives UTF-8, the encoding nlohmann expects of its strings. The limit of 600000 ms is
// 10 minutes.
TransportRequest VaultClient::backupRequest(const TransportCore &core, const QString &localPath,
                                            const QString &vaultPath)
{
    return jobRequest(core, QStringLiteral("/api/vault/backup"),
                      {{"localPath", localPath.toStdString()}, {"vaultPath", vaultPath.toStdString()}},
                      fileJobTimeLimitMs);
}

// The paths come in the opposite order to backupRequest. Both are QString, so a swapped call would
// still compile.
TransportRequest VaultClient::restoreRequest(const TransportCore &core, const QString &vaultPath,
                                             const QString &outDir)
{
    return jobRequest(core, QStringLiteral("/api/vault/restore"),
                      {{"vaultPath", vaultPath.toStdString()}, {"outDir", outDir.toStdString()}},
                      fileJobTimeLimitMs);
}

// The double braces make an object with one key; single braces would make an array of two strings.
// The limit of 1800000 ms is 30 minutes.
TransportRequest VaultClient::takeoutRequest(const TransportCore &core, const QString &dirPath)
{
    return jobRequest(core, QStringLiteral("/api/vault/takeout"), {{"dirPath", dirPath.toStdString()}},
                      takeoutTimeLimitMs);
}

QCoro::Task<VaultBackupResult> VaultClient::vaultBackup(QString localPath, QString vaultPath) const
{
    return backupIn(m_core, std::move(localPath), std::move(vaultPath));
}

// The coroutine's frame owns the core and both strings until the reply is in; references could
// outlive what the caller passed.
QCoro::Task<VaultBackupResult> VaultClient::backupIn(TransportCore core, QString localPath, QString vaultPath)
{
    auto sending = core.send<VaultBackupResult>(backupRequest(core, localPath, vaultPath));
    co_return co_await std::move(sending);
}

QCoro::Task<VaultRestoreResult> VaultClient::vaultRestore(QString vaultPath, QString outDir) const
{
    return restoreIn(m_core, std::move(vaultPath), std::move(outDir));
}

QCoro::Task<VaultRestoreResult> VaultClient::restoreIn(TransportCore core, QString vaultPath, QString outDir)
{
    auto sending = core.send<VaultRestoreResult>(restoreRequest(core, vaultPath, outDir));
    co_return co_await std::move(sending);
}

QCoro::Task<VaultTakeoutResult> VaultClient::vaultTakeout(QString dirPath) const
{
    return takeoutIn(m_core, std::move(dirPath));
}

QCoro::Task<VaultTakeoutResult> VaultClient::takeoutIn(TransportCore core, QString dirPath)
{
    auto sending = core.send<VaultTakeoutResult>(takeoutRequest(core, dirPath));
    co_return co_await std::move(sending);
}

} // namespace TarselMacCore
