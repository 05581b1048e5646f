// The migration importer: every check before the first write, the writes in their order, nothing
// replaced, a second run answered from the receipt, unsafe private files refused, a half-done import
// completed by the next run, and the system calls it makes as strace sees them.
#include "TarselMacCore/Accounts/NativeMigrationImporter.h"
#include "MigrationExports.h"
#include "Platform/PlatformWords.h"
#include "TarselMacCore/Accounts/NativeMigrationArchive.h"
#include "TarselMacCore/Accounts/NativeMigrationArchiveError.h"
#include "TarselMacCore/Accounts/SystemProviderSecretStorage.h"
#include "support/MemoryKeychain.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace TarselMacCore;
using namespace MigrationExports;
using TestSupport::MemoryKeychain;
using TestSupport::runTask;
using Kind = NativeMigrationImportError::Kind;

namespace TarselMacCore {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of the error type. A failed comparison then shows what() with the credential name in brackets.
void PrintTo(const NativeMigrationImportError &error, std::ostream *os)
{
    *os << error.what() << '(' << error.name().toStdString() << ')';
}
} // namespace TarselMacCore

namespace {

const QString apiKey = QStringLiteral("ak_live_1");
const QString brokerToken = QString(64, u'c');
const QString installationId = QStringLiteral("inst-1");
// The order counts: an outcome is compared with this list as a whole, and the adds in the log are
// expected in the same sequence.
const QList<QString> allNames = {"composio-api", "composio-broker-token", "composio-installation-id"};

// Looks an item up through the storage's own query, so the service name is not repeated here. The
// "provider:" prefix is put on by this helper, so callers pass the bare name, such as
// composio-api.
Platform::KeychainItem item(const QString &name)
{
    return SystemProviderSecretStorage::query(QStringLiteral("provider:") + name);
}

// The vault over a keychain twin, noting each add in the shared log.
class LoggingVault final : public NativeMigrationSecretVault {
public:
    // The log is borrowed, not owned. It belongs to the fixture, which outlives the importers it
    // builds.
    LoggingVault(std::shared_ptr<NativeMigrationSecretVault> inner, QStringList *log)
        : m_inner(std::move(inner))
        , m_log(log)
    {
    }
    QCoro::Task<std::optional<QByteArray>> read(QString provider) override { return m_inner->read(provider); }
    // Passed on without a log entry. An import that used this replacing write for a credential
    // would lack its "add" line, and the test of the order would fail.
    QCoro::Task<> store(QByteArray secret, QString provider) override
    {
        return m_inner->store(std::move(secret), std::move(provider));
    }
    QCoro::Task<bool> storeIfAbsent(QByteArray secret, QString provider) override
    {
        // Noted before the inner call, so an add that is refused or finds an existing value still
        // shows up. An empty log therefore means that no add was even tried.
        m_log->append(QStringLiteral("add ") + provider);
        return m_inner->storeIfAbsent(std::move(secret), std::move(provider));
    }

private:
    std::shared_ptr<NativeMigrationSecretVault> m_inner;
    QStringList *m_log;
};

// The fixture of three folders, an in-memory keychain and one log. Vault adds and file installs go
// into the same list, which is what lets a test compare their order across the two kinds of store.
class NativeMigrationImporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        useRoot(QStringLiteral("main"));
        operations = NativeMigrationFileOperations::system();
        // The real function is copied out before the member is overwritten. The lambda would
        // otherwise have no way to reach the system call behind it.
        const auto install = operations.installWithoutReplacement;
        operations.installWithoutReplacement = [this, install](const QString &from, const QString &to) {
            // The log entry comes before the simulated failure, so an install that was made to
            // fail is recorded as attempted. Just the file name is kept, without the folder or the
            // temporary name.
            log.append(QStringLiteral("install ") + QFileInfo(to).fileName());
            if (failInstallOf == QFileInfo(to).fileName())
                return EIO;
            return install(from, to);
        };
    }

    // A fresh set of the three folders (and an empty keychain): the fixture of one case.
    void useRoot(const QString &name)
    {
        // Links in the temporary path are resolved first, so the paths built from root have no
        // symbolic link among their parents and match what a trace shows.
        root = QFileInfo(temp.path()).canonicalFilePath() + u'/' + name;
        // mkpath also succeeds for a folder that is already there. The table tests rely on this:
        // they call useRoot twice with one name and come back to the same folders, so the
        // fingerprints sealed in the first pass still fit.
        for (const char *folder : {"data", "source", "destination"})
            ASSERT_TRUE(QDir(root).mkpath(QLatin1String(folder)));
        // The old keychain is replaced, not emptied. An importer built before this call would keep
        // the previous one, so useRoot has to come before importer().
        keychain = std::make_shared<MemoryKeychain>();
    }

    QUrl folder(const QString &name) const { return QUrl::fromLocalFile(root + u'/' + name); }
    QString path(const QString &relative) const { return root + u'/' + relative; }

    // An export of the folders as they are now.
    nlohmann::json payload(bool companionEnabled, bool keepAwake, int version = 2) const
    {
        // Starts from a valid payload and overwrites what depends on the case. The folders must
        // exist by now because their fingerprints are taken here; contents may change afterwards,
        // but a folder deleted and made again no longer matches.
        nlohmann::json made = validPayload(version);
        made["source"]["dataRootFingerprint"] =
            NativeMigrationArchive::fingerprintMigrationRoot(folder("data"), version).toStdString();
        made["source"]["userDataRootFingerprint"] =
            NativeMigrationArchive::fingerprintMigrationRoot(folder("source"), version).toStdString();
        made["preferences"] = {{"companionEnabled", companionEnabled}, {"keepAwake", keepAwake}};
        made["credentials"] = {{"composioApiKey", apiKey.toStdString()},
                               {"composioBrokerToken", brokerToken.toStdString()},
                               {"composioInstallationId", installationId.toStdString()}};
        return made;
    }

    // A failed ASSERT in here leaves just this helper, not the calling test.
    void writeFile(const QString &relative, const QByteArray &bytes, mode_t mode = 0600)
    {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        // The mode is set explicitly because the one given at creation depends on the umask, and
        // an existing file would keep its old one. The importer refuses private files by mode: a
        // receipt of 0644 ends in unsafeLocalFile.
        ASSERT_EQ(::chmod(QFile::encodeName(path(relative)).constData(), mode), 0);
    }
    void writeSettings(const QString &folderName, bool enabled, bool keepAwake)
    {
        // nlohmann::json writes its keys sorted and without spaces, so (true, false) gives
        // {"enabled":true,"keepAwake":false}. The table of the companion switch compares these
        // bytes directly.
        writeFile(
            folderName + QStringLiteral("/companion-settings.json"),
            QByteArray::fromStdString(nlohmann::json{{"enabled", enabled}, {"keepAwake", keepAwake}}.dump()));
    }
    // A file that cannot be opened gives nullopt, while an empty file gives an empty array. Tests
    // use the difference to tell "not written" from "written empty".
    std::optional<QByteArray> read(const QString &relative) const
    {
        QFile file(path(relative));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }

    // Built anew for each run from the current keychain and file operations. The wrapped install
    // reads failInstallOf through the fixture, so a change to that field takes effect at the next
    // install.
    NativeMigrationImporter importer()
    {
        auto storage = std::make_shared<SystemProviderSecretStorage>(keychain);
        return NativeMigrationImporter(
            std::make_shared<LoggingVault>(NativeMigrationSecretVault::over(ProviderSecretStore(storage)),
                                           &log),
            operations);
    }

    NativeMigrationImportOutcome run(const QByteArray &exported, bool enableAfter = false,
                                     const QString &destination = QStringLiteral("destination"))
    {
        // The temporary importer lives until the end of this full expression, and so for as long
        // as runTask drives the task.
        return runTask(importer().importArchive(exported, key, folder("data"), folder("source"),
                                                folder(destination), enableAfter));
    }

    // The error an import stops with; nothing (and a test failure) when it completes.
    std::optional<NativeMigrationImportError> importError(const QByteArray &exported,
                                                          bool enableAfter = false)
    {
        // Just import errors are turned into a value. Another exception, such as an archive error,
        // passes through and fails the test under its own name.
        try {
            run(exported, enableAfter);
        } catch (const NativeMigrationImportError &error) {
            return error;
        }
        ADD_FAILURE() << "the import did not stop";
        return std::nullopt;
    }

    QStringList destinationFiles() const
    {
        // Hidden files are included because the temporary files start with a dot, as in
        // .native-migration-import-receipt.json.<uuid>.tmp. Without that flag a leftover would go
        // unnoticed.
        return QDir(path("destination")).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    QTemporaryDir temp;
    QString root;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    NativeMigrationFileOperations operations;
    // A bare file name whose install should fail with EIO. While it is empty no install matches,
    // and the real function runs.
    QString failInstallOf;
    QStringList log;
};

