// The keychain stores against a real Secret Service (gnome-keyring on a private session bus, started by
// tests/support/with-secret-service.sh), driven through separate processes as the app would be.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

// An exit code of -1 stands for a program that crashed, timed out or could not be started, so such
// a run passes neither a check for 0 nor one for 1. After a timeout err holds a note with the
// program's name instead of the program's own output.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs one program to its end and blocks the test meanwhile. Standard input is the null device, so
// a child that reads from it gets end of input at once instead of waiting. The tests that must
// answer the helper on its standard input drive a QProcess themselves.
Outcome runProgram(const QString &program, const QStringList &arguments,
                   const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // This is also false when the program could not be started, so a missing secret-tool ends here
    // with the same message.
    if (!process.waitForFinished(60'000)) {
        process.kill();
        // Waits until the killed child is gone, so that the QProcess is not destroyed while it
        // still runs.
        process.waitForFinished();
        return {-1, {}, QStringLiteral("did not finish: ") + program};
    }
    // After a crash exitCode() means nothing, so -1 takes its place.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The helper's path is compiled in. Each call is a process of its own, so whatever a later call
// loads must have come through the keyring and not from memory.
Outcome helper(const QStringList &arguments)
{
    return runProgram(QStringLiteral(TARSEL_KEYCHAIN_HELPER), arguments);
}

// What `secret-tool search --all` shows of the items with these QtKeychain attributes.
QString search(const QString &service, const QString &account)
{
    const Outcome found = runProgram(QStringLiteral("secret-tool"),
                                     {QStringLiteral("search"), QStringLiteral("--all"),
                                      QStringLiteral("server"), service, QStringLiteral("user"), account});
    // The streams are joined so that the checks hold whichever one a line was printed on. The
    // order of lines between the two is lost.
    return found.out + found.err;
}

// Counts items by their header lines, which open with an object path in brackets. The multiline
// option lets ^ match at every line start; without it two items would count as one at most, and a
// duplicate would go unnoticed.
int itemCount(const QString &searchOutput)
{
    return static_cast<int>(
        searchOutput.count(QRegularExpression(QStringLiteral("^\\[/"), QRegularExpression::MultilineOption)));
}

// The outcome is dropped, so clearing an item that does not exist does not fail a test.
void clearItem(const QString &service, const QString &account)
{
    runProgram(QStringLiteral("secret-tool"),
               {QStringLiteral("clear"), QStringLiteral("server"), service, QStringLiteral("user"), account});
}

// The service names are spelled out here instead of being taken from the app's headers. If the app
// renames a service, the searches below find nothing and fail.
const QString sessionService = QStringLiteral("com.tarsel.TarselMac.release");
const QString installService = QStringLiteral("com.tarsel.TarselMac.account-device.v1");
const QString providerService = QStringLiteral("com.tarsel.TarselMac.provider");

TEST(SecretService, ASessionSavedByOneProcessLoadsInAnother)
{
    const Outcome saved = helper({QStringLiteral("save-session"), QStringLiteral("https://tarsel.example"),
                                  QStringLiteral("__Secure-better-auth.session_token"),
                                  QStringLiteral("cookie-1"), QStringLiteral("user-7")});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.toStdString();
    const Outcome loaded = helper({QStringLiteral("load-session")});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err.toStdString();
    // Parsed values are compared, so the order of the keys in the helper's output does not matter.
    EXPECT_EQ(nlohmann::json::parse(loaded.out.toStdString()),
              (nlohmann::json{{"origin", "https://tarsel.example"},
                              {"cookieName", "__Secure-better-auth.session_token"},
                              {"cookieValue", "cookie-1"},
                              {"userID", "user-7"}}));

    // A second save replaces the item in place.
    ASSERT_EQ(helper({QStringLiteral("save-session"), QStringLiteral("http://127.0.0.1:8799"),
                      QStringLiteral("better-auth.session_token"), QStringLiteral("cookie-2")})
                  .exitCode,
              0);
    // This save gave no user id, and the whole object is compared, so a userID left over from
    // user-7 would fail here.
    EXPECT_EQ(nlohmann::json::parse(helper({QStringLiteral("load-session")}).out.toStdString()),
              (nlohmann::json{{"origin", "http://127.0.0.1:8799"},
                              {"cookieName", "better-auth.session_token"},
                              {"cookieValue", "cookie-2"}}));
    // Counted through secret-tool, because a load returns one session and would not reveal a
    // second item beside it.
    EXPECT_EQ(itemCount(search(sessionService, QStringLiteral("session"))), 1);
}

TEST(SecretService, ItemsAreFoundUnderTheirServicesAndAccounts)
{
    ASSERT_EQ(helper({QStringLiteral("save-session"), QStringLiteral("https://tarsel.example"),
                      QStringLiteral("n"), QStringLiteral("v")})
                  .exitCode,
              0);
    // In this mode the helper waits for a line on standard input before it goes on, so runProgram
    // with its null device is not used. The newline is queued right after the start, without
    // waiting for the helper's "ready".
    QProcess installId;
    installId.start(QStringLiteral(TARSEL_KEYCHAIN_HELPER), {QStringLiteral("install-id")});
    installId.write("\n");
    ASSERT_TRUE(installId.waitForFinished(60'000));
    ASSERT_EQ(installId.exitCode(), 0) << installId.readAllStandardError().toStdString();
    // The provider's id becomes the account with a prefix: "composio-api" is searched for below as
    // "provider:composio-api".
    const Outcome provider = helper(
        {QStringLiteral("write-provider"), QStringLiteral("composio-api"), QStringLiteral("api-key-1")});
    ASSERT_EQ(provider.exitCode, 0) << provider.err.toStdString();

    const struct {
        QString service;
        QString account;
    } items[] = {
        {sessionService, QStringLiteral("session")},
        {installService, QStringLiteral("install-id")},
        {providerService, QStringLiteral("provider:composio-api")},
    };
    for (const auto &item : items) {
        SCOPED_TRACE(item.account.toStdString());
        const QString found = search(item.service, item.account);
        EXPECT_EQ(itemCount(found), 1) << found.toStdString();
        EXPECT_TRUE(found.contains(QStringLiteral("attribute.server = ") + item.service))
            << found.toStdString();
        EXPECT_TRUE(found.contains(QStringLiteral("attribute.user = ") + item.account))
            << found.toStdString();
    }
}

// Forces the race between two first launches. Both helpers must report "ready" before either gets
// its newline; releasing one early would let it store its identifier before the other has looked,
// and the collision would not be tested.
TEST(SecretService, TwoProcessesCreatingTheInstallIdAgreeOnOne)
{
    // An identifier left by an earlier test would be found by both processes, and neither would
    // have to create one.
    clearItem(installService, QStringLiteral("install-id"));
    // Both read that there is no identifier yet, then both add at once.
    QProcess first, second;
    for (QProcess *process : {&first, &second})
        process->start(QStringLiteral(TARSEL_KEYCHAIN_HELPER), {QStringLiteral("install-id")});
    for (QProcess *process : {&first, &second}) {
        // waitForReadyRead can return with part of a line, so it is repeated until a whole line is
        // there. The 30 seconds apply to each wait.
        while (!process->canReadLine())
            ASSERT_TRUE(process->waitForReadyRead(30'000)) << process->readAllStandardError().toStdString();
        ASSERT_EQ(process->readLine().trimmed(), "ready");
    }
    for (QProcess *process : {&first, &second})
        process->write("\n");
    QStringList results;
    int ownWins = 0;
    for (QProcess *process : {&first, &second}) {
        ASSERT_TRUE(process->waitForFinished(60'000));
        ASSERT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
        const QString output = QString::fromUtf8(process->readAllStandardOutput());
        // "made" is the identifier this process generated and "result" the one it ended up with.
        // They differ in the process that lost the race.
        const auto made = QRegularExpression(QStringLiteral("made (\\S+)")).match(output).captured(1);
        const auto result = QRegularExpression(QStringLiteral("result (\\S+)")).match(output).captured(1);
        // Two missing results would be equal to each other and pass the comparison below.
        ASSERT_FALSE(result.isEmpty()) << output.toStdString();
        results.append(result);
        ownWins += made == result ? 1 : 0;
    }
    EXPECT_EQ(results[0], results[1]);
    // If the processes make A and B and both end with A, the count is 1. A count of 0 would mean
    // that they agreed on an identifier neither of them made.
    EXPECT_EQ(ownWins, 1);
    EXPECT_EQ(itemCount(search(installService, QStringLiteral("install-id"))), 1);
}

TEST(SecretService, WithoutASecretServiceASaveFailsWithItsStatusAndWritesNoFile)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // A session bus that can start no services: nothing answers for the Secret Service.
    const QString config = home.filePath(QStringLiteral("bus.conf"));
    {
        // The inner block closes the file, so its text is on disk before dbus-run-session reads
        // it.
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
)");
    }
    // The home is a folder below the temporary one, so bus.conf lies outside the tree that is
    // searched for files at the end.
    const QString root = home.filePath(QStringLiteral("home"));
    QDir().mkpath(root + QStringLiteral("/run"));
    // A runtime directory is expected to be open to its owner alone.
    QFile::setPermissions(root + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Starts from the real environment so that programs are still found through PATH. Home and the
    // XDG folders move under root, so a store that fell back to a file in one of them would be
    // seen by the walk below.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    // dbus-run-session passes on the exit code of the command after "--", so the code checked
    // below is the helper's own.
    const Outcome saved = runProgram(QStringLiteral("dbus-run-session"),
                                     {QStringLiteral("--config-file=") + config, QStringLiteral("--"),
                                      QStringLiteral(TARSEL_KEYCHAIN_HELPER), QStringLiteral("save-session"),
                                      QStringLiteral("https://tarsel.example"), QStringLiteral("n"),
                                      QStringLiteral("cookie-never-stored")},
                                     environment);
    // 1 is a failure the helper reported itself; a crash or a timeout of the run would give -1.
    EXPECT_EQ(saved.exitCode, 1);
    // The number is left open but must be negative, so a message with status 0 does not match.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("Could not save this session in the keyring \\(status -\\d+\\)\\. "
                                          "Check access to the keyring and try again\\."))
            .match(saved.err)
            .hasMatch())
        << saved.err.toStdString();
    EXPECT_FALSE(saved.err.contains(QStringLiteral("cookie-never-stored")));
    QStringList files;
    // Hidden entries are included because a fallback store could be a dot file. Directories are
    // not listed, so the run folder made above does not count.
    QDirIterator walk(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files.append(walk.next());
    // Comparing with an empty list instead of checking isEmpty() makes a failure print the paths
    // that were found.
    EXPECT_EQ(files, QStringList()) << "the failed save left files behind";
}

} // namespace
