#pragma once

#include "TarselMacCore/Accounts/NativeMigrationImport.h"
#include "TarselMacCore/Accounts/NativeMigrationPayload.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <memory>

namespace TarselMacCore {

// Brings a migration export of the previous desktop application into this computer: proves that the
// folders named are the ones the export was made from, stores the export's tool-integration credentials
// in the keychain, writes the companion's two switches into the local services' user-data folder
// ("companion-settings.json") and records a receipt there ("native-migration-import-receipt.json") so that
// the same export is never imported twice and a different one never on top of it.
//
// Every check comes before the first write. Nothing is ever replaced: an existing keychain item, settings
// file or receipt that differs from what the export would write stops the import with an error naming the
// conflict, and a value equal to the export's own is accepted, so running the same export again finishes
// an import that failed half-way. Files and cryptography run on a worker thread; the keychain calls on the
// caller's.
class NativeMigrationImporter {
public:
    // The system keychain's credential store.
    NativeMigrationImporter();
    explicit NativeMigrationImporter(std::shared_ptr<NativeMigrationSecretVault> vault);
    NativeMigrationImporter(std::shared_ptr<NativeMigrationSecretVault> vault,
                            NativeMigrationFileOperations fileOperations);

    // The previous application's settings folder is also the destination; the companion is not switched
    // on unless the export had it on and the folders are the same.
    QCoro::Task<NativeMigrationImportOutcome> importArchive(QByteArray data, QString recoveryKey,
                                                            QUrl dataRoot, QUrl userDataRoot) const;
    // Throws NativeMigrationArchiveError (the file, the key, the payload) or NativeMigrationImportError.
    QCoro::Task<NativeMigrationImportOutcome> importArchive(QByteArray data, QString recoveryKey,
                                                            QUrl dataRoot, QUrl sourceUserDataRoot,
                                                            QUrl destinationUserDataRoot,
                                                            bool enableCompanionAfterImport) const;

    static constexpr char settingsFileName[] = "companion-settings.json";
    static constexpr char receiptFileName[] = "native-migration-import-receipt.json";

private:
    struct Request {
        QByteArray data;
        QString recoveryKey;
        QUrl dataRoot;
        QUrl sourceUserDataRoot;
        QUrl destinationUserDataRoot;
        bool enableCompanionAfterImport = false;
    };
    static QCoro::Task<NativeMigrationImportOutcome>
    importIn(std::shared_ptr<NativeMigrationSecretVault> vault, NativeMigrationFileOperations fileOperations,
             Request request);

    std::shared_ptr<NativeMigrationSecretVault> m_vault;
    NativeMigrationFileOperations m_fileOperations;
};

} // namespace TarselMacCore
