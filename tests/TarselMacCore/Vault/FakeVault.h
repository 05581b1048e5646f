#pragma once

// An in-memory stand-in for the vault contract: records each call, answers with the status, files and job
// results the test set (or a queued failure per operation), and with a delay keeps its caller waiting.

#include "TarselMacCore/Routines/FakeRoutines.h"
#include "TarselMacCore/Vault/VaultTransport.h"

namespace VaultTest {

using namespace TarselMacCore;

struct VaultState {
    std::shared_ptr<RoutinesTest::FakeState> calls = std::make_shared<RoutinesTest::FakeState>();
    VaultStatus status{true, true, 1, QStringLiteral("s1")};
    QList<VaultFile> files{{QStringLiteral("a.txt"), 3, QStringLiteral("s1")}};
    VaultBackupResult backup{3, 1, QStringLiteral("s2")};
    VaultRestoreResult restore{QStringLiteral("/home/me/out/a.txt"), 3};
    VaultTakeoutResult takeout{4, 2, 1};
};

class FakeVault final : public VaultTransport {
public:
    std::shared_ptr<VaultState> state = std::make_shared<VaultState>();

    QCoro::Task<VaultStatus> vaultStatus() const override
    {
        return RoutinesTest::answer(state->calls, QStringLiteral("status"), {}, {}, state->status);
    }
    QCoro::Task<QList<VaultFile>> vaultFiles() const override
    {
        return RoutinesTest::answer(state->calls, QStringLiteral("files"), {}, {}, state->files);
    }
    QCoro::Task<VaultBackupResult> vaultBackup(QString localPath, QString vaultPath) const override
    {
        return RoutinesTest::answer(state->calls, QStringLiteral("backup"), localPath,
                                    nlohmann::json(vaultPath.toStdString()), state->backup);
    }
    QCoro::Task<VaultRestoreResult> vaultRestore(QString vaultPath, QString outDir) const override
    {
        return RoutinesTest::answer(state->calls, QStringLiteral("restore"), vaultPath,
                                    nlohmann::json(outDir.toStdString()), state->restore);
    }
    QCoro::Task<VaultTakeoutResult> vaultTakeout(QString dirPath) const override
    {
        return RoutinesTest::answer(state->calls, QStringLiteral("takeout"), dirPath, {}, state->takeout);
    }
};

} // namespace VaultTest
