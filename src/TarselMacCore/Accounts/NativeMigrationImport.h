#pragma once

#include "TarselMacCore/Accounts/ProviderSecretStore.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

namespace TarselMacCore {

// What an import ended with.
struct NativeMigrationImportOutcome {
    enum class Kind {
        imported,        // the credential names of the export, sorted (also those already stored)
        alreadyImported, // this very export's receipt was found; nothing else was done
    };

    Kind kind = Kind::imported;
    QUuid exportID;
    QList<QString> credentials; // imported only

    static NativeMigrationImportOutcome imported(QUuid exportID, QList<QString> credentials)
    {
        return {Kind::imported, exportID, std::move(credentials)};
    }
    static NativeMigrationImportOutcome alreadyImported(QUuid exportID)
    {
        return {Kind::alreadyImported, exportID, {}};
    }

    bool operator==(const NativeMigrationImportOutcome &) const = default;
};

// Why an import stopped. Nothing that was there before is ever overwritten; a failure after the first
// write leaves what was written, and running the same export again completes it.
class NativeMigrationImportError : public std::exception {
public:
    enum class Kind {
        credentialConflict,         // names the credential
        credentialStoreUnavailable, // names the credential
        sourceRootsDoNotMatch,
        companionPreferencesConflict,
        companionPreferencesCouldNotBeWritten,
        priorImportConflict,
        receiptCouldNotBeWritten,
        unsafeLocalFile,
    };

    explicit NativeMigrationImportError(Kind kind, QString name = {})
        : m_kind(kind)
        , m_name(std::move(name))
    {
    }

    Kind kind() const { return m_kind; }
    // The credential's provider name for the two credential cases; empty otherwise.
    const QString &name() const { return m_name; }
    // The sentence shown to the user.
    QString errorDescription() const;
    // The case name only.
    const char *what() const noexcept override;

    bool operator==(const NativeMigrationImportError &other) const
    {
        return m_kind == other.m_kind && m_name == other.m_name;
    }

private:
    Kind m_kind;
    QString m_name;
};

// Where the imported credentials go. The importer only reads and adds: it never replaces an item.
class NativeMigrationSecretVault {
public:
    virtual ~NativeMigrationSecretVault() = default;
    // The stored bytes of the credential, or none when absent; throws when the store cannot be read.
    virtual QCoro::Task<std::optional<QByteArray>> read(QString provider) = 0;
    // Stores, replacing; throws on refusal.
    virtual QCoro::Task<> store(QByteArray secret, QString provider) = 0;
    // True when stored, false when an item of that name already exists (nothing changed); throws on any
    // other refusal.
    virtual QCoro::Task<bool> storeIfAbsent(QByteArray secret, QString provider) = 0;

    // The keychain items of the tool-integration credentials ("provider:" + name).
    static std::shared_ptr<NativeMigrationSecretVault> over(ProviderSecretStore store);
};

// The three primitive calls the importer writes files with, so that a test can make one fail.
struct NativeMigrationFileOperations {
    // POSIX write: the bytes written, or -1 with errno.
    std::function<ssize_t(int fd, const char *bytes, size_t count)> write;
    // fsync: 0, or -1 with errno.
    std::function<int(int fd)> sync;
    // An atomic rename that refuses an existing target: 0, or the error number (EEXIST when the target
    // exists).
    std::function<int(const QString &from, const QString &to)> installWithoutReplacement;

    // write, fsync and renameat2(RENAME_NOREPLACE).
    static NativeMigrationFileOperations system();
};

} // namespace TarselMacCore
