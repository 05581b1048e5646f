/*
 * Runs the configuration builder against throw-away folder trees and compares what it returns or
 * throws with fixed expectations. buildRuntime writes a tree that passes, a table row may then
 * spoil it, and attempt folds the return value or the caught error into an Outcome, so the same
 * three comparisons serve accepted and refused rows alike. The order build, damage, attempt
 * matters, because the builder looks at the files as they are when it is called. The last test
 * needs no files: it feeds strings straight to the two make functions that check a launch and a
 * health address.
 */
#include "TarselMacCore/LocalServices/NativeServiceBootstrap.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

// The packaged server runtime turned into a launch configuration, over fixture runtime trees: what a
// complete tree gives, and the first thing each damaged tree or bad argument is refused for.

namespace {

using namespace TarselMacCore;
using Kind = NativeServiceBootstrapError::Kind;

// The ASSERT leaves only this helper, not the calling test, so a file that cannot be opened is
// recorded as a failure while the test carries on with an incomplete tree.
void writeFile(const QString &path, bool executable = false)
{
    // Opening a file for writing does not create its folders, so they have to exist first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    // setPermissions replaces the whole set, so read and write are named again beside the execute
    // bit. Setting it outright also keeps the umask from deciding what the fixture looks like.
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    file.setPermissions(permissions);
}

// A complete runtime below `resources`.
void buildRuntime(const QString &resources)
{
    const QString runtime = resources + u"/TarselServiceRuntime"_qs;
    writeFile(runtime + u"/bin/node"_qs, true);
    writeFile(runtime + u"/server/index.js"_qs);
    writeFile(runtime + u"/web/index.html"_qs);
    writeFile(runtime + u"/server/_native/better-sqlite3/package.json"_qs);
    // This is the first of two places where the add-on may lie. No prebuilds folder is made here,
    // so a row that removes this file decides alone what the search there finds.
    writeFile(runtime + u"/server/_native/better-sqlite3/build/Release/better_sqlite3.node"_qs);
}

// attempt fills exactly one of the three, so an unexpected error shows up as a mismatch in its own
// field and as a missing result.
struct Outcome {
    std::optional<NativeServiceBootstrapError> bootstrap;
    std::optional<NativeServiceConfigurationError> configuration;
    std::optional<NativeServiceConfiguration> result;
};

// Only the two known error types become an Outcome; another exception passes through and fails the
// running test. The final 0 is the graceful stop time-out.
Outcome attempt(const QUrl &resources, const QUrl &support, int port,
                const QMap<QString, QString> &extra = {}, double readiness = 20)
{
    try {
        return {std::nullopt, std::nullopt,
                NativeServiceBootstrap::configuration(resources, support, port, extra, readiness, 0.25, 0)};
    } catch (const NativeServiceBootstrapError &error) {
        return {error, std::nullopt, std::nullopt};
    } catch (const NativeServiceConfigurationError &error) {
        return {std::nullopt, error, std::nullopt};
    }
}

TEST(NativeServiceBootstrap, aCompleteRuntimeGivesItsLaunch)
{
    QTemporaryDir folder;
    const QString resources = folder.filePath(u"app/share/tarsel"_qs);
    // This folder is never created, so the test also shows that a data location need not exist
    // yet.
    const QString support = folder.filePath(u"data"_qs);
    buildRuntime(resources);
    // 65534 is the highest port that can pass: the webhook port is the next one up, 65535, which
    // is the largest 16-bit value. The table below has 65535 itself refused.
    const Outcome outcome = attempt(QUrl::fromLocalFile(resources), QUrl::fromLocalFile(support), 65534,
                                    {{u"ZUV_LOG"_qs, u"debug"_qs}, {u"path"_qs, u"lower case passes"_qs}});
    // Must be an ASSERT, as the next line dereferences the result.
    ASSERT_TRUE(outcome.result.has_value());
    const NativeServiceConfiguration &c = *outcome.result;
    const QString runtime = resources + u"/TarselServiceRuntime"_qs;
    EXPECT_EQ(c.launch.executable, runtime + u"/bin/node"_qs);
    EXPECT_EQ(c.launch.arguments, QStringList{runtime + u"/server/index.js"_qs});
    EXPECT_EQ(c.launch.workingDirectory, runtime);
    // The whole map is compared, so an additional variable fails as surely as a lost one. Keys
    // differ by case: the caller's "path" stays beside the builder's own "PATH", though a caller's
    // "PATH" is refused.
    const QMap<QString, QString> environment{
        {u"ZUV_LOG"_qs, u"debug"_qs},
        {u"path"_qs, u"lower case passes"_qs},
        {u"PATH"_qs, runtime + u"/bin"_qs},
        {u"ZUV_DATA_DIR"_qs, support + u"/Tarsel/com.tarsel.app.native/server-data"_qs},
        {u"ZUV_HOST"_qs, u"127.0.0.1"_qs},
        {u"ZUV_PORT"_qs, u"65534"_qs},
        {u"ZUV_WEBHOOK_PORT"_qs, u"65535"_qs},
        {u"ZUV_STATIC_DIR"_qs, runtime + u"/web"_qs},
    };
    EXPECT_EQ(c.launch.environment, environment) << "nothing of this process is added";
    EXPECT_EQ(c.healthURL, QUrl(u"http://127.0.0.1:65534/api/health"_qs));
    EXPECT_EQ(c.expectedApp, u"tarsel"_qs);
    EXPECT_EQ(c.forcedStopPolicy, NativeServiceForcedStopPolicy::disabled);
    EXPECT_EQ(c.gracefulStopTimeout, 0.0) << "a graceful stop time-out of 0 is accepted";
    EXPECT_FALSE(QDir(support + u"/Tarsel"_qs).exists()) << "nothing is created";
}

TEST(NativeServiceBootstrap, refusesTheFirstProblem)
{
    // Names the add-on by a description instead of one file path, since it is looked for in more
    // than one place.
    const QString binary = u"TarselServiceRuntime/server/_native/better-sqlite3 native binary"_qs;
    struct Case {
        const char *name;
        // Damages the complete tree below the resources folder (the data folder is given too).
        std::function<void(const QString &resources, const QString &support)> damage;
        // A QMap is walked in ascending key order, so LD_PRELOAD is reported ahead of PATH and
        // ZUV_PORT although its row lists it last.
        QMap<QString, QString> extra;
        int port = 8799;
        double readiness = 20;
        // A row that leaves both expectations empty must be accepted.
        std::optional<NativeServiceBootstrapError> bootstrap;
        // Filled for values refused by the second error type. The key "A=B" with value "1" would
        // become the entry "A=B=1", which reads back as A holding "B=1".
        std::optional<NativeServiceConfigurationError::Kind> configuration;
    };
    // Rows without damage still need something callable, because calling an empty std::function
    // throws.
    const auto none = [](const QString &, const QString &) {};
    const Case cases[] = {
        {"port 0", none, {}, 0, 20, NativeServiceBootstrapError(Kind::invalidPort), {}},
        {"port 65535", none, {}, 65535, 20, NativeServiceBootstrapError(Kind::invalidPort), {}},
        {"a symlinked bin/node",
         [](const QString &r, const QString &) {
             const QString bin = r + u"/TarselServiceRuntime/bin"_qs;
             // The real program keeps its content and execute bit under the new name, so the link
             // is the only thing left to object to.
             QFile::rename(bin + u"/node"_qs, bin + u"/node-real"_qs);
             QFile::link(bin + u"/node-real"_qs, bin + u"/node"_qs);
         },
         {},
         8799,
         20,
         NativeServiceBootstrapError(Kind::missingAsset, u"TarselServiceRuntime/bin/node"_qs),
         {}},
        {"bin/node not executable",
         [](const QString &r, const QString &) {
             // The file is still present, so the answer is its own kind, without a path, and not a
             // missing asset.
             QFile::setPermissions(r + u"/TarselServiceRuntime/bin/node"_qs,
                                   QFile::ReadOwner | QFile::WriteOwner);
         },
         {},
         8799,
         20,
         NativeServiceBootstrapError(Kind::runtimeNotExecutable),
         {}},
        {"a symlinked runtime folder",
         [](const QString &r, const QString &) {
             // Every file is still reachable through the link. The refusal names bin/node, the
             // first asset, and not the linked folder.
             QDir().rename(r + u"/TarselServiceRuntime"_qs, r + u"/elsewhere"_qs);
             QFile::link(r + u"/elsewhere"_qs, r + u"/TarselServiceRuntime"_qs);
         },
         {},
         8799,
         20,
         NativeServiceBootstrapError(Kind::missingAsset, u"TarselServiceRuntime/bin/node"_qs),
         {}},
        {"no web files",
         [](const QString &r, const QString &) {
             QFile::remove(r + u"/TarselServiceRuntime/web/index.html"_qs);
         },
         {},
         8799,
         20,
         NativeServiceBootstrapError(Kind::missingAsset, u"TarselServiceRuntime/web/index.html"_qs),
         {}},
        {"the add-on only in prebuilds, two folders down",
         [](const QString &r, const QString &) {
             const QString sqlite = r + u"/TarselServiceRuntime/server/_native/better-sqlite3"_qs;
             QFile::remove(sqlite + u"/build/Release/better_sqlite3.node"_qs);
             // Here node.napi is a folder, so the search has to go down two levels below prebuilds
             // to succeed.
             writeFile(sqlite + u"/prebuilds/linux-x64/node.napi/better_sqlite3.node"_qs);
         },
         {},
         8799,
         20,
         std::nullopt,
         {}},
        {"the add-on only hidden or linked in prebuilds",
         [](const QString &r, const QString &) {
             const QString sqlite = r + u"/TarselServiceRuntime/server/_native/better-sqlite3"_qs;
             QFile::remove(sqlite + u"/build/Release/better_sqlite3.node"_qs);
             // Two decoys at once, a regular file in a hidden folder and a link in a visible one;
             // accepting either would produce a result and fail the row.
             writeFile(sqlite + u"/prebuilds/.cache/better_sqlite3.node"_qs);
             writeFile(sqlite + u"/other.bin"_qs);
             // The link needs its folder to exist, and nothing has made prebuilds/linux-x64
             // before.
             QDir().mkpath(sqlite + u"/prebuilds/linux-x64"_qs);
             QFile::link(sqlite + u"/other.bin"_qs, sqlite + u"/prebuilds/linux-x64/better_sqlite3.node"_qs);
         },
         {},
         8799,
         20,
         NativeServiceBootstrapError(Kind::missingAsset, binary),
         {}},
        {"reserved keys, reported in sorted order",
         none,
         {{u"ZUV_PORT"_qs, u"1"_qs}, {u"PATH"_qs, u"/bin"_qs}, {u"LD_PRELOAD"_qs, u"/x.so"_qs}},
         8799,
         20,
         NativeServiceBootstrapError(Kind::environmentOverrideNotAllowed, u"LD_PRELOAD"_qs),
         {}},
        {"an extra key with an equals sign",
         none,
         {{u"A=B"_qs, u"1"_qs}},
         8799,
         20,
         std::nullopt,
         NativeServiceConfigurationError::Kind::invalidEnvironment},
        {"a readiness time-out of 0",
         none,
         {},
         8799,
         0,
         std::nullopt,
         NativeServiceConfigurationError::Kind::invalidTimeout},
    };
    for (const Case &c : cases) {
        // A fresh tree for each row, deleted at the end of the pass, keeps one row's damage out of
        // the next.
        QTemporaryDir folder;
        const QString resources = folder.filePath(u"app/share/tarsel"_qs);
        const QString support = folder.filePath(u"data"_qs);
        buildRuntime(resources);
        c.damage(resources, support);
        const Outcome outcome = attempt(QUrl::fromLocalFile(resources), QUrl::fromLocalFile(support), c.port,
                                        c.extra, c.readiness);
        EXPECT_EQ(outcome.bootstrap, c.bootstrap) << c.name;
        EXPECT_EQ(outcome.configuration ? std::optional(outcome.configuration->kind()) : std::nullopt,
                  c.configuration)
            << c.name;
        // Ties the result to the two expectations: present when both are empty, absent when either
        // is set.
        EXPECT_EQ(outcome.result.has_value(), !c.bootstrap && !c.configuration) << c.name;
    }

    // Locations: a web address or a relative path is refused before the port is looked at; a data folder
    // inside the resources is refused after the runtime passed.
    QTemporaryDir folder;
    const QString resources = folder.filePath(u"res"_qs);
    buildRuntime(resources);
    // Port 0 is wrong as well, so the kind that comes back shows which check came first.
    EXPECT_EQ(attempt(QUrl(u"https://example.test/res"_qs), QUrl::fromLocalFile(folder.path()), 0).bootstrap,
              NativeServiceBootstrapError(Kind::invalidBundleResourcesURL));
    EXPECT_EQ(
        attempt(QUrl::fromLocalFile(u"relative/res"_qs), QUrl::fromLocalFile(folder.path()), 0).bootstrap,
        NativeServiceBootstrapError(Kind::invalidBundleResourcesURL));
    EXPECT_EQ(attempt(QUrl::fromLocalFile(resources), QUrl(u"relative"_qs), 0).bootstrap,
              NativeServiceBootstrapError(Kind::invalidApplicationSupportURL));
    // The target is named first and may be absent when the link is made; the next line creates it.
    // By its spelling support-link lies beside res, and only resolving the link reveals that it
    // leads inside.
    QFile::link(resources + u"/inside"_qs, folder.filePath(u"support-link"_qs));
    QDir().mkpath(resources + u"/inside"_qs);
    EXPECT_EQ(attempt(QUrl::fromLocalFile(resources),
                      QUrl::fromLocalFile(folder.filePath(u"support-link"_qs)), 8799)
                  .bootstrap,
              NativeServiceBootstrapError(Kind::dataDirectoryInsideAppBundle));
}

TEST(NativeServiceConfiguration, checksTheHealthAddressAsWritten)
{
    const NativeServiceLaunchSpec launch =
        NativeServiceLaunchSpec::make(u"/bin/node"_qs, {}, {}, std::nullopt);
    // Neither the path nor a low port matters: "/" and port 1 pass.
    for (const char *address : {"http://127.0.0.1:8799/api/health", "http://127.0.0.1:1/"}) {
        EXPECT_NO_THROW(NativeServiceConfiguration::make(launch, QLatin1String(address), u"tarsel"_qs, 1, 1,
                                                         0, 1, NativeServiceForcedStopPolicy::disabled))
            << address;
    }
    // The other arguments equal those accepted above, so only the address can cause the refusal.
    // It is passed as text because parsing could hide differences: "HTTP" would become "http", and
    // "127.1" may be expanded to 127.0.0.1. An address without a port is refused too, with no
    // default assumed.
    for (const char *address :
         {"https://127.0.0.1:8799/", "HTTP://127.0.0.1:8799/", "http://localhost:8799/", "http://127.1:8799/",
          "http://127.0.0.1/", "http://u:p@127.0.0.1:8799/", "::"}) {
        try {
            NativeServiceConfiguration::make(launch, QLatin1String(address), u"tarsel"_qs, 1, 1, 0, 1,
                                             NativeServiceForcedStopPolicy::disabled);
            ADD_FAILURE() << "accepted " << address;
        } catch (const NativeServiceConfigurationError &error) {
            EXPECT_EQ(error.kind(), NativeServiceConfigurationError::Kind::healthURLMustBeLoopbackHTTP)
                << address;
        }
    }
    EXPECT_THROW(NativeServiceLaunchSpec::make(u"node"_qs, {}, {}, std::nullopt),
                 NativeServiceConfigurationError);
    // This argument is one NUL character long, not empty. Program arguments are NUL-terminated, so
    // it could not be handed over intact.
    EXPECT_THROW(NativeServiceLaunchSpec::make(u"/node"_qs, {QString(QChar(0))}, {}, std::nullopt),
                 NativeServiceConfigurationError);
    EXPECT_THROW(NativeServiceLaunchSpec::make(u"/node"_qs, {}, {}, u"relative"_qs),
                 NativeServiceConfigurationError);
}

} // namespace
