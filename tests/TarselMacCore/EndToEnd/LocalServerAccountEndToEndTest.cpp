// The real local server's accounts and process contract, seen through TarselTransport: sign-up, sign-in,
// the identity read and this install's registration; the data-folder fingerprint it reports against the
// one the app computes; and how it ends on SIGTERM.
#include "LocalServerProcess.h"
#include "TarselMacCore/Accounts/NativeMigrationArchive.h"
#include "TarselMacCore/Accounts/NativeMigrationArchiveError.h"
#include "TarselMacCore/Session/TarselTransport.h"
#include "TarselMacCore/SignIn/SignInClient.h"
#include "TarselMacCore/Transport/AuthenticatedTarselAccount.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/Frames/StreamFrame.h"
#include "support/TaskRunner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

#include "support/RequiredTools.h"
#include <unistd.h>

using namespace TarselMacCore;
using namespace TestSupport;
using EndToEnd::LocalServerProcess;

namespace {

// A password hash takes 128 MiB of memory traffic: on a machine loaded with other test processes one
// sign-in can take longer than the usual limit for a task.
constexpr std::chrono::milliseconds signInLimit = std::chrono::seconds(45);

const QString email = QStringLiteral("e2e-accounts@example.test");
const QString password = QStringLiteral("correct horse battery staple");

QString sha256(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString text(const nlohmann::json &json, const char *key)
{
    return QString::fromStdString(json.at(key).get<std::string>());
}

nlohmann::json getJson(const TarselTransport &transport, const QString &path)
{
    return runTask(transport.core().send<nlohmann::json>(transport.core().request("GET", path),
                                                         [](const nlohmann::json &json) { return json; }));
}

// A temporary folder with a link to one of its folders, so that the server is handed a path that is not
// its data folder's real path.
class LocalServerAccountEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!LocalServerProcess::available()) {
            if (TestSupport::toolsMustBePresent())
                FAIL() << LocalServerProcess::unavailableReason();
            GTEST_SKIP() << LocalServerProcess::unavailableReason();
        }
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(QDir(temp.path()).mkdir(QStringLiteral("real")));
        ASSERT_EQ(::symlink(QFile::encodeName(temp.path() + QStringLiteral("/real")).constData(),
                            QFile::encodeName(temp.path() + QStringLiteral("/link")).constData()),
                  0);
        // Not there yet: the server makes it.
        dataDir = temp.path() + QStringLiteral("/link/data");
    }

    QTemporaryDir temp;
    QString dataDir;
};

