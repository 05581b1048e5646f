#pragma once

#include "TarselMacCore/Transport/TransportCore.h"
#include "TarselMacCore/Vault/VaultTransport.h"

namespace TarselMacCore {

// The vault family of the account's server:
//   GET /api/vault/status                                       {paired, unlocked, fileCount, lastSnapshot?}
//   GET /api/vault/files                                        {files: [{path, size, snapshot}]}
//   POST /api/vault/backup {localPath, vaultPath}    (600 s)    {size, chunks, snapshot}
//   POST /api/vault/restore {vaultPath, outDir}      (600 s)    {path, size}
//   POST /api/vault/takeout {dirPath}                (1800 s)   {imported, skippedUnchanged, failed}
// The three jobs may run for minutes on the server, so their requests wait far longer than the usual 20 s.
class VaultClient final : public VaultTransport {
public:
    static constexpr int fileJobTimeLimitMs = 600000;
    static constexpr int takeoutTimeLimitMs = 1800000;

    explicit VaultClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    QCoro::Task<VaultStatus> vaultStatus() const override;
    QCoro::Task<QList<VaultFile>> vaultFiles() const override;
    QCoro::Task<VaultBackupResult> vaultBackup(QString localPath, QString vaultPath) const override;
    QCoro::Task<VaultRestoreResult> vaultRestore(QString vaultPath, QString outDir) const override;
    QCoro::Task<VaultTakeoutResult> vaultTakeout(QString dirPath) const override;

    // The three job requests as they are sent, time limit included.
    static TransportRequest backupRequest(const TransportCore &core, const QString &localPath,
                                          const QString &vaultPath);
    static TransportRequest restoreRequest(const TransportCore &core, const QString &vaultPath,
                                           const QString &outDir);
    static TransportRequest takeoutRequest(const TransportCore &core, const QString &dirPath);

private:
    static QCoro::Task<VaultStatus> statusIn(TransportCore core);
    static QCoro::Task<QList<VaultFile>> filesIn(TransportCore core);
    static QCoro::Task<VaultBackupResult> backupIn(TransportCore core, QString localPath, QString vaultPath);
    static QCoro::Task<VaultRestoreResult> restoreIn(TransportCore core, QString vaultPath, QString outDir);
    static QCoro::Task<VaultTakeoutResult> takeoutIn(TransportCore core, QString dirPath);

    TransportCore m_core;
};

} // namespace TarselMacCore
