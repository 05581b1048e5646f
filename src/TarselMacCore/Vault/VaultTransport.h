#pragma once

#include "TarselMacCore/Vault/VaultRecords.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace TarselMacCore {

// The vault of the server that runs on this computer, as the vault section's model needs it.
class VaultTransport {
public:
    virtual ~VaultTransport() = default;
    virtual QCoro::Task<VaultStatus> vaultStatus() const = 0;
    virtual QCoro::Task<QList<VaultFile>> vaultFiles() const = 0;
    virtual QCoro::Task<VaultBackupResult> vaultBackup(QString localPath, QString vaultPath) const = 0;
    virtual QCoro::Task<VaultRestoreResult> vaultRestore(QString vaultPath, QString outDir) const = 0;
    virtual QCoro::Task<VaultTakeoutResult> vaultTakeout(QString dirPath) const = 0;
};

} // namespace TarselMacCore