TEST_F(LocalServerAccountEndToEndTest, SignsUpSignsInReadsTheIdentityAndRegistersThisInstall)
{
    LocalServerProcess server;
    const QString failure = server.start(dataDir);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QString origin = server.origin();

    const ZerezuvAccount created =
        runTask(SignInClient::signIn(origin, email, password, SignInClient::SignInMode::signUp), signInLimit);
    ASSERT_TRUE(created.userID.has_value());
    EXPECT_FALSE(created.cookieValue.isEmpty());

    // The same address cannot sign up twice, and a wrong password is refused.
    try {
        runTask(SignInClient::signIn(origin, email, password, SignInClient::SignInMode::signUp), signInLimit);
        ADD_FAILURE() << "a second sign-up with the same address was accepted";
    } catch (const TarselTransportError &error) {
        EXPECT_GE(error.status(), 400);
    }
    try {
        runTask(SignInClient::signIn(origin, email, QStringLiteral("not the password"),
                                     SignInClient::SignInMode::signIn),
                signInLimit);
        ADD_FAILURE() << "a wrong password was accepted";
    } catch (const TarselTransportError &error) {
        EXPECT_EQ(error.status(), 401);
    }

    // Signing in with this install's id makes a new session and registers the install.
    const QString installId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const ZerezuvAccount account = runTask(
        SignInClient::signIn(origin, email, password, SignInClient::SignInMode::signIn, nullptr, installId),
        signInLimit);
    EXPECT_EQ(account.userID, created.userID);
    EXPECT_EQ(account.origin, origin);
    EXPECT_EQ(account.cookieName, created.cookieName);
    EXPECT_NE(account.cookieValue, created.cookieValue);

    const TarselTransport transport(account);
    const AuthenticatedTarselAccount identity = runTask(transport.identity().authenticatedAccountIdentity());
    EXPECT_EQ(identity.userID(), *account.userID);
    EXPECT_TRUE(
        QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("account-v1-[0-9a-f]{64}")))
            .match(identity.accountScopeIdentifier())
            .hasMatch())
        << identity.accountScopeIdentifier().toStdString();
    // Both sessions belong to the same account.
    const AuthenticatedTarselAccount first =
        runTask(TarselTransport(created).identity().authenticatedAccountIdentity());
    EXPECT_EQ(first.accountScopeIdentifier(), identity.accountScopeIdentifier());

    // The server lists the install, once, with the id this app sent; the sign-up session, which named no
    // install, is listed as a session of its own.
    const nlohmann::json devices = getJson(transport, QStringLiteral("/api/devices")).at("devices");
    int installs = 0;
    int sessions = 0;
    for (const nlohmann::json &device : devices) {
        if (text(device, "identity") == QStringLiteral("install")) {
            ++installs;
            EXPECT_EQ(text(device, "installId"), installId.toLower());
            EXPECT_FALSE(text(device, "id").isEmpty());
        } else if (text(device, "identity") == QStringLiteral("session")) {
            ++sessions;
        }
    }
    EXPECT_EQ(installs, 1) << devices.dump();
    EXPECT_EQ(sessions, 1) << devices.dump();

    // The health answer names this very process and the folder the app would compute for the same path:
    // the real folder behind the link.
    const nlohmann::json health = getJson(transport, QStringLiteral("/api/health"));
    EXPECT_EQ(health.at("app"), "tarsel");
    EXPECT_EQ(health.at("pid"), server.process().processId());
    ASSERT_TRUE(health.contains("dataRootFingerprint")) << health.dump();
    const QString reported = text(health, "dataRootFingerprint");
    EXPECT_EQ(reported, NativeMigrationArchive::fingerprintRoot(QUrl::fromLocalFile(dataDir)));
    const QString realData = QFileInfo(dataDir).canonicalFilePath();
    ASSERT_FALSE(realData.isEmpty());
    EXPECT_EQ(reported, sha256(realData));
    EXPECT_NE(reported, sha256(dataDir));

    // Neither the password nor a session token reaches the server's log.
    const QByteArray &log = server.output();
    EXPECT_FALSE(log.contains(password.toUtf8()));
    EXPECT_FALSE(log.contains(created.cookieValue.toUtf8()));
    EXPECT_FALSE(log.contains(account.cookieValue.toUtf8()));
}

