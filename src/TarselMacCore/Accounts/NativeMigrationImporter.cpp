/*
 * Runs an import in stages that hand over one Prepared value. On a worker thread, prepare()
 * decrypts the export, compares it with the folders and decides what is to be written. importIn()
 * then adds the missing credentials through the vault, and a second background job installs the
 * settings file and after it the receipt. The public importArchive overloads only bundle their
 * arguments and pass them on with copies of the vault and the file operations. The order matters:
 * a receipt found by prepare() ends a run early, so it may appear only once credentials and
 * settings are in place.
 */
#include "TarselMacCore/Accounts/NativeMigrationImporter.h"

#include "TarselMacCore/Accounts/NativeMigrationArchive.h"
#include "TarselMacCore/Accounts/NativeMigrationPrivateFiles.h"
#include "TarselMacCore/Accounts/NativeMigrationValues.h"
#include "ZuzodozizOrir/Async/Background.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <algorithm>

namespace TarselMacCore {

using Kind = NativeMigrationImportError::Kind;
using namespace NativeMigrationPrivateFiles;

namespace {

// Upper bound in bytes when reading the settings and the receipt; a larger file is refused with
// unsafeLocalFile rather than read in part.
constexpr qint64 privateFileLimit = 4096;
// Written into new receipts and compared when one is read, so a changed text makes the receipts
// already on disk fail with priorImportConflict.
constexpr char receiptFormat[] = "com.tarsel.native-migration-receipt";

NativeMigrationImportError error(Kind kind, QString name = {})
{
    return NativeMigrationImportError(kind, std::move(name));
}

// A file in one of the chosen folders. A folder that is not an absolute path in standard form is refused
// before anything is read or written: no file name may resolve somewhere the caller did not name.
QString inFolder(const QUrl &folder, const char *name)
{
    const std::optional<QString> path = NativeMigrationFileSystem::standardPath(folder);
    if (!path)
        throw error(Kind::unsafeLocalFile);
    // The root folder already ends in the separator, so it is replaced by an empty string: "/"
    // gives "/name" and not "//name", while "/home/a" gives "/home/a/name".
    return (*path == u"/" ? QString() : *path) + u'/' + QLatin1String(name);
}

// ---- Companion settings -------------------------------------------------------------------------------

std::optional<NativeMigrationPreferences> companionPreferences(const QUrl &folder)
{
    // A missing file gives none, which the callers handle as a state of its own. A file that is
    // present must be valid in full; anything unexpected in it is a conflict, never a default.
    const std::optional<QByteArray> bytes = readPrivateSingleLinkFile(
        inFolder(folder, NativeMigrationImporter::settingsFileName), privateFileLimit);
    if (!bytes)
        return std::nullopt;
    const std::optional<nlohmann::json> json = ZuzodozizOrir::Json::parse(*bytes);
    // The exact key set also guarantees that the at() calls below find their keys.
    if (!json || !NativeMigrationValues::hasExactlyKeys(*json, {"enabled", "keepAwake"}))
        throw error(Kind::companionPreferencesConflict);
    const std::optional<bool> enabled = NativeMigrationValues::boolean(json->at("enabled"));
    const std::optional<bool> keepAwake = NativeMigrationValues::boolean(json->at("keepAwake"));
    if (!enabled || !keepAwake)
        throw error(Kind::companionPreferencesConflict);
    return NativeMigrationPreferences{*enabled, *keepAwake};
}

// Runs after the credentials are stored. prepare() has already made the same comparison, but time
// has passed since then, so the file is read again here instead of relying on the earlier result.
void installDestinationPreferencesIfNeeded(const NativeMigrationPreferences &wanted, const QUrl &folder,
                                           const NativeMigrationFileOperations &operations)
{
    if (const auto existing = companionPreferences(folder)) {
        if (*existing != wanted)
            throw error(Kind::companionPreferencesConflict);
        return;
    }
    // Both off is what the local services assume without a file.
    if (!wanted.companionEnabled && !wanted.keepAwake)
        return;
    // The file's key is "enabled" where the payload says "companionEnabled"; both keys must stay
    // the ones companionPreferences() demands, or the file written here would be refused on the
    // next read.
    const nlohmann::json settings = {{"enabled", wanted.companionEnabled}, {"keepAwake", wanted.keepAwake}};
    // False means that a file took the name between the read above and the rename; every other
    // failure leaves by exception.
    if (writePrivateFileWithoutReplacement(QByteArray::fromStdString(settings.dump()),
                                           inFolder(folder, NativeMigrationImporter::settingsFileName),
                                           Kind::companionPreferencesCouldNotBeWritten, operations))
        return;
    // Another writer was first: only its equal value is acceptable.
    const std::optional<NativeMigrationPreferences> written = companionPreferences(folder);
    // No file at this point means that the other writer's file is gone again. That counts as a
    // conflict too, since nothing shows that the wanted values are in place.
    if (!written || *written != wanted)
        throw error(Kind::companionPreferencesConflict);
}

// ---- Receipt ------------------------------------------------------------------------------------------

QUuid receiptExportID(const QByteArray &bytes)
{
    // A receipt that cannot be understood is a conflict and not a missing receipt: treating it as
    // missing would let another export be imported on top of an earlier one.
    const std::optional<nlohmann::json> json = ZuzodozizOrir::Json::parse(bytes);
    if (!json || !NativeMigrationValues::hasExactlyKeys(*json, {"format", "version", "exportId"}))
        throw error(Kind::priorImportConflict);
    const nlohmann::json &format = json->at("format");
    const std::optional<qint64> version = NativeMigrationValues::integer(json->at("version"));
    const std::optional<QUuid> exportID = NativeMigrationValues::canonicalLowerUuid(json->at("exportId"));
    // version is an optional, so a value that is not an integer compares unequal to 1 and is
    // refused here as well.
    if (!format.is_string() || format.get<std::string>() != receiptFormat || version != 1 || !exportID)
        throw error(Kind::priorImportConflict);
    return *exportID;
}

// A receipt that is already there is accepted when it names this export, which happens when two
// runs of the same export overlap.
void writeReceipt(const QUuid &exportID, const QUrl &folder, const NativeMigrationFileOperations &operations)
{
    const nlohmann::json receipt = {
        {"exportId", exportID.toString(QUuid::WithoutBraces).toLower().toStdString()},
        {"format", receiptFormat},
        {"version", 1}};
    const QString path = inFolder(folder, NativeMigrationImporter::receiptFileName);
    if (writePrivateFileWithoutReplacement(QByteArray::fromStdString(receipt.dump()), path,
                                           Kind::receiptCouldNotBeWritten, operations))
        return;
    // Errors from reading the other receipt are dropped on purpose: whether it is unreadable,
    // malformed, gone or for another export, the caller gets the single receiptCouldNotBeWritten
    // thrown below.
    try {
        const std::optional<QByteArray> existing = readPrivateSingleLinkFile(path, privateFileLimit);
        if (existing && receiptExportID(*existing) == exportID)
            return;
    } catch (const NativeMigrationImportError &) {
    }
    throw error(Kind::receiptCouldNotBeWritten);
}

// ---- The checks before any write -----------------------------------------------------------------------

struct Credential {
    QString name;
    // UTF-8 bytes, compared byte for byte with what the vault returns.
    QByteArray secret;
};

// The result of the reading stage. When alreadyImported is set, prepare() returned early:
// destination and credentials still hold their defaults and must not be used.
struct Prepared {
    NativeMigrationPayload payload;
    bool alreadyImported = false;
    // The switches to write at the destination. They can differ from payload.preferences, because
    // companionEnabled may be turned off on the way.
    NativeMigrationPreferences destination;
    QList<Credential> credentials;
};

// Lists only the credentials the export carries, so the storing code needs no case for each. The
// names are the keys used in the vault; after a change here, items stored under the old name would
// no longer be found or compared.
QList<Credential> credentialEntries(const NativeMigrationCredentials &credentials)
{
    QList<Credential> entries;
    const std::pair<const char *, const std::optional<QString> *> fields[] = {
        {"composio-api", &credentials.composioAPIKey},
        {"composio-broker-token", &credentials.composioBrokerToken},
        {"composio-installation-id", &credentials.composioInstallationID},
    };
    for (const auto &[name, value] : fields) {
        if (*value)
            entries.append({QString::fromLatin1(name), (*value)->toUtf8()});
    }
    return entries;
}

// The fingerprint is computed with the version of the export itself, so that it is comparable with
// the value recorded there.
void requireSameRoot(const QUrl &folder, int version, const QString &expected)
{
    QString actual;
    try {
        actual = NativeMigrationArchive::fingerprintMigrationRoot(folder, version);
    } catch (const std::exception &) {
        // Whatever prevents the fingerprint from being computed counts as a mismatch: the import
        // must not go on with a folder it could not prove.
        throw error(Kind::sourceRootsDoNotMatch);
    }
    if (actual != expected)
        throw error(Kind::sourceRootsDoNotMatch);
}

// Steps that only read: decrypting, the folders, the receipt and both settings files.
Prepared prepare(const QByteArray &data, const QString &recoveryKey, const QUrl &dataRoot,
                 const QUrl &sourceUserDataRoot, const QUrl &destinationUserDataRoot,
                 bool enableCompanionAfterImport)
{
    Prepared prepared;
    // Decryption has to come first, because the version, both fingerprints and the export ID used
    // below come out of the payload.
    prepared.payload = NativeMigrationArchive::decrypt(data, recoveryKey);
    const NativeMigrationPayload &payload = prepared.payload;
    requireSameRoot(dataRoot, payload.version, payload.source.dataRootFingerprint);
    requireSameRoot(sourceUserDataRoot, payload.version, payload.source.userDataRootFingerprint);

    // Checked before the settings and credentials, so a finished import is recognised even if the
    // user has since changed the switches or removed a credential. The two roots are proved
    // earlier, so a repeated import still has to name the right folders.
    if (const auto receipt = readPrivateSingleLinkFile(
            inFolder(destinationUserDataRoot, NativeMigrationImporter::receiptFileName), privateFileLimit)) {
        if (receiptExportID(*receipt) != payload.exportID)
            throw error(Kind::priorImportConflict);
        prepared.alreadyImported = true;
        return prepared;
    }

    // The export must describe the settings the previous application really had.
    const std::optional<NativeMigrationPreferences> source = companionPreferences(sourceUserDataRoot);
    // Without a settings file the source counts as both switches off. For example, no file and
    // keepAwake true in the export is a conflict, while no file and both values false passes.
    if (source ? *source != payload.preferences
               : (payload.preferences.companionEnabled || payload.preferences.keepAwake))
        throw error(Kind::companionPreferencesConflict);

    // The companion serves the phone only where the user allowed it: in the same folder as before, or when
    // asked to switch it on.
    prepared.destination.keepAwake = payload.preferences.keepAwake;
    // Example: the export has the companion on. A different destination with
    // enableCompanionAfterImport false gives off; the same directory, or the flag set, gives on.
    // If the export has it off, the flag alone cannot switch it on.
    prepared.destination.companionEnabled =
        payload.preferences.companionEnabled &&
        (enableCompanionAfterImport ||
         NativeMigrationArchive::refersToSameDirectory(sourceUserDataRoot, destinationUserDataRoot));
    // A missing destination file is no conflict; it is created later if a switch is on. Finding a
    // difference here, before the vault is touched, keeps such an import from adding credentials.
    if (const auto existing = companionPreferences(destinationUserDataRoot);
        existing && *existing != prepared.destination)
        throw error(Kind::companionPreferencesConflict);

    prepared.credentials = credentialEntries(payload.credentials);
    return prepared;
}

} // namespace

NativeMigrationImporter::NativeMigrationImporter()
    : NativeMigrationImporter(NativeMigrationSecretVault::over(ProviderSecretStore()))
{
}

NativeMigrationImporter::NativeMigrationImporter(std::shared_ptr<NativeMigrationSecretVault> vault)
    : NativeMigrationImporter(std::move(vault), NativeMigrationFileOperations::system())
{
}

NativeMigrationImporter::NativeMigrationImporter(std::shared_ptr<NativeMigrationSecretVault> vault,
                                                 NativeMigrationFileOperations fileOperations)
    : m_vault(std::move(vault))
    , m_fileOperations(std::move(fileOperations))
{
}

QCoro::Task<NativeMigrationImportOutcome> NativeMigrationImporter::importArchive(QByteArray data,
                                                                                 QString recoveryKey,
                                                                                 QUrl dataRoot,
                                                                                 QUrl userDataRoot) const
{
    // userDataRoot is copied, not moved, because it fills both the source and the destination
    // parameter; a move into one could leave the other empty.
    return importArchive(std::move(data), std::move(recoveryKey), std::move(dataRoot), userDataRoot,
                         userDataRoot, false);
}

QCoro::Task<NativeMigrationImportOutcome>
NativeMigrationImporter::importArchive(QByteArray data, QString recoveryKey, QUrl dataRoot,
                                       QUrl sourceUserDataRoot, QUrl destinationUserDataRoot,
                                       bool enableCompanionAfterImport) const
{
    // importIn is static and takes its arguments by value, so the coroutine keeps its own copies
    // and shares ownership of the vault. The importer may therefore be destroyed while the task is
    // still running.
    return importIn(m_vault, m_fileOperations,
                    Request{std::move(data), std::move(recoveryKey), std::move(dataRoot),
                            std::move(sourceUserDataRoot), std::move(destinationUserDataRoot),
                            enableCompanionAfterImport});
}

QCoro::Task<NativeMigrationImportOutcome>
NativeMigrationImporter::importIn(std::shared_ptr<NativeMigrationSecretVault> vault,
                                  NativeMigrationFileOperations fileOperations, Request request)
{
    // The request is copied into the job and not moved, because the writing job further down needs
    // it again.
    auto preparing = ZuzodozizOrir::inBackground([request] {
        return prepare(request.data, request.recoveryKey, request.dataRoot, request.sourceUserDataRoot,
                       request.destinationUserDataRoot, request.enableCompanionAfterImport);
    });
    const Prepared prepared = co_await std::move(preparing);
    const QUuid exportID = prepared.payload.exportID;
    if (prepared.alreadyImported)
        co_return NativeMigrationImportOutcome::alreadyImported(exportID);

    // Every stored credential is compared before anything is added: a conflict stops the import with
    // nothing written.
    QList<Credential> toStore;
    // An absent item is queued, an equal one is skipped and a different one stops the import.
    // Equal items are what an earlier run left when it stopped half-way.
    for (const Credential &credential : prepared.credentials) {
        std::optional<QByteArray> stored;
        try {
            auto reading = vault->read(credential.name);
            stored = co_await std::move(reading);
        } catch (const std::exception &) {
            throw error(Kind::credentialStoreUnavailable, credential.name);
        }
        if (!stored)
            toStore.append(credential);
        else if (*stored != credential.secret)
            throw error(Kind::credentialConflict, credential.name);
    }
    // Items are added one at a time and are not removed if a later one fails. The next run finds
    // them equal in the loop above and stores only the rest.
    for (const Credential &credential : toStore) {
        bool added = false;
        try {
            auto adding = vault->storeIfAbsent(credential.secret, credential.name);
            added = co_await std::move(adding);
        } catch (const std::exception &) {
            throw error(Kind::credentialStoreUnavailable, credential.name);
        }
        if (added)
            continue;
        // Another writer was first: only its equal value is acceptable.
        std::optional<QByteArray> stored;
        try {
            auto reading = vault->read(credential.name);
            stored = co_await std::move(reading);
        } catch (const std::exception &) {
            throw error(Kind::credentialStoreUnavailable, credential.name);
        }
        // The vault reported an existing item but now has none, so the item vanished in between or
        // the answers disagree. The import stops instead of trying again.
        if (!stored)
            throw error(Kind::credentialStoreUnavailable, credential.name);
        if (*stored != credential.secret)
            throw error(Kind::credentialConflict, credential.name);
    }

    // The receipt is written last: it marks the import complete.
    auto writing = ZuzodozizOrir::inBackground([prepared, request, fileOperations] {
        // If the settings fail, the exception skips the receipt, so the next run does not end
        // early and can still complete them.
        installDestinationPreferencesIfNeeded(prepared.destination, request.destinationUserDataRoot,
                                              fileOperations);
        writeReceipt(prepared.payload.exportID, request.destinationUserDataRoot, fileOperations);
        return true;
    });
    co_await std::move(writing);

    QList<QString> names;
    // Taken from prepared.credentials and not from toStore, so a run that completes an earlier one
    // reports the same names as a run that stored them all.
    for (const Credential &credential : prepared.credentials)
        names.append(credential.name);
    // The table in credentialEntries() is in this order already; sorting keeps the result
    // independent of it.
    std::sort(names.begin(), names.end());
    co_return NativeMigrationImportOutcome::imported(exportID, names);
}

} // namespace TarselMacCore