TEST_F(NativeMigrationImporterTest, ImportsInOrderAndOnlyOnce)
{
    // The settings in the source folder must agree with the preferences in the export, or the
    // import stops with companionPreferencesConflict.
    writeSettings("source", true, true);
    const QByteArray exported = seal(payload(true, true));
    const QUuid exportID("6f9619ff-8b86-4011-b42d-00c04fc964ff");

    EXPECT_EQ(run(exported), NativeMigrationImportOutcome::imported(exportID, allNames));
    // The receipt comes last because it is what makes a later run answer "already imported".
    // Written earlier, it would declare an import finished whose settings were still missing.
    EXPECT_EQ(log, (QStringList{"add composio-api", "add composio-broker-token",
                                "add composio-installation-id", "install companion-settings.json",
                                "install native-migration-import-receipt.json"}));
    EXPECT_EQ(keychain->value(item("composio-api")), apiKey.toUtf8());
    EXPECT_EQ(keychain->value(item("composio-broker-token")), brokerToken.toUtf8());
    EXPECT_EQ(keychain->value(item("composio-installation-id")), installationId.toUtf8());
    // Another folder and no permission to switch the companion on: it stays off; keep-awake comes along.
    EXPECT_EQ(read("destination/companion-settings.json"), R"({"enabled":false,"keepAwake":true})");
    EXPECT_EQ(
        read("destination/native-migration-import-receipt.json"),
        R"({"exportId":"6f9619ff-8b86-4011-b42d-00c04fc964ff","format":"com.tarsel.native-migration-receipt","version":1})");
    for (const QString &name : destinationFiles()) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(name.startsWith(u'.')) << "a temporary file was left";
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(path("destination/" + name)).constData(), &status), 0);
        // The mask leaves the nine permission bits, so the file type in st_mode does not disturb
        // the comparison.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }

    // The same export again: answered from the receipt without a look at the keychain.
    const qsizetype keychainCalls = keychain->calls().size();
    log.clear();
    EXPECT_EQ(run(exported), NativeMigrationImportOutcome::alreadyImported(exportID));
    EXPECT_EQ(keychain->calls().size(), keychainCalls);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(NativeMigrationImporterTest, CompanionSwitchAtTheDestination)
{
    struct Case {
        const char *name;
        bool sameFolder;
        bool enabled;
        bool keepAwake;
        bool enableAfter;
        // The expected content at the destination after the run, with nullopt for no file. In the
        // same-folder row it is the source file itself, which has to remain as it was.
        std::optional<QByteArray> written;
    };
    // The companion stays on if it was on and either the folder is the same or enableAfter is set.
    // Row two starts with enabled true and keepAwake false; without permission both end up false,
    // so no file is written. The last row shows that enableAfter does not switch on what the
    // export had off.
    const Case cases[] = {
        {"same folder keeps it on, nothing written", true, true, false, false,
         R"({"enabled":true,"keepAwake":false})"},
        {"other folder, off without permission, nothing to write", false, true, false, false, std::nullopt},
        {"other folder, switched on when asked", false, true, false, true,
         R"({"enabled":true,"keepAwake":false})"},
        {"other folder, keep-awake alone", false, false, true, false,
         R"({"enabled":false,"keepAwake":true})"},
        {"both off, no settings file anywhere", false, false, false, true, std::nullopt},
    };
    QList<Sealing> sealings;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // First pass: the folders of each case are made and fingerprinted, so that the exports can
        // be sealed together. Index i ties an export to its case in the second pass.
        useRoot(QStringLiteral("case-%1").arg(i));
        sealings.append(Sealing{payload(cases[i].enabled, cases[i].keepAwake)});
    }
    const QList<QByteArray> exports = sealAll(sealings);
    // Checked with ASSERT because the loop below indexes exports by case number and would run past
    // the end of a shorter list.
    ASSERT_EQ(size_t(exports.size()), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        useRoot(QStringLiteral("case-%1").arg(i));
        const QString destination = c.sameFolder ? QStringLiteral("source") : QStringLiteral("destination");
        // Written after sealing, which works because the fingerprint does not depend on this file.
        // With both switches off the file is left out, so the last row covers an export without
        // source settings.
        if (c.enabled || c.keepAwake)
            writeSettings("source", c.enabled, c.keepAwake);
        log.clear();
        EXPECT_EQ(run(exports[qsizetype(i)], c.enableAfter, destination).kind,
                  NativeMigrationImportOutcome::Kind::imported);
        EXPECT_EQ(read(destination + QStringLiteral("/companion-settings.json")), c.written);
        // An install is expected for another folder with something to write. The same-folder row
        // has content too, but it was there before, so no install may appear.
        EXPECT_EQ(log.contains(QStringLiteral("install companion-settings.json")),
                  !c.sameFolder && c.written.has_value());
    }
}