TEST_F(LocalServerAccountEndToEndTest, SigtermEndsTheServerWithinFiveSecondsAndKeepsItsData)
{
    std::optional<ZerezuvAccount> account;
    {
        LocalServerProcess server;
        const QString failure = server.start(dataDir);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        account =
            runTask(SignInClient::signIn(server.origin(), email, password, SignInClient::SignInMode::signUp),
                    signInLimit);
        EXPECT_TRUE(QFileInfo::exists(dataDir + QStringLiteral("/server.lock")));

        // An open event stream must not hold the server up.
        const TarselTransport transport(*account);
        auto hellos = std::make_shared<int>(0);
        ZuzodozizOrir::CancellationToken stop;
        QCoro::Task<> following = transport.events().events(
            std::nullopt, [](const ZuzodozizOrir::StreamFrame &) {},
            [hellos](const QString &, bool) { ++*hellos; }, stop);
        ASSERT_TRUE(waitUntil([&] { return *hellos > 0; }));

        QElapsedTimer elapsed;
        elapsed.start();
        server.process().terminate(); // SIGTERM
        const bool finished = server.process().waitForFinished(5000);
        const qint64 took = elapsed.elapsed();
        EXPECT_TRUE(finished) << server.output().toStdString();
        EXPECT_LT(took, 5000);
        // A clean stop exits 0; giving up on the database or the connections would exit 1.
        EXPECT_EQ(server.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(server.process().exitCode(), 0) << server.output().toStdString();
        EXPECT_FALSE(QFileInfo::exists(dataDir + QStringLiteral("/server.lock")));

        stop.cancel();
        try {
            runTask(std::move(following));
        } catch (const std::exception &) {
            // The stream ended with the server; how it ended is not what this test is about.
        }
    }

    // A new server on the same folder starts at once and still knows the account.
    LocalServerProcess again;
    const QString failure = again.start(dataDir);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const ZerezuvAccount signedIn = runTask(
        SignInClient::signIn(again.origin(), email, password, SignInClient::SignInMode::signIn), signInLimit);
    EXPECT_EQ(signedIn.userID, account->userID);
}

// The server and the app fingerprint every kind of path alike: the same value, or no value from either.
TEST_F(LocalServerAccountEndToEndTest, TheServersFingerprintAgreesWithTheAppsForEveryKindOfPath)
{
    const QString root = temp.path();
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("real/inner")));
    QFile file(root + QStringLiteral("/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const auto link = [&](const char *target, const char *name) {
        return ::symlink(target,
                         QFile::encodeName(root + QLatin1Char('/') + QLatin1String(name)).constData()) == 0;
    };
    ASSERT_TRUE(link("real", "relative-link"));
    ASSERT_TRUE(link("missing", "dangling"));
    ASSERT_TRUE(link("file", "file-link"));
    ASSERT_TRUE(link("loop-b", "loop-a"));
    ASSERT_TRUE(link("loop-a", "loop-b"));

    QStringList paths = {QStringLiteral("/"), QStringLiteral("/nonexistent-tarsel-root/data")};
    for (const char *relative : {"real", "real/inner", "link", "link/inner", "relative-link", "link/later",
                                 "dangling", "file", "file-link", "file/below", "loop-a", "missing/deeper"})
        paths.append(root + QLatin1Char('/') + QLatin1String(relative));

    nlohmann::json input = nlohmann::json::array();
    for (const QString &path : paths)
        input.push_back(path.toStdString());
    const QString script =
        QStringLiteral(
            "import { fingerprintDataRoot } from %1;\n"
            "const paths = JSON.parse(process.argv[1]);\n"
            "process.stdout.write(JSON.stringify(paths.map((p) => fingerprintDataRoot(p) ?? null)));\n")
            .arg(QString::fromStdString(
                nlohmann::json(
                    QUrl::fromLocalFile(EndToEnd::repoRoot() + QStringLiteral("/dist-server/dataFolder.js"))
                        .toString()
                        .toStdString())
                    .dump()));
    QProcess node;
    node.start(LocalServerProcess::node(), {QStringLiteral("--input-type=module"), QStringLiteral("-e"),
                                            script, QString::fromStdString(input.dump())});
    ASSERT_TRUE(node.waitForFinished(15000));
    ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
    const nlohmann::json answers = nlohmann::json::parse(node.readAllStandardOutput().toStdString());
    ASSERT_EQ(answers.size(), static_cast<size_t>(paths.size()));

    int refused = 0;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].toStdString());
        std::optional<QString> ours;
        try {
            ours = NativeMigrationArchive::fingerprintRoot(QUrl::fromLocalFile(paths[i]));
        } catch (const NativeMigrationArchiveError &) {
            ++refused;
        }
        const nlohmann::json &theirs = answers[static_cast<size_t>(i)];
        if (ours)
            EXPECT_EQ(theirs, ours->toStdString());
        else
            EXPECT_TRUE(theirs.is_null()) << theirs.dump();
    }
    // Both outcomes were exercised: the file, the link to it, the path below it and the loop.
    EXPECT_EQ(refused, 4);
}

} // namespace
