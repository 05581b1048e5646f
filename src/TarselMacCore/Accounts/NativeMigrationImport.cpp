/*
 * Supplies the parts a migration import leans on: the wording of its errors, the bridge to the
 * credential store and the system calls for writing files. An error's kind selects both a sentence
 * for the user and a fixed name for logs or tests, and only the sentence includes the credential's
 * name. The vault passes each call straight to the secret store it owns and returns that store's
 * task. The file calls are plain function values that report failure by number instead of
 * throwing.
 */
#include "TarselMacCore/Accounts/NativeMigrationImport.h"

#include "Platform/PlatformWords.h"
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace TarselMacCore {

QString NativeMigrationImportError::errorDescription() const
{
    switch (m_kind) {
    case Kind::credentialConflict:
        // With the name "composio-api" this reads "A different native composio-api credential is
        // already saved. Tarsel left it untouched."
        return QStringLiteral("A different native ") + m_name +
               QStringLiteral(" credential is already saved. Tarsel left it untouched.");
    case Kind::credentialStoreUnavailable:
        // Only the opening text goes through the platform wording; the credential's name is joined
        // on afterwards and so stays exactly as given.
        return Platform::PlatformWords::local(
                   QStringLiteral("Tarsel could not safely access the Keychain entry for ")) +
               m_name + QStringLiteral(". Nothing was overwritten.");
    case Kind::sourceRootsDoNotMatch:
        return QStringLiteral(
            "The selected Electron data or settings folder does not match this export. Choose "
            "the exact folders that were in use when the export was created.");
    case Kind::companionPreferencesConflict:
        return QStringLiteral("The saved phone and Watch settings do not match this export or conflict with "
                              "native settings. Tarsel left them untouched.");
    case Kind::companionPreferencesCouldNotBeWritten:
        return QStringLiteral(
            "Tarsel imported credentials but could not save the companion settings. Retry the "
            "same export to finish safely.");
    case Kind::priorImportConflict:
        return Platform::PlatformWords::local(
            QStringLiteral("A different Electron migration was already imported on this Mac. Remove its "
                           "receipt only after reviewing the existing setup."));
    case Kind::receiptCouldNotBeWritten:
        return QStringLiteral(
            "Tarsel saved some credentials but could not record the migration receipt. Retry "
            "the same export to finish safely.");
    case Kind::unsafeLocalFile:
        return QStringLiteral(
            "A local migration file is linked, shared, or has unsafe permissions. Tarsel did "
            "not change it.");
    }
    // Reached only for a value outside the enumerators. With no default label, a compiler that
    // checks enum switches can point out a newly added kind here and in what().
    return {};
}

// Returns string literals, which need no allocation and stay valid after the exception object is
// gone.
const char *NativeMigrationImportError::what() const noexcept
{
    switch (m_kind) {
    case Kind::credentialConflict:
        return "NativeMigrationImportError.credentialConflict";
    case Kind::credentialStoreUnavailable:
        return "NativeMigrationImportError.credentialStoreUnavailable";
    case Kind::sourceRootsDoNotMatch:
        return "NativeMigrationImportError.sourceRootsDoNotMatch";
    case Kind::companionPreferencesConflict:
        return "NativeMigrationImportError.companionPreferencesConflict";
    case Kind::companionPreferencesCouldNotBeWritten:
        return "NativeMigrationImportError.companionPreferencesCouldNotBeWritten";
    case Kind::priorImportConflict:
        return "NativeMigrationImportError.priorImportConflict";
    case Kind::receiptCouldNotBeWritten:
        return "NativeMigrationImportError.receiptCouldNotBeWritten";
    case Kind::unsafeLocalFile:
        return "NativeMigrationImportError.unsafeLocalFile";
    }
    return "NativeMigrationImportError";
}

namespace {

// The credential store as the importer's vault: reads, and adds only where nothing is stored.
class ProviderSecretVault final : public NativeMigrationSecretVault {
public:
    explicit ProviderSecretVault(ProviderSecretStore store)
        : m_secretStore(std::move(store))
    {
    }

    QCoro::Task<std::optional<QByteArray>> read(QString provider) override
    {
        return m_secretStore.fetchIfConfigured(std::move(provider));
    }
    QCoro::Task<> store(QByteArray secret, QString provider) override
    {
        // The vault takes the secret first and the store takes the provider first, so the
        // arguments change places. This call replaces a stored value; storeIfAbsent is the one
        // that keeps it.
        return m_secretStore.write(std::move(provider), std::move(secret));
    }
    QCoro::Task<bool> storeIfAbsent(QByteArray secret, QString provider) override
    {
        return m_secretStore.addIfAbsent(std::move(provider), std::move(secret));
    }

private:
    ProviderSecretStore m_secretStore;
};

} // namespace

// The concrete vault is local to this source, so callers hold it only through the interface.
std::shared_ptr<NativeMigrationSecretVault> NativeMigrationSecretVault::over(ProviderSecretStore store)
{
    return std::make_shared<ProviderSecretVault>(std::move(store));
}

// Fills all three members, since calling an empty std::function throws std::bad_function_call. A
// caller can then swap a single member and keep the others real.
NativeMigrationFileOperations NativeMigrationFileOperations::system()
{
    NativeMigrationFileOperations operations;
    // May accept fewer bytes than asked, so the caller has to continue from the returned count.
    operations.write = [](int fd, const char *bytes, size_t count) { return ::write(fd, bytes, count); };
    operations.sync = [](int fd) { return ::fsync(fd); };
    // The encoded names are temporaries that live until the rename call has returned, so their
    // pointers must not be kept beyond it.
    operations.installWithoutReplacement = [](const QString &from, const QString &to) {
        // The kernel refuses an existing target atomically: no window in which another writer's file is
        // replaced.
        if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                        QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0)
            return 0;
        return errno;
    };
    return operations;
}

} // namespace TarselMacCore