TEST_F(NativeMigrationImporterTest, ConflictsStopBeforeAnyWrite)
{
    // Names for the keepAwake column of the table, so that a row does not carry a bare true or
    // false.
    const bool plain = false;
    const bool awake = true;
    const QByteArray otherReceipt =
        R"({"exportId":"00000000-8b86-4011-b42d-00c04fc964ff","format":"com.tarsel.native-migration-receipt","version":1})";
    // This is the receipt a finished import of the same export would leave. Rows that alter its
    // content, mode or links therefore fail for that one change, since the intact receipt would
    // give "already imported".
    const QByteArray ownReceipt =
        R"({"exportId":"6f9619ff-8b86-4011-b42d-00c04fc964ff","format":"com.tarsel.native-migration-receipt","version":1})";
    const QString receipt = QStringLiteral("destination/native-migration-import-receipt.json");
    struct Case {
        const char *name;
        // Runs after the export is sealed and after useRoot, so it acts on the folders and
        // keychain of its own case. It returns void, which the ASSERT macros inside the lambdas
        // require.
        std::function<void()> arrange;
        bool keepAwake; // what the export says; the companion is off
        NativeMigrationImportError expected;
    };
    const Case cases[] = {
        {"another credential in the keychain", [&] { keychain->put(item("composio-api"), "ak_other"); },
         plain, NativeMigrationImportError(Kind::credentialConflict, "composio-api")},
        {"the keychain cannot be read", [&] { keychain->failWith(MemoryKeychain::Operation::read, -25308); },
         plain, NativeMigrationImportError(Kind::credentialStoreUnavailable, "composio-api")},
        {"another export's receipt", [&] { writeFile(receipt, otherReceipt); }, plain,
         NativeMigrationImportError(Kind::priorImportConflict)},
        {"a receipt with an extra key",
         [&] { writeFile(receipt, QByteArray(ownReceipt).replace("}", R"(,"x":1})")); }, plain,
         NativeMigrationImportError(Kind::priorImportConflict)},
        {"a receipt of version 2",
         [&] { writeFile(receipt, QByteArray(ownReceipt).replace(R"("version":1)", R"("version":2)")); },
         plain, NativeMigrationImportError(Kind::priorImportConflict)},
        {"a receipt that is a symbolic link",
         [&] {
             // The target is a valid receipt with mode 0600, so the link is the sole reason for
             // the refusal.
             writeFile("elsewhere.json", ownReceipt);
             ASSERT_EQ(::symlink(QFile::encodeName(path("elsewhere.json")).constData(),
                                 QFile::encodeName(path(receipt)).constData()),
                       0);
         },
         plain, NativeMigrationImportError(Kind::unsafeLocalFile)},
        {"a receipt with two links",
         [&] {
             // The second name lies outside the destination, and the file's content and mode are
             // in order. What is left to object to is the link count of two.
             writeFile(receipt, ownReceipt);
             ASSERT_EQ(::link(QFile::encodeName(path(receipt)).constData(),
                              QFile::encodeName(path("second-link.json")).constData()),
                       0);
         },
         plain, NativeMigrationImportError(Kind::unsafeLocalFile)},
        {"a receipt others can read", [&] { writeFile(receipt, ownReceipt, 0644); }, plain,
         NativeMigrationImportError(Kind::unsafeLocalFile)},
        {"a receipt over 4096 bytes", [&] { writeFile(receipt, QByteArray(4097, ' ')); }, plain,
         NativeMigrationImportError(Kind::unsafeLocalFile)},
        {"keep-awake exported but no source settings", [] {}, awake,
         NativeMigrationImportError(Kind::companionPreferencesConflict)},
        {"source settings that differ from the export", [&] { writeSettings("source", true, false); }, plain,
         NativeMigrationImportError(Kind::companionPreferencesConflict)},
        {"source settings with a number for a switch",
         [&] { writeFile("source/companion-settings.json", R"({"enabled":0,"keepAwake":false})"); }, plain,
         NativeMigrationImportError(Kind::companionPreferencesConflict)},
        {"destination settings that differ",
         [&] {
             // The source agrees with the export here (off, keep-awake on), so the import gets
             // past that check and stops at the destination, where enabled is true instead of
             // false.
             writeSettings("source", false, true);
             writeSettings("destination", true, true);
         },
         awake, NativeMigrationImportError(Kind::companionPreferencesConflict)},
        {"another data folder",
         [&] { ASSERT_TRUE(QDir(path("data")).removeRecursively() && QDir().mkdir(path("data"))); }, plain,
         NativeMigrationImportError(Kind::sourceRootsDoNotMatch)},
    };
    QList<Sealing> sealings;
    for (size_t i = 0; i < std::size(cases); ++i) {
        useRoot(QStringLiteral("case-%1").arg(i));
        sealings.append(Sealing{payload(false, cases[i].keepAwake)});
    }
    const QList<QByteArray> exports = sealAll(sealings);
    ASSERT_EQ(size_t(exports.size()), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        useRoot(QStringLiteral("case-%1").arg(i));
        c.arrange();
        // Taken after arrange, because a case may itself have put a receipt, settings or a
        // keychain item in place. The comparison below is about what the import adds.
        const QStringList filesBefore = destinationFiles();
        const int itemsBefore = keychain->itemCount();
        log.clear();
        EXPECT_EQ(importError(exports[qsizetype(i)]), c.expected);
        // Stricter than the two counts below: it also rules out a write that was tried and then
        // refused.
        EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();
        EXPECT_EQ(keychain->itemCount(), itemsBefore);
        EXPECT_EQ(destinationFiles(), filesBefore);
    }
}

TEST_F(NativeMigrationImporterTest, ArchiveErrorsPassThrough)
{
    // importError would not do here, since it catches import errors alone. The archive's own error
    // type has to reach the caller unwrapped.
    try {
        runTask(importer().importArchive(seal(payload(false, false)), otherKey, folder("data"),
                                         folder("source")));
        ADD_FAILURE() << "a wrong key was accepted";
    } catch (const NativeMigrationArchiveError &error) {
        EXPECT_EQ(error.kind(), NativeMigrationArchiveError::Kind::authenticationFailed);
    }
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(NativeMigrationImporterTest, ARunThatFailedAfterItsFirstWriteIsCompletedByTheNext)
{
    writeSettings("source", false, true);
    const QByteArray exported = seal(payload(false, true));
    const QUuid exportID("6f9619ff-8b86-4011-b42d-00c04fc964ff");

    // The receipt is the last write, so failing its install leaves the credentials and the
    // settings in place: the furthest point an unfinished import can reach.
    failInstallOf = QStringLiteral("native-migration-import-receipt.json");
    EXPECT_EQ(importError(exported), NativeMigrationImportError(Kind::receiptCouldNotBeWritten));
    EXPECT_EQ(keychain->itemCount(), 3);
    EXPECT_TRUE(read("destination/companion-settings.json"));
    EXPECT_EQ(destinationFiles(), QStringList{"companion-settings.json"})
        << "the temporary receipt was removed";

    failInstallOf.clear();
    log.clear();
    // The outcome names all three credentials although this run adds none of them. It reports what
    // the import covers, not what was newly written.
    EXPECT_EQ(run(exported), NativeMigrationImportOutcome::imported(exportID, allNames));
    // No "add" and no settings install: values equal to the exported ones count as done, and just
    // the missing receipt is written.
    EXPECT_EQ(log, QStringList{"install native-migration-import-receipt.json"})
        << "equal values are accepted";

    // A destination folder that does not exist: the credentials go in, the settings cannot.
    useRoot(QStringLiteral("second"));
    writeSettings("source", false, true);
    log.clear();
    try {
        // The folder "missing" is not among those useRoot creates. The export is sealed against
        // the new root, so the source checks still pass.
        run(seal(payload(false, true)), false, QStringLiteral("missing"));
        ADD_FAILURE() << "imported into a missing folder";
    } catch (const NativeMigrationImportError &error) {
        EXPECT_EQ(error, NativeMigrationImportError(Kind::companionPreferencesCouldNotBeWritten));
    }
    // The keychain was new for this part, so the three items come from this run and show that
    // credentials are stored before the settings are tried.
    EXPECT_EQ(keychain->itemCount(), 3);
}

TEST(NativeMigrationImportError, Sentences)
{
    EXPECT_EQ(
        NativeMigrationImportError(Kind::credentialConflict, "composio-broker-token").errorDescription(),
        QStringLiteral("A different native composio-broker-token credential is already saved. Tarsel left it "
                       "untouched."));
    EXPECT_EQ(NativeMigrationImportError(Kind::credentialStoreUnavailable, "composio-api").errorDescription(),
              Platform::PlatformWords::local(QStringLiteral(
                  "Tarsel could not safely access the Keychain entry for composio-api. Nothing was "
                  "overwritten.")));
    // Equality takes in the credential name as well as the kind. The conflict table depends on
    // this when it expects composio-api in particular.
    EXPECT_NE(NativeMigrationImportError(Kind::credentialConflict, "a"),
              NativeMigrationImportError(Kind::credentialConflict, "b"));
}

// Run by the test below under strace, with the fixture it prepared; not run on its own.
TEST(NativeMigrationImporterTraced, DISABLED_ImportForStrace)
{
    // This test runs in a process of its own, so the root of the prepared fixture comes in through
    // the environment.
    const QString root = qEnvironmentVariable("TARSEL_TRACED_IMPORT_ROOT");
    ASSERT_FALSE(root.isEmpty());
    const QByteArray exported =
        NativeMigrationArchive::readArchive(QUrl::fromLocalFile(root + QStringLiteral("/export.json")));
    auto storage = std::make_shared<SystemProviderSecretStorage>(std::make_shared<MemoryKeychain>());
    // No file operations are passed in, so the fixture's logging and simulated failures play no
    // part in what strace records.
    const NativeMigrationImporter importer(NativeMigrationSecretVault::over(ProviderSecretStore(storage)));
    const NativeMigrationImportOutcome outcome = runTask(importer.importArchive(
        exported, key, QUrl::fromLocalFile(root + "/data"), QUrl::fromLocalFile(root + "/source"),
        QUrl::fromLocalFile(root + "/destination"), false));
    EXPECT_EQ(outcome.kind, NativeMigrationImportOutcome::Kind::imported);
}

TEST_F(NativeMigrationImporterTest, StraceSeesTheSafeFileCalls)
{
    writeSettings("source", false, true);
    // The child process cannot be handed the bytes, so the export goes through a file. That also
    // brings readArchive's way of opening it into the trace.
    writeFile("export.json", seal(payload(false, true)));
    const QString trace = path("trace.log");
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARSEL_TRACED_IMPORT_ROOT"), root);
    process.setProcessEnvironment(environment);
    // With -f strace follows the other threads and starts each line of the output file with a
    // process id, which the folder check below captures. With -o the trace stays out of standard
    // error, leaving that for complaints.
    process.start(QStringLiteral("strace"),
                  {QStringLiteral("-f"), QStringLiteral("-e"), QStringLiteral("trace=openat,renameat2,fsync"),
                   QStringLiteral("-o"), trace, QCoreApplication::applicationFilePath(),
                   QStringLiteral("--gtest_also_run_disabled_tests"),
                   QStringLiteral("--gtest_filter=NativeMigrationImporterTraced.DISABLED_ImportForStrace")});
    ASSERT_TRUE(process.waitForStarted(10000)) << "strace is not installed (scripts/install-deps names it)";
    ASSERT_TRUE(process.waitForFinished(60000));
    // Reading empties the buffer, so the text is kept for both the skip test and the failure
    // message.
    const QByteArray complaints = process.readAllStandardError();
    // A container that forbids tracing says so in strace's own words; nothing else skips.
    if (process.exitCode() != 0 && complaints.contains("ptrace") &&
        complaints.contains("Operation not permitted"))
        GTEST_SKIP() << "this machine does not allow ptrace: " << complaints.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardOutput().toStdString()
                                     << complaints.toStdString();
    const QString calls = QString::fromUtf8(read("trace.log").value_or(QByteArray()));
    // Escaped because a path may hold characters such as a dot that mean something else in a
    // pattern.
    const QString destination = QRegularExpression::escape(path("destination"));
    // The multiline option lets ^ match at the start of each traced call. A dot does not match a
    // line break, so a pattern cannot join two calls.
    const auto seen = [&](const QString &pattern) {
        return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(calls).hasMatch();
    };
    // The export and the private files are opened without following a final link.
    EXPECT_TRUE(seen(
        R"re(openat\(AT_FDCWD, ".*/export\.json", O_RDONLY\|O_NONBLOCK\|O_NOFOLLOW\|O_CLOEXEC\) = \d)re"))
        << calls.toStdString();
    EXPECT_TRUE(seen(
        R"re(openat\(AT_FDCWD, ".*/source/companion-settings\.json", O_RDONLY\|O_NONBLOCK\|O_NOFOLLOW)re"));
    // New files are created exclusively with mode 0600, then renamed in without replacing anything.
    EXPECT_TRUE(seen(
        QStringLiteral(
            R"re(openat\(AT_FDCWD, "%1/\.native-migration-import-receipt\.json\.[0-9a-f-]{36}\.tmp", O_WRONLY\|O_CREAT\|O_EXCL\|O_NOFOLLOW\|O_CLOEXEC, 0600\) = \d)re")
            .arg(destination)));
    // RENAME_NOREPLACE makes the kernel refuse an existing target, so no gap opens between a check
    // and the rename. The result 0 shows that the file system accepted the flag.
    EXPECT_TRUE(seen(
        QStringLiteral(
            R"re(renameat2\(AT_FDCWD, "%1/\.native-migration-import-receipt\.json\.[0-9a-f-]{36}\.tmp", AT_FDCWD, "%1/native-migration-import-receipt\.json", RENAME_NOREPLACE\) = 0)re")
            .arg(destination)));
    // The folder itself is synced after the rename.
    const QRegularExpressionMatch folderOpen =
        QRegularExpression(
            QStringLiteral(
                R"re(^(\d+) +openat\(AT_FDCWD, "%1", O_RDONLY\|O_NOFOLLOW\|O_CLOEXEC\|O_DIRECTORY\) = (\d+))re")
                .arg(destination),
            QRegularExpression::MultilineOption)
            .match(calls);
    // Both captures are used below, so the test has to stop here if the folder was not opened.
    ASSERT_TRUE(folderOpen.hasMatch()) << calls.toStdString();
    // The process id and descriptor from the open are put into the pattern, so a sync of some
    // other file does not count. A rename is durable once its directory has been synced.
    EXPECT_TRUE(seen(
        QStringLiteral(R"re(^%1 +fsync\(%2\) += 0)re").arg(folderOpen.captured(1), folderOpen.captured(2))));
}

} // namespace
